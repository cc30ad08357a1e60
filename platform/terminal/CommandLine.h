// The command line of the rosterix program: the menu with the directory of
// the user files and how the terminal is to be driven, or one of the
// commands for scripts with its arguments.
#pragma once

#include <string>

#include "core/Commands.h"

namespace rosterix {

struct TerminalOptions {
    std::string directory = ".";  // the user-file directory, as given
    bool noColor = false;         // --no-color: colour codes are dropped
    bool cp437 = false;           // --cp437: code page 437 bytes go out unchanged
    // --journal DIR (journalGiven) and --no-journal: where the journal of
    // the update passes is kept, or that none is.
    std::string journalDirectory;
    bool journalGiven = false;
    bool noJournal = false;
};

struct CommandLine {
    enum class Action { Run, RunCommand, ShowHelp, ShowVersion, Fail };
    Action action = Action::Run;
    TerminalOptions options;
    // RunCommand: the command, every value checked. ShowHelp: the help of
    // this command when hasCommand, else the program's.
    Command command;
    bool hasCommand = false;
    // The FLAGS of enable and disable as typed (checked): whoever runs the
    // command makes command.value.flags of them with FlagSet, which needs
    // the host's heap.
    std::string flags;
    std::string error;   // for Fail: what is wrong, one line without the program's name
    int exitStatus = 0;  // 0, or 2 for a usage error
};

// Reads the arguments after argv[0]:
//   [--dir DIR] [--no-color] [--cp437] [--journal DIR | --no-journal]   the menu
//   list [SELECTION] [--format text|csv|json] [--wide]
//   enable|disable access|expiry-on|expiry-off FLAGS [SELECTION] [--dry-run]
//   set level N | set log friend|normal|suspicious|extensive [SELECTION] [--dry-run]
//   check | history [ID] | undo [ID] [--dry-run]
// SELECTION is --level N (0 to 65535, 0 every level) and --sex
// male|female|unknown|all (or m, f, u, a); the words of --sex, --format and
// set log in any letter case. Options stand anywhere, before or after the
// command; --no-color and --cp437 go with every command (which prints no
// colours nor box characters), --journal DIR and --no-journal with the menu
// and the commands that write or read the journal. An option that takes a
// value takes it as --option VALUE, where VALUE may not begin with "-", or as
// --option=VALUE, and at most once. "--" ends the options. FLAGS that begin
// with "-" are taken as FLAGS when they are no option and hold no lowercase
// letter (the listing's form, "--CD---H--KL"); others go after "--".
// --help (also -h) and --version win over what follows them; an error
// before them wins over them, an argument missing before them does not.
// Anything wrong gives Fail with exit status 2 and hasCommand set when the
// command is known: an unknown option or command, a missing or wrong value, a
// repeated option, FLAGS with anything but letters, digits 1 to 6, spaces
// and dashes, or naming no flag, an option that does not go with the
// command. Text from the arguments in error is made safe for a terminal.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The text --help prints: the program's, or one command's.
const char* usageText();
const char* usageText(CommandKind kind);

// What a Fail prints on standard error: "rosterix: " and the error, then
// the line that points to the help of the command, or of the program.
std::string usageErrorText(const CommandLine& commandLine);

// Carries out a command line whose action is neither Run nor RunCommand: the
// help or version on standard output, an error with a hint on standard
// error. Returns the exit status: 1 when the help or version could not be
// written (said on standard error).
int reportCommandLine(const CommandLine& commandLine, const char* version);

}  // namespace rosterix
