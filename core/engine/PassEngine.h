// The one engine of every pass that writes: the menu's edits, the commands'
// and undo's. It owns the order in which a pass happens: the journal first
// (the planned changes synced to disk), then the records, a locked span at a
// time, then the pass's end and its counts. Callers build a request and
// format the result; the engine prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/edits/EditTable.h"
#include "core/engine/UpdatePass.h"
#include "core/journal/JournalFormat.h"
#include "host/Journal.h"
#include "support/FunctionRef.h"
#include "support/Outcome.h"

namespace rosterix {

class Selection;
class RecordFile;

struct PassRequest {
    const EditKind* edit = nullptr;
    EditValue value;                       // an edit's: flags with enable, or the new number
    const Selection* selection = nullptr;  // the records, ascending
    // For the journal: the selection in words ("level 10, sex male") and,
    // for an undo, the pass it reverts.
    const char* selectionText = "";
    uint32_t undoOf = 0;
    // The change of each record, held by `file` when it is called, for a
    // pass that is no plain edit (an undo); the edit's own change with
    // `value` when empty. True when the record now differs.
    FunctionRef<bool(RecordFile& file, int16_t record)> change;
    // A dry run reads and counts, locks and writes nothing, keeps no journal.
    bool dryRun = false;
    // Called for each record the pass changes, as it holds the change in
    // memory and before it writes it (each that a dry run would change):
    // its number and the field before and after, as edit->field gives them.
    FunctionRef<void(int16_t record, uint32_t before, uint32_t after)> changed;
    // Called between the spans, where no record is locked: entries done of
    // the selection's total, and the records not written so far.
    FunctionRef<void(uint16_t done, uint16_t total, unsigned notWritten)> progress;
    // Called once the plan is committed, before the pass itself reads a
    // record: from here on every call of `change` is the pass's own.
    FunctionRef<void()> planned;
    // Called as records reach the file (never with a lock waiting on the
    // caller: it must not wait itself): how many in all so far.
    FunctionRef<void(unsigned written)> wrote;
    // Called for every selected record the pass does not write, with why.
    FunctionRef<void(int16_t record, NotWrittenReason reason)> notWritten;
    // Called when the pass has waited about a second for a record that
    // another program holds locked (on), and when that wait is over (off);
    // no record is locked by the pass at either call.
    FunctionRef<void(int16_t record, bool on)> waiting;
};

// What kept a pass from writing anything: the code of its problem. None is
// the code of a problem the pass met part way (a journal that failed as it
// went), after which it went on.
enum class PassStop : int {
    None = 0,
    Journal,  // the journal could not be kept: nothing was written
    Open,     // the user file could not be opened
    Memory,   // no memory for the pass
};

struct PassResult {
    // Why the pass stopped before its first record (its code a PassStop),
    // or what failed part way; a success for neither.
    Outcome problem;
    unsigned selected = 0;
    unsigned changed = 0;  // the records the change altered
    unsigned written = 0;  // of them, the ones the file now holds as changed
    unsigned notWritten = 0;
    unsigned missing = 0;  // selected records the file holds no whole record for
    uint32_t passId = 0;   // in the journal; 0 when none was kept
    // Passes of other directories that the journal dropped at the pass's
    // end to keep its bound.
    std::vector<JournalDrop> dropped;
    // Of a dry run: why the pass itself could not open the file for
    // writing; a success when it could.
    Outcome writeRefused;

    // The first records not written, each with why.
    struct Unwritten {
        int16_t record;
        NotWrittenReason reason;
    };
    static constexpr int UnwrittenShown = 8;
    Unwritten unwritten[UnwrittenShown] = {};
    unsigned unwrittenCount = 0;  // all with a reason, the missing ones too
    unsigned unwrittenKept = 0;   // in `unwritten`: the first that are not missing, at most UnwrittenShown

    PassStop stop() const { return problem.ok() ? PassStop::None : static_cast<PassStop>(problem.code()); }
    bool stopped() const { return stop() != PassStop::None; }
    bool complete() const { return problem.ok() && notWritten == 0; }
};

// Runs the pass on the edit's file in the host's user-file directory.
PassResult runPass(const PassRequest& request);

}  // namespace rosterix
