// Undo as the engine does it: a pass of the journal read back and proven,
// its users found wherever they stand now, and each record put back under
// its lock where it still holds that user and what the pass left there.
//
// Nothing the journal says is taken on trust: the field an entry changes
// comes from the edit table of the pass's edit, a record is put back only
// where it still holds the same user (by the keyed fingerprint) and the
// value the pass wrote, and records past the end of the file are left. The
// invariants are those of host/Journal.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/edits/EditTable.h"
#include "core/engine/PassEngine.h"
#include "core/journal/JournalFormat.h"
#include "host/Journal.h"
#include "support/Outcome.h"

namespace rosterix {

bool isUndo(const JournalPass& pass);

enum class UndoFound : uint8_t;

// One change of a pass as undo and history keep it once its checksum is
// counted into the pass's proof: the record, the fingerprint of its user,
// the hash of the whole record (keyed layouts; else 0), and the field's
// stored value before and after (its 2 or 4 bytes, little-endian).
struct PassEntry {
    uint64_t fingerprint = 0;
    uint32_t whole = 0;
    uint32_t before = 0;
    uint32_t after = 0;
    int16_t record = 0;
};
static_assert(sizeof(PassEntry) == 24);

// The changes of a pass as undo and history keep them, 16 bytes each: the
// fields' values before and after are kept once for each pair that occurs
// (an every-user pass has a few), each change naming its pair. A change is
// given back whole, as a PassEntry.
class PassEntries {
public:
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    PassEntry operator[](size_t i) const {
        const Stored& s = entries_[i];
        const auto& [before, after] = pairs_[s.pair];
        return PassEntry{uint64_t{s.print[0]} | uint64_t{s.print[1]} << 32, s.whole, before, after, s.record};
    }
    int16_t recordAt(size_t i) const { return entries_[i].record; }
    // The change of `record`, or size() for none; in record order only.
    size_t find(int32_t record) const;

    void reserve(size_t n) { entries_.reserve(n); }
    // False where the pass holds more pairs of values than a change can
    // name, which no pass of one change a record can.
    bool add(const PassEntry& change);
    // Once every change is added: the room kept for finding pairs goes.
    void added() { std::vector<uint16_t>().swap(slots_); }
    // In record order; true when they were already.
    bool sortByRecord();
    // Lets go of them all, and of their room.
    void release() { *this = PassEntries{}; }

private:
    struct Stored {
        uint32_t print[2];
        uint32_t whole;
        uint16_t pair;
        int16_t record;
    };
    static_assert(sizeof(Stored) == 16);
    size_t slotOf(uint32_t before, uint32_t after) const {
        return static_cast<size_t>(((uint64_t{before} << 32 | after) * 0x9E3779B97F4A7C15u) >> 32) &
               (slots_.size() - 1);
    }

