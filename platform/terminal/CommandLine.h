// The command line of the rosterix program: the menu with the directory of
// the user files and how the terminal is to be driven, or one of the
// commands for scripts with its arguments.
#pragma once

#include <string>
#include <vector>

#include "core/commands/Commands.h"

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
//   [GLOBAL]                                                    the menu
//   list [SELECTION] [--format text|csv|json] [--wide]
//   enable|disable access|expiry-on|expiry-off FLAGS [SELECTION] [SHOW]
//   set level N | set log friend|normal|suspicious|extensive [SELECTION] [SHOW]
//   check | history [ID] | undo [ID] [--dry-run]
// GLOBAL is --dir DIR, --no-color, --cp437, --journal DIR | --no-journal:
// they stand anywhere and go with every command, which ignores those that
// mean nothing to it. A command's own options go after it. An option that
// takes a value takes it as --option VALUE, where VALUE may not begin with
// "-", or as --option=VALUE, and at most once. Before "--" every word that
// begins with "-" is an option; after it, an argument. FLAGS are letters,
// digits 1 to 6 and "-" for a flag that is off (the listing's 32 columns).
// Words of --sex, --format, set log and the fields in any letter case.
// --help (also -h) and --version on a line that is right but for missing
// arguments give ShowHelp (of the command, when it comes after it) or
// ShowVersion, the first of them. Anything wrong gives Fail with exit status
// 2 and hasCommand set when the command is known. Text from the arguments
// in error is made safe for a terminal and cut when long.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The long options ("--level") that a line with the command of that kind
// takes, as the parser reads it: the command's own, then the global ones
// (--version among them, which only the program's help names).
std::vector<std::string> commandOptions(CommandKind kind);

// Whether standard input and output can carry the menu: both a terminal,
// or both a pipe or a socket (a door, which a BBS runs over them). Anything
// else (a file, /dev/null, a closed descriptor, a terminal on one side only)
// is a run that could only draw a screen nobody sees or wait for keys that
// never come.
bool menuStreamsUsable();
constexpr const char* MenuNeedsTerminal = "the menu needs a terminal; 'rosterix --help' lists the commands";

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
