// rosterix-sample: writes a sample Users.Bbs and UsersTx.Bbs into a directory.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/SampleBase.h"

namespace rosterix {

namespace {

// Printed in place of CLI11's own help, so the ranges and defaults quoted here must be kept in
// step with runSampleTool by hand.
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

// A whole decimal number from 0 to max (CLI11 alone would read "010" as
// octal and take "+5" and " 5"): the digits are checked first.
void decimalUpTo(CLI::Option* option, unsigned long max) {
    // CLI11 puts each new transform ahead of the earlier ones, so the digit check, added last,
    // runs first and Range sees its cleaned text.
    option->transform(CLI::Range(0ul, max))
        ->transform(CLI::Validator(
            [](std::string& text) {
                if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
                    return "'" + text + "' is not a number";
                }
                // Drops leading zeros but leaves at least one digit: "010" becomes "10", and
                // "000", where the search finds nothing, is held to size - 1 and becomes "0".
                text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
                // An empty result means the text is accepted.
                return std::string();
            },
            "DECIMAL"));
}

}  // namespace

int runSampleTool(int argc, char** argv) {
    std::string dir;
    unsigned long users = 100;
    unsigned long seed = 1;

    CLI::App app;
    app.set_help_flag("-h,--help");
    app.add_option("--dir", dir)->required()->check([](const std::string& v) {
        return v.empty() ? "needs a directory" : "";
    });
    decimalUpTo(app.add_option("--users", users), 32767);
    decimalUpTo(app.add_option("--seed", seed), 0xFFFFFFFFul);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp is itself a ParseError, so its handler must come first or --help would end
        // with the usage error code.
        std::fputs(Usage, stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "rosterix-sample: %s\nTry 'rosterix-sample --help'.\n", e.what());
        return ExitUsage;
    }

    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // create_directories returns false for a directory that already exists, so the error code is
    // tested instead, and is_directory catches a plain file of that name.
    if (error || !std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "rosterix-sample: cannot make directory %s: %s\n", dir.c_str(),
                     error ? error.message().c_str() : "a file of that name is in the way");
        return ExitFailure;
    }
    // The casts lose nothing: the option checks have already held users to 32767 and seed to 32
    // bits.
    if (!sample::writeSampleBase(dir, static_cast<int>(users), static_cast<uint32_t>(seed))) {
        std::fprintf(stderr, "rosterix-sample: cannot write the user files in %s: %s\n", dir.c_str(),
                     std::strerror(errno));
        return ExitFailure;
    }
    std::printf("Wrote %lu user%s to %s (Users.Bbs, UsersTx.Bbs), seed %lu\n", users, users == 1 ? "" : "s",
                dir.c_str(), seed);
    return 0;
}

}  // namespace rosterix

int main(int argc, char** argv) { return rosterix::runSampleTool(argc, argv); }
