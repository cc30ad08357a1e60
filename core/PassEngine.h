// The one engine of every pass that writes: the menu's edits, the commands'
// and undo's. It owns the order in which a pass happens: the journal first
// (the planned changes synced to disk), then the records, a locked span at a
// time, then the pass's end and its counts. Callers build a request and
// format the result; the engine prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/EditTable.h"
#include "core/UpdatePass.h"
#include "host/Journal.h"
#include "support/FunctionRef.h"
#include "support/Outcome.h"
#include "support/SipHash.h"

namespace rosterix {

class Selection;
class RecordFile;

// One planned change as the journal keeps it: the record, a fingerprint of
// its user, in the keyed layouts a hash of the whole record as the pass
// left it, the field's bytes before and after, as stored in the file, and
// the entry's checksum (in the entries layouts; 0 in the rule layouts).
constexpr size_t JournalFieldMax = 4;
struct JournalChange {
    int16_t record = 0;
    uint64_t fingerprint = 0;  // 32 bits wide in layouts 1 to 3
    uint32_t whole = 0;        // layouts 4 and 5
    uint8_t before[JournalFieldMax] = {};
    uint8_t after[JournalFieldMax] = {};
    uint32_t check = 0;
};

// How the changes of a pass lie in its stretches (JournalPass::layout); all
// numbers little-endian.
//
// Entries (1): each change is its record (2 bytes), fingerprint (4), the
// field before and after, and its own checksum (4): a CRC-32 over the pass,
// the edit's name and the rest of the change. The seal sums the changes'
// checksums. Undo passes of before the keyed layouts, and every pass of
// journals before the rule layout.
//
// Rule (2), for an edit's pass, whose changes all follow one rule: a
// checksum (4), the rule (1: 0 sets the field to the operand, 1 adds the
// operand's flags to it, 2 takes them away), the operand (the field's
// size), then each change as its record (2), fingerprint (4) and the field
// before; the field after follows from the rule. The checksum is a CRC-32
// over the pass, the edit's name, the stretch's first record and
// everything after the checksum. The seal sums the stretches' checksums.
//
// RuleCrc32c (3), as Rule but with every CRC a CRC-32C (support/String.h).
//
// KeyedRule (4), an edit's pass of today: as RuleCrc32c, but each change is
// its record (2), the keyed fingerprint of its user (8), the hash of its
// whole record as the pass left it (4) and the field before; the checksums'
// CRC-32C begins with the journal's id and the directory's token as well as
// the pass and the edit; and the seal carries a keyed proof (sealProof).
//
// KeyedEntries (5), an undo's pass of today: each change is its record (2),
// keyed fingerprint (8), whole-record hash (4), the field before and after
// and its checksum (4), a CRC-32C begun as in KeyedRule; the seal as there.
enum class JournalLayout : uint8_t { Entries = 1, Rule = 2, RuleCrc32c = 3, KeyedRule = 4, KeyedEntries = 5 };
constexpr JournalLayout EditLayout = JournalLayout::KeyedRule;
constexpr JournalLayout UndoLayout = JournalLayout::KeyedEntries;
JournalLayout layoutOf(const JournalPass& pass);
constexpr bool isKeyed(JournalLayout layout) {
    return layout == JournalLayout::KeyedRule || layout == JournalLayout::KeyedEntries;
}
constexpr bool keepsEachChange(JournalLayout layout) {
    return layout == JournalLayout::Entries || layout == JournalLayout::KeyedEntries;
}

// What binds a pass of the keyed layouts to its journal and its directory:
// the journal's secret as the key of fingerprints and proofs, its id and
// the directory's token.
struct PassKeys {
    SipKey key;
    uint8_t journal[16] = {};
    DirectoryToken directory = {};
};
PassKeys passKeys(const JournalIdentity& identity, const DirectoryToken& directory);

// The CRC of a layout: CRC-32 for layouts 1 and 2, CRC-32C for the others.
uint32_t layoutCrc(JournalLayout layout, const void* bytes, size_t length, uint32_t previous);

constexpr size_t journalChangeBytes(size_t fieldSize, JournalLayout layout = JournalLayout::Entries) {
    return layout == JournalLayout::KeyedEntries ? 18 + 2 * fieldSize : 10 + 2 * fieldSize;
}
void packChange(const JournalChange& change, size_t fieldSize, uint8_t* out,
                JournalLayout layout = JournalLayout::Entries);

// The checksum of a change of pass `pass` of `edit` in the entries layout
// (keys are needed for KeyedEntries).
uint32_t changeChecksum(uint32_t pass, const EditKind& edit, const JournalChange& change,
                        JournalLayout layout = JournalLayout::Entries, const PassKeys* keys = nullptr);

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
// false when the bytes are no whole stretch of the pass's layout. The keyed
// layouts need `keys`.
bool unpackStretch(const JournalPass& pass, const EditKind& edit, int16_t firstRecord, const uint8_t* bytes,
                   size_t length, StretchProof& proof, FunctionRef<void(const JournalChange&)> each,
                   const PassKeys* keys = nullptr);

// The keyed proof of a pass's seal: a SipHash over the journal's id, the
// directory's token, the pass's id, edit, action, value, selection, the pass
// it undoes, its layout, the matched count and the seal's entries and sum.
uint64_t sealProof(const PassKeys& keys, const JournalPass& pass, const JournalSeal& seal);

// The fingerprint of the user whose record `recordBytes` (in the file's own
// byte order) holds, as the passes of `layout` keep it: of what the host
// keeps for every user and never changes on a call. Users.Bbs: the name
// with its length byte, and the sex; UsersTx.Bbs: the name (its records
// hold no sex). Layouts 1 to 3 take the layout's CRC of it; the keyed
// layouts a SipHash under `key`, so that no name can be chosen to match
// another user's.
uint64_t userFingerprint(EditFile file, const uint8_t* recordBytes, JournalLayout layout, const SipKey* key = nullptr);

// The hash of a whole record of the edit's file but the edit's field: a
// record that still hashes so holds every byte the pass left in it. It is
// the record hash (support/RecordHash.h) of the record with the field's
// bytes as zeros; wholeRecordHashOf gives it for a record of `size` bytes
// and the field at `offset`.
uint32_t wholeRecordHash(const EditKind& edit, const uint8_t* recordBytes);
uint32_t wholeRecordHashOf(const uint8_t* recordBytes, size_t size, size_t offset, size_t fieldSize);

// The keys of the host's journal for this run's directory, for a selection's
// scan that keeps fingerprints before its pass begins; false without a
// journal that can tell them.
bool hostFingerprintKey(SipKey& out);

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

// "record 5 (Jo Bloggs) stayed locked by another program": one record not
// written and why, with the user's name as the file holds it now (made safe
// for a terminal), into out.
// For whom a name is shown: the menu's terminal (code page 437) or the
// commands' output (UTF-8).
enum class NamesFor : uint8_t { Command, Menu };
void describeUnwritten(const EditKind& edit, const PassResult::Unwritten& unwritten, char* out, size_t size,
                       NamesFor form = NamesFor::Command);

}  // namespace rosterix
