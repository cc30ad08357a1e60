// The command line of the rosterix program: which directory holds the user
// files and how the terminal is to be driven.
#pragma once

#include <string>

namespace rosterix {

struct TerminalOptions {
    std::string directory = ".";   // the user-file directory, as given
    bool noColor = false;          // --no-color: colour codes are dropped
    bool cp437 = false;            // --cp437: code page 437 bytes go out unchanged
};

struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, Fail };
    Action action = Action::Run;
    TerminalOptions options;
    std::string error;    // for Fail: what is wrong, without the program's name
    int exitStatus = 0;   // 0, or 2 for a usage error
};

// Reads the arguments after argv[0]. Options are --dir DIR (also --dir=DIR),
// --no-color, --cp437, --help (also -h) and --version; the first --help or
// --version wins over what follows it. An unknown option, a stray argument or
// a --dir without a directory gives Fail with exit status 2.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The text --help prints.
const char* usageText();

// Carries out a command line whose action is not Run: the help or version on
// standard output, an error with a hint on standard error. Returns the exit
// status.
int reportCommandLine(const CommandLine& commandLine, const char* version);

}  // namespace rosterix
