// The commands for scripts: list, enable, disable, set and check, and the
// places of history and undo. They run on the selection, the record changes
// and the update pass of the menu (BatchEdit, the edit table, UpdatePass),
// and give their results as data and messages instead of screens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/EditTable.h"
#include "core/Selection.h"
#include "core/SexFilter.h"

namespace rosterix {

enum class CommandKind : uint8_t { List, Enable, Disable, Set, Check, History, Undo };
enum class ListFormat : uint8_t { Text, Csv, Json };

// One command as the command line gives it, every value checked already.
struct Command {
    CommandKind kind = CommandKind::List;
    const EditKind* edit = nullptr;  // enable, disable, set: the field
    EditValue value;                 // the flags (enable follows the kind) or the new level or log level
    uint16_t level = 0;              // the selection: a user level, 0 for every level
    SexFilter sex = SexFilter::All;  // and a sex filter
    SelectionCriteria criteria;      // and the criteria beyond them
    ListFormat format = ListFormat::Text;
    bool dryRun = false;
    bool show = false;    // enable, disable, set with dryRun: the rows of the records that would change, in `format`
    bool wide = false;    // list: the text form at its full width
    uint32_t passId = 0;  // history ID, undo ID: the pass named; 0 for none
    bool all = false;     // history: the passes of every directory
};

// The words of the command line and of the listings for the sex filters
// (indexed by their numbers) and for the log levels (0 to 3).
extern const char* const SexFilterWords[SexFilterCount];
extern const char* const LogLevelWords[4];

// Where a command's results go: data (the listing, the report of check, the
// counts of an edit, or with --show its rows alone) as bytes, and messages
// (what went wrong, and the counts of an edit with --show), one line each
// without its line end.
class CommandOutput {
public:
    virtual void data(const char* bytes, size_t length) = 0;
    virtual void message(const char* line) = 0;
    // Hands on the data given so far; false when it (or any before) could
    // not be written. A command whose pass is done says what it did before
    // the host tells why its output failed.
    virtual bool flush() { return true; }

protected:
    ~CommandOutput() = default;
};

// Runs the command on the user files in the host's user-file directory and
// gives the exit status: 0 when all went well, 1 otherwise (a file that
// cannot be opened or read, records not written, findings of check).
int runCommand(const Command& command, CommandOutput& out);

// The journal's commands: history lists the passes, newest first; undo
// reverts the newest pass not yet undone, record by record under the record
// locks, where the field still holds what that pass wrote.
int runHistory(const Command& command, CommandOutput& out);
int runUndo(const Command& command, CommandOutput& out);

// The entry a host calls instead of the main entry to run one command, after
// the init entry and before the exit entry: runCommand, with an endRun from
// any depth giving status 1 (its reason kept for moduleEndReason()).
int moduleCommandEntry(const Command& command, CommandOutput& out);

}  // namespace rosterix
