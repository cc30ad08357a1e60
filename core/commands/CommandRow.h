// The table of the commands for scripts: each command's word, the options it
// takes (as data: the command line builds its parser from them), its help
// and its run, in one row. A command's row stands in the command's own file,
// next to its run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/commands/Command.h"

namespace rosterix {

// The arguments of an edit: a field and its value.
enum class FieldArguments : uint8_t {
    None,
    Flags,  // a field of flags and the FLAGS to switch (enable, disable)
    Any,    // any field and its new value, flags given exactly: none at all is one of them (set)
};

// The groups of options and arguments a command takes besides the global
// options and -h, --help. Each is read into its part of Command.
struct CommandOptions {
    bool selection = false;  // --level, --sex, --has and the other flag criteria, --name, --records
    bool wide = false;       // --wide
    bool dryRun = false;     // --dry-run
    bool format = false;     // --format text|csv|json
    bool show = false;       // --show, only with --dry-run; --format then only with --show
    FieldArguments fields = FieldArguments::None;  // FIELD VALUE
    bool passId = false;                           // ID, a pass's number
    bool passIdNeeded = false;                     // and it must be given
    bool all = false;                              // --all, not with an ID
    bool keepGoing = false;                        // --keep-going
};

// What the host of a command sets up for it.
struct CommandNeeds {
    bool journal = false;  // reads or writes the journal: the host looks for it
    bool pass = false;     // runs a pass (also a dry one): a reader gone from a pipe must not end it
    // An oversized user file is a finding of the command, not a directory
    // that cannot be used.
    bool oversizedIsFinding = false;
};

struct CommandRow {
    const char* word;  // as typed on the command line
    CommandKind kind;
    // Its lines in the program's help, under "Commands": the usage, and what
    // it does where that is not said on the line of a command after it.
    const char* summary;
    const char* help;  // what `rosterix WORD --help` prints
    CommandOptions options;
    CommandNeeds needs;
    int (*run)(const Command& command, CommandOutput& out);  // the exit status: 0 or 1
};

// Every command, one row each, in the order of CommandKind, which is the
// order the program's help lists them in. The rows are the commands' own
// (in ListCommand.cpp, EditCommand.cpp, ...); this table, in Commands.cpp,
// only points to them, so that it holds its values before any code runs.
constexpr size_t CommandRowCount = 8;
extern const CommandRow* const CommandRows[CommandRowCount];

// The row of the command of that kind.
const CommandRow& commandRow(CommandKind kind);

namespace commands {

// The rows, each defined in its command's file.
extern const CommandRow ListCommand;
extern const CommandRow EnableCommand;
extern const CommandRow DisableCommand;
extern const CommandRow SetCommand;
extern const CommandRow CheckCommand;
extern const CommandRow HistoryCommand;
extern const CommandRow UndoCommand;
extern const CommandRow RollbackCommand;

}  // namespace commands

}  // namespace rosterix