    std::vector<Stored> entries_;
    std::vector<std::pair<uint32_t, uint32_t>> pairs_;  // before, after
    std::vector<uint16_t> slots_;                       // of each pair's hash, its index + 1 (0: none)
    uint16_t last_ = 0;                                 // the pair the change before named
};

// A pass of the journal as undo and history read it: its edit, the keys it
// is checked by, and its changes in record order.
struct JournalledPass {
    JournalPass pass;
    const EditKind* edit = nullptr;
    PassKeys keys;
    PassEntries changes;
    StretchProof proof;
    // Of an undo: the pass it took back, read as well (its own undone one
    // with it, and so on down), whose entries the undo's must match; null
    // with why in `undoneProblem` where it could not be read.
    std::shared_ptr<const JournalledPass> undone;
    std::string undoneProblem;
};

// Reads the pass's edit, keys and changes, and of an undo the pass it took
// back; a failure (said why) when the journal cannot be read, names no edit
// of this program or holds what no pass of the edit can have written.
Outcome readJournalledPass(Journal& journal, const JournalPass& pass, JournalledPass& out);

// Why the changes of a pass are not what this pass can have written, or
// null when they are: every checksum, the number of changes and the sum of
// the checksums against the pass's seal, the seal's keyed proof (which binds
// the pass to this journal, its directory, its id, edit, action, value and
// counts), and each change against the pass's action. An edit's new values
// must be ones the edit writes; an undo's are the host's own old values,
// any at all, but each of its entries must be the reverse of an entry of
// the pass it took back (that pass proven the same way): the same user, the
// value it found the one that pass wrote and the value it wrote the one
// that pass found, flag by flag for flags, and two entries never of one.
const char* damageIn(const JournalledPass& journalled);

// The pass an undo reverts: the one named (an undo too, which is then
// done again: its pass's values go back), or the newest edit not undone; a
// failure (said why) when there is none to undo.
Outcome undoTarget(Journal& journal, uint32_t named, JournalPass& target);

// What undo of one entry finds in `held`, the field its user's record holds
// under the lock: Back where what the pass changed is as before already,
// ChangedSince where a level is neither, else Restored with the field to
// write in `restored` (each flag the pass changed that is still as it left
// it put back, the others as they are).
UndoFound undoEntry(const PassEntry& change, bool flags, uint32_t held, uint32_t& restored);

// What undo found for each entry of the pass.
enum class UndoFound : uint8_t {
    Restored,      // written back now (a dry run: would be)
    Back,          // held its old value already
    PastEnd,       // the file ends before the record, and its user is nowhere in it
    UserGone,      // the record holds another user now, and its user is nowhere in the file
    UserMoved,     // the user moved while undo ran (found under the lock)
    Twin,          // several records hold users of the same fingerprint, none of them provably the entry's
    ChangedSince,  // the field is neither as the pass left it nor as before
    NotWritten,    // the undo could not write it (locked, unreadable, a failed write)
    OutOfReach,    // its user is past the last record a pass reaches (the file is longer)
};

// Why a record was left, for the message that names it; "" for Restored
// and Back.
const char* leftBecause(UndoFound found);

// What the file holds now of every whole record, as undo tells users by:
// the user's fingerprint, the hash of the whole record but the field (keyed
// layouts), and the field. In the keyed layouts the fingerprint is the
// SipHash whole (as an undo's own entries keep it); `kept` holds the bits
// the pass's layout keeps, which are those that tell users apart. The
// records of one user are found by chains of their fingerprints' buckets.
struct FileNow {
    struct Record {
        uint64_t fingerprint;
        uint32_t whole;
        uint32_t field;
    };
    std::vector<Record> records;
    uint64_t kept = ~uint64_t{0};
    std::vector<int32_t> heads;  // of each bucket, its first record (-1: none)
    std::vector<int32_t> next;   // of each record, the next of its bucket, ascending

