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
#include "core/engine/PassResult.h"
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
    // The change of each record for a pass that is no plain edit (an undo):
    // the record's bytes as the file stores them, changed in place (its
    // field alone), and its number; the edit's own change with `value` when
    // empty. True when the record now differs. Neither the change nor the
    // pass takes the record into a file object.
    FunctionRef<bool(uint8_t* record, int16_t number)> change;
    // For a pass with a change of its own: the plan's change of a selected
    // record from what the caller read of it a moment ago (the record, its
    // user's fingerprint in the pass's layout, the whole record's hash, the
    // field before and after, as stored), false where it changes nothing;
    // the plan then reads nothing. The pass itself reads each record again
    // under its lock and puts the journal right where one changed since.
    // Empty: the plan reads the records and runs `change` on them.
    FunctionRef<bool(int16_t record, JournalChange& change)> planOf;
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

// Runs the pass on the edit's file in the host's user-file directory.
PassResult runPass(const PassRequest& request);

}  // namespace rosterix
