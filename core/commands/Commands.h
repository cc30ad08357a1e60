// The commands for scripts: list, enable, disable, set, check, history and
// undo. They run on the engine (the selection, the edit table, the pass) and
// give their results as data and messages instead of screens.
#pragma once

#include "core/commands/Command.h"

namespace rosterix {

// Runs the command (its row's run, in CommandRows) on the user files in the
// host's user-file directory and gives the exit status: 0 when all went well, 1 otherwise (a file that
// cannot be opened or read, records not written, findings of check).
int runCommand(const Command& command, CommandOutput& out);

// The entry a host calls instead of the main entry to run one command, after
// the init entry and before the exit entry: runCommand, with an endRun from
// any depth giving status 1 (its reason kept for moduleEndReason()).
int moduleCommandEntry(const Command& command, CommandOutput& out);

}  // namespace rosterix
