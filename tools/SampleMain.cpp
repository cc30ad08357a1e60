// rosterix-sample: writes a sample Users.Bbs and UsersTx.Bbs into a directory.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/SampleBase.h"

namespace rosterix {

namespace {

constexpr const char* Usage =
    "Usage: rosterix-sample --dir DIR [--users N] [--seed S]\n"
    "Writes a sample user base, Users.Bbs and UsersTx.Bbs, into DIR (made if missing;\n"
    "existing files are replaced).\n"
    "\n"
    "  --dir DIR    directory for the two files\n"
    "  --users N    number of users, 0 to 32767 (default 100)\n"
    "  --seed S     seed of the names, fields and filler bytes, 0 to 4294967295\n"
    "               (default 1); the same seed gives the same files\n"
    "  --help       show this text\n";

constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "rosterix-sample: %s\nTry 'rosterix-sample --help'.\n", message.c_str());
    std::exit(ExitUsage);
}

// A whole decimal number within [0, max]; anything else is a usage error.
unsigned long parseNumber(const char* option, const std::string& text, unsigned long max) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        usageError(std::string(option) + " wants a number, not '" + text + "'");
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > max)
        usageError(std::string(option) + " " + text + " is out of range (0 to " + std::to_string(max) + ")");
    return value;
}

}  // namespace

int runSampleTool(int argc, char** argv) {
    std::string dir;
    bool haveDir = false;
    unsigned long users = 100;
    unsigned long seed = 1;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            inlineValue = true;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (arg != "--dir" && arg != "--users" && arg != "--seed") usageError("unknown option '" + arg + "'");
        if (!inlineValue) {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            value = argv[++i];
        }
        if (arg == "--dir") {
            if (value.empty()) usageError("--dir needs a directory");
            dir = value;
            haveDir = true;
        } else if (arg == "--users") {
            users = parseNumber("--users", value, 32767);
        } else {
            seed = parseNumber("--seed", value, 0xFFFFFFFFul);
        }
    }
    if (!haveDir) usageError("--dir is required");

    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "rosterix-sample: cannot make directory %s: %s\n", dir.c_str(),
                     error ? error.message().c_str() : "a file of that name is in the way");
        return ExitFailure;
    }
    if (!sample::writeSampleBase(dir, static_cast<int>(users), static_cast<uint32_t>(seed))) {
        std::fprintf(stderr, "rosterix-sample: cannot write the user files in %s: %s\n", dir.c_str(),
                     std::strerror(errno));
        return ExitFailure;
    }
    std::printf("Wrote %lu users to %s (Users.Bbs, UsersTx.Bbs), seed %lu\n", users, dir.c_str(), seed);
    return 0;
}

}  // namespace rosterix

int main(int argc, char** argv) { return rosterix::runSampleTool(argc, argv); }
