// The commands, each run by its own file.
#include "core/commands/Commands.h"

#include "core/commands/CommandText.h"

namespace rosterix {

using commands::runCheck;
using commands::runEdit;
using commands::runList;

int runCommand(const Command& command, CommandOutput& out) {
    switch (command.kind) {
        case CommandKind::List: return runList(command, out);
        case CommandKind::Enable:
        case CommandKind::Disable:
        case CommandKind::Set: return runEdit(command, out);
        case CommandKind::Check: return runCheck(out);
        case CommandKind::History: return runHistory(command, out);
        case CommandKind::Undo: return runUndo(command, out);
    }
    return 1;
}

}  // namespace rosterix