    // The fingerprint of record r as the pass's layout keeps it.
    uint64_t printAt(size_t r) const { return records[r].fingerprint & kept; }
    // The first record whose user has the fingerprint, and the one after
    // `record`; -1 for none.
    int32_t firstOf(uint64_t fingerprint) const {
        return fromRecord(heads.empty() ? -1 : heads[bucketOf(fingerprint)], fingerprint);
    }
    int32_t nextOf(int32_t record, uint64_t fingerprint) const {
        return fromRecord(next[static_cast<size_t>(record)], fingerprint);
    }
    // Builds the chains, once the records are read.
    void index();

private:
    size_t bucketOf(uint64_t fingerprint) const {
        return static_cast<size_t>(((fingerprint & kept) * 0x9E3779B97F4A7C15u) >> shift_);
    }
    int32_t fromRecord(int32_t r, uint64_t fingerprint) const {
        while (r >= 0 && printAt(static_cast<size_t>(r)) != (fingerprint & kept)) r = next[static_cast<size_t>(r)];
        return r;
    }
    unsigned shift_ = 63;
};

// Reads the file whole into `now`; a failure (said why) when it cannot be
// read.
Outcome readFileNow(const EditKind& edit, JournalLayout layout, const PassKeys& keys, FileNow& now);

// The record that holds an entry's user now, as far as the file proves it,
// or -1 with why not in `found`. `byWhole` tells that the record is known by
// its whole bytes, which then must still hold under the lock.
// Where it holds none, `named` is the first record that holds a user of its
// fingerprint (a twin's; -1 for none, or past the 16 bits of a record).
struct Whereabouts {
    int32_t record = -1;
    bool byWhole = false;
    UndoFound found = UndoFound::Restored;
    int16_t named = -1;
};
static_assert(sizeof(Whereabouts) == 8);

// Where each entry's user is now, or why that cannot be told:
// - the entry's record when it holds the user with the field as before
//   (already back, whoever else bears the name);
// - the one record of the file whose user has the entry's fingerprint,
//   wherever it stands now;
// - of several: the entry's record where its bytes are still all as the
//   pass left them, else the one record that holds those bytes; else, where
//   every one of them is the record of an entry of the pass with the same
//   change, the entry's own (then it does not matter who is who);
// - two entries never take one record: neither gets it.
std::vector<Whereabouts> locateUsers(const EditKind& edit, const JournalPass& pass, const PassEntries& changes,
                                     const FileNow& now);

// The newest pass after `target` of the same edit, not undone, that changed
// the user of `change` (by fingerprint where the layouts agree, else by
// record), or 0.
uint32_t laterPassOf(Journal& journal, const JournalPass& target, const EditKind& edit, const PassKeys& keys,
                     const PassEntry& change, int32_t record);

// An entry as undo found the file: where its user is (-1 where the file
// proves it nowhere, a twin's too), a record that holds a user of its name
// (its own, else a twin's; -1 for none), the field's stored value where the
// user is, what undo found, why it was not written where it was not, and
// whether the user was known by the whole record. The pass's own reading of
// the record, where it got to it, decides. What undo writes (would write,
// in a dry run) follows from the field and the entry: undoWrites.
// (8 bytes: where the user is and the record of its name share one number,
// as one of them is the other where the user is anywhere.)
struct UndoEntryNow {
    uint32_t field = 0;

private:
    int16_t place_ = -1;

public:
    UndoFound found = UndoFound::Restored;

    UndoEntryNow() = default;
    UndoEntryNow(int16_t record, int16_t named, bool byWhole)
        : place_(record >= 0 ? record : named), located_(record >= 0), byWhole_(byWhole) {}

    // Records are 16 bits wide, as the passes' own.
    int16_t record() const { return located_ ? place_ : int16_t{-1}; }
    int16_t named() const { return place_; }
    bool byWhole() const { return byWhole_; }
    // Of an entry NotWritten.
    NotWrittenReason whyNot() const { return static_cast<NotWrittenReason>(whyNot_); }
    void setWhyNot(NotWrittenReason why) { whyNot_ = static_cast<uint8_t>(why); }

private:
    uint8_t whyNot_ : 6 = static_cast<uint8_t>(NotWrittenReason::WriteFailed);
    bool located_ : 1 = false;
    bool byWhole_ : 1 = false;
};
static_assert(sizeof(UndoEntryNow) == 8);

// The field undo writes (would write) for an entry Restored whose record
// held `field`.
uint32_t undoWrites(const EditKind& edit, const PassEntry& change, uint32_t field);

// What an undo did, entry by entry.
struct UndoRun {
    PassResult result;
    std::vector<UndoEntryNow> entries;
    unsigned restored = 0;
    unsigned back = 0;
    unsigned left = 0;
    // Every entry restored or back, and the pass had no problem.
    bool complete = false;
    // Why the journal could not record the undo; a success when it did (or
    // a dry run, which records nothing).
    Outcome recorded;
};

// Undoes a proven pass (damageIn gave null) on the pass engine, then
// records it in the journal; a dry run finds what it would do and writes
// nothing. A failure (said why) when the file could not be read or the
// pass stopped before its first record: nothing was written.
Outcome undoPass(Journal& journal, const JournalledPass& journalled, bool dryRun, UndoRun& run);

// The user files as a dry run of several undos one after another sees
// them: each read whole the first time an undo needs it, then holding what
// the undos before would have put back.
struct FileImages {
    std::vector<uint8_t> bytes[2];  // Users.Bbs, UsersTx.Bbs
    bool read[2] = {false, false};
};

// What undo of a proven pass would do to the files as `images` hold them,
// which then hold its restores; nothing is written nor locked, and the
// journal is not told. A failure (said why) when a file cannot be read.
Outcome simulateUndo(const JournalledPass& journalled, FileImages& images, UndoRun& run);

}  // namespace rosterix
