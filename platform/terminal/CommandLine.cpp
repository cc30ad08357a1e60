// Parsing and reporting of the rosterix command line.
#include "platform/terminal/CommandLine.h"

#include <cstdio>
#include <cstring>

namespace rosterix {

namespace {

constexpr int UsageError = 2;

CommandLine failure(std::string message) {
    CommandLine result;
    result.action = CommandLine::Action::Fail;
    result.error = std::move(message);
    result.exitStatus = UsageError;
    return result;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            result.action = CommandLine::Action::ShowHelp;
            return result;
        }
        if (std::strcmp(argument, "--version") == 0) {
            result.action = CommandLine::Action::ShowVersion;
            return result;
        }
        if (std::strcmp(argument, "--no-color") == 0) {
            result.options.noColor = true;
        } else if (std::strcmp(argument, "--cp437") == 0) {
            result.options.cp437 = true;
        } else if (std::strcmp(argument, "--dir") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return failure("option '--dir' needs a directory");
            result.options.directory = argv[++i];
        } else if (std::strncmp(argument, "--dir=", 6) == 0) {
            if (argument[6] == '\0') return failure("option '--dir' needs a directory");
            result.options.directory = argument + 6;
        } else if (argument[0] == '-' && argument[1] != '\0') {
            return failure(std::string("unknown option '") + argument + "'");
        } else {
            return failure(std::string("unexpected argument '") + argument + "'");
        }
    }
    return result;
}

const char* usageText() {
    return "Usage: rosterix [--dir DIR] [--no-color] [--cp437]\n"
           "Edits the user list of the BBS in bulk: access flags, expiration flags,\n"
           "log levels and security levels.\n"
           "\n"
           "  --dir DIR    the directory that holds Users.Bbs and UsersTx.Bbs\n"
           "               (default: the current directory)\n"
           "  --no-color   no colours; also when NO_COLOR is set\n"
           "  --cp437      send box characters as code page 437 bytes, for BBS terminals\n"
           "  --help       show this help and exit\n"
           "  --version    show the version and exit\n";
}

int reportCommandLine(const CommandLine& commandLine, const char* version) {
    switch (commandLine.action) {
        case CommandLine::Action::ShowHelp: std::fputs(usageText(), stdout); break;
        case CommandLine::Action::ShowVersion: std::printf("rosterix %s\n", version); break;
        case CommandLine::Action::Fail:
            std::fprintf(stderr, "rosterix: %s\nTry 'rosterix --help' for more information.\n",
                         commandLine.error.c_str());
            break;
        case CommandLine::Action::Run: break;
    }
    // Help or version that could not be written is not a success.
    if (std::fflush(stdout) != 0 && commandLine.exitStatus == 0) return 1;
    return commandLine.exitStatus;
}

}  // namespace rosterix
