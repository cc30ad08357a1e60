// The one engine of every pass that writes: the menu's edits, the commands'
// and undo's. It owns the order in which a pass happens: the journal first
// (the planned changes synced to disk), then the records, a locked span at a
// time, then the pass's end and its counts. Callers build a request and
// format the result; the engine prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/EditTable.h"
#include "core/UpdatePass.h"
#include "host/Journal.h"
#include "support/FunctionRef.h"
#include "support/Outcome.h"

namespace rosterix {

class Selection;
class RecordFile;

// One planned change as the journal keeps it: the record, a fingerprint of
// its user, the field's bytes before and after, as stored in the file, and
// the entry's checksum (in the entries layout; 0 in the rule layout).
constexpr size_t JournalFieldMax = 4;
struct JournalChange {
    int16_t record = 0;
    uint32_t fingerprint = 0;
    uint8_t before[JournalFieldMax] = {};
    uint8_t after[JournalFieldMax] = {};
    uint32_t check = 0;
};

// How the changes of a pass lie in its stretches (JournalPass::layout); all
// numbers little-endian.
//
// Entries: each change is its record (2 bytes), fingerprint (4), the field
// before and after, and its own checksum (4): a CRC-32 over the pass, the
// edit's name and the rest of the change. The seal sums the changes'
// checksums. Undo passes are kept so, and every pass of journals before
// the rule layout.
//
// Rule, for an edit's pass, whose changes all follow one rule: a checksum
// (4), the rule (1: 0 sets the field to the operand, 1 adds the operand's
// flags to it, 2 takes them away), the operand (the field's size), then
// each change as its record (2), fingerprint (4) and the field before; the
// field after follows from the rule. The checksum is a CRC-32 over the
// pass, the edit's name, the stretch's first record and everything after
// the checksum. The seal sums the stretches' checksums.
//
// RuleCrc32c, as Rule but with every CRC a CRC-32C (support/String.h): the
// stretch's checksum and each change's fingerprint. Processors compute it an
// instruction for eight bytes, a pass once for each change it plans and
// again for each it writes. An edit's passes are kept so.
enum class JournalLayout : uint8_t { Entries = 1, Rule = 2, RuleCrc32c = 3 };
constexpr JournalLayout EditLayout = JournalLayout::RuleCrc32c;
JournalLayout layoutOf(const JournalPass& pass);

// The CRC of a layout: CRC-32C for RuleCrc32c, CRC-32 for the others.
uint32_t layoutCrc(JournalLayout layout, const void* bytes, size_t length, uint32_t previous);

constexpr size_t journalChangeBytes(size_t fieldSize) { return 10 + 2 * fieldSize; }
void packChange(const JournalChange& change, size_t fieldSize, uint8_t* out);

// The checksum of a change of pass `pass` of `edit` in the entries layout.
uint32_t changeChecksum(uint32_t pass, const EditKind& edit, const JournalChange& change);

// The one rule of an edit's changes, as the rule layout keeps it.
struct JournalRule {
    uint8_t kind = 0;  // 0 set, 1 add flags, 2 take flags away
    uint8_t operand[JournalFieldMax] = {};
};
JournalRule journalRuleOf(const EditKind& edit, const EditValue& value);

// What the stretches read so far prove of their pass: whether every
// checksum held, and the sum the seal must match.
struct StretchProof {
    bool checksHold = true;
    uint64_t sum = 0;
};

// The changes of one stored stretch of `pass` (of `edit`), beginning at
// `firstRecord`, each to `each`, with its checksums checked into `proof`;
// false when the bytes are no whole stretch of the pass's layout.
bool unpackStretch(const JournalPass& pass, const EditKind& edit, int16_t firstRecord, const uint8_t* bytes,
                   size_t length, StretchProof& proof, FunctionRef<void(const JournalChange&)> each);

// The fingerprint of the user whose record `recordBytes` (in the file's own
// byte order) holds, as the passes of `layout` keep it: the layout's CRC of
// what the host keeps for every user and never changes on a call.
// Users.Bbs: the name with its length byte, and the sex; UsersTx.Bbs: the
// name.
uint32_t userFingerprint(EditFile file, const uint8_t* recordBytes, JournalLayout layout);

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

// "record 5 (Jo Bloggs) stayed locked by another program": one record not
// written and why, with the user's name as the file holds it now (made safe
// for a terminal), into out.
// For whom a name is shown: the menu's terminal (code page 437) or the
// commands' output (UTF-8).
enum class NamesFor : uint8_t { Command, Menu };
void describeUnwritten(const EditKind& edit, const PassResult::Unwritten& unwritten, char* out, size_t size,
                       NamesFor form = NamesFor::Command);

}  // namespace rosterix
