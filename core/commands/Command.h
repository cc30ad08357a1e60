// A command for scripts as the command line gives it, and where its results
// go.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/edits/EditTable.h"
#include "core/edits/SexFilter.h"
#include "core/edits/Words.h"
#include "core/engine/Selection.h"

namespace rosterix {

enum class CommandKind : uint8_t { List, Enable, Disable, Set, Check, History, Undo, Rollback };
enum class ListFormat : uint8_t { Text, Csv, Json };

// One command as the command line gives it, every value checked already.
struct Command {
    CommandKind kind = CommandKind::List;
    const EditKind* edit = nullptr;  // enable, disable, set: the field
    EditValue value;                 // the flags (enable follows the kind) or the new level or log level
    uint16_t level = 0;              // the selection: a user level, 0 for every level
    SexFilter sex = SexFilter::All;  // and a sex filter
    SelectionCriteria criteria;      // and the criteria beyond them
    bool selectionGiven = false;     // any option of the selection was given (history: the passes of those users)
    ListFormat format = ListFormat::Text;
    bool dryRun = false;
    bool show = false;       // enable, disable, set with dryRun: the rows of the records that would change, in `format`
    bool wide = false;       // list: the text form at its full width
    uint32_t passId = 0;     // history ID, undo ID, rollback ID: the pass named; 0 for none
    bool all = false;        // history: the passes of every directory
    bool keepGoing = false;  // rollback: on past a pass that leaves records
};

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

}  // namespace rosterix
