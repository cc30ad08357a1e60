// The table of the commands, each row its command's own, and the run of one
// through it.
#include "core/commands/Commands.h"

#include "core/commands/CommandRow.h"

namespace rosterix {

const CommandRow* const CommandRows[CommandRowCount] = {
    &commands::ListCommand,  &commands::EnableCommand,  &commands::DisableCommand, &commands::SetCommand,
    &commands::CheckCommand, &commands::HistoryCommand, &commands::UndoCommand,    &commands::RollbackCommand,
};
static_assert(static_cast<size_t>(CommandKind::Rollback) + 1 == CommandRowCount, "a row for every kind of command");

const CommandRow& commandRow(CommandKind kind) { return *CommandRows[static_cast<size_t>(kind)]; }

int runCommand(const Command& command, CommandOutput& out) {
    if (static_cast<size_t>(command.kind) >= CommandRowCount) return 1;
    return commandRow(command.kind).run(command, out);
}

}  // namespace rosterix
