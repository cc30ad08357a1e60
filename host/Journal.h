// The journal of the update passes, as the host keeps it: a store outside the
// user files in which every pass that writes records what it is going to
// change before it changes it, so that it can be listed and undone. The host
// keeps one per run (or none); the module reaches it through hostJournal().
// One journal serves every user-file directory of the user; a run works on
// the directory it was given.
//
// The store keeps what it is given; it understands no record. The module
// packs a pass's changes into stretches of bytes, seals them (a count and a
// sum of the entries' own checksums) and reads them back, and checks
// everything it reads, since the store is a file that others can change.
//
// What the journal and its users hold to (each is tested):
//
// 1. No record is written unless the bytes it replaces are in a committed
//    entry. The plan of a pass is committed (synced) before its first record
//    write; a record the plan could not read is not written at all; the
//    write pass compares, record by record, what it is about to replace with
//    the committed plan (the user, the whole record but its field, the
//    field) and commits a correction first where they differ. Every failed
//    sync fails the pass before its first record write.
// 2. A directory is never taken for another. The host opens it once and
//    reaches its files through that handle, so no rename or swap during a
//    run redirects a pass. The journal knows it by device and inode and a
//    random token of its row, which an extended attribute of the directory
//    repeats where the file system keeps one (a directory made anew in the
//    place of another, even with its inode, starts a new history; a renamed
//    one, or one whose birth time moved, keeps its own), else by device,
//    inode and birth time, else by device, inode and path (history says
//    so: known by path only).
// 3. A user is never given another user's value. An entry carries a
//    fingerprint of its user (name and sex in Users.Bbs, name in
//    UsersTx.Bbs) keyed with the journal's secret, so that no chosen name
//    matches another's, and a hash of the whole record as the pass left it
//    but the field. Undo writes a record only where it holds the entry's
//    user under its lock: the one record of the file with that fingerprint,
//    wherever it stands now; of several, the one whose whole record is
//    still as the pass left it (then checked again under the lock), or,
//    where all of them are entries of the pass with the same change, the
//    entry's own record. Two entries never take one record. What remains:
//    a new user of the very same name and sex in a reused record, once the
//    deleted user's record changed since (he called), is taken for him.
// 4. Flags are undone flag by flag: undo puts back each flag its pass
//    changed on a record that is still as the pass left it, leaves those
//    changed since, and touches no other flag. A level or log level is put
//    back only where the field still holds the pass's new value, whatever
//    the old value was (the host's own values too).
// 5. Undo can be finished later: a pass with records left is partly undone,
//    and undo of it again takes back what can now be taken back. Undo
//    succeeds only when every record of the pass is back.
// 6. The journal proves what it holds: every stored byte of a pass is under
//    a checksum that also covers the pass and the edit (and in the keyed
//    layouts the journal's id and the directory's token), and the pass's
//    seal carries the number of its entries, a sum of the checksums and a
//    keyed proof over the journal's id, the directory's token, the pass's
//    id, edit, action, value, selection, layout and counts. Undo verifies
//    the whole pass before it writes anything; a pass that does not verify,
//    or holds another number of entries than it planned, is refused (rows
//    copied from another journal, moved to another directory, deleted or
//    edited). An edit's new values must be ones the edit writes; an undo's
//    are old values, any at all, and each of its entries must be the
//    reverse of an entry of the pass it took back (the same user, what that
//    pass wrote found, what it found written), that pass proven too: an
//    undo whose pass is gone from the journal cannot be undone.
// 7. States move forward: running, then done or cut short, then partly
//    undone, then undone; finishing never overwrites an undo. They move
//    back only by an undo of an undo (a redo), in the one transaction that
//    records it: the undo taken back becomes undone (partly undone where the
//    redo left records), and the pass it had taken back is done again (done,
//    or cut short where it was) where the redo left nothing and no other
//    undo of that pass is in effect, else partly undone (unchanged where the
//    redo wrote nothing). Where that pass was an undo too, the one it had
//    taken back is taken back again, and so on down the chain, turn by turn;
//    there the journal knows no more than that records moved, so a pass
//    that shows wholly on the side the chain moves it away from shows partly
//    undone instead. No state says undone of a pass a redo gave records
//    back to. A running pass is known as running by a lock its process
//    holds on the database file itself, or by its process (id and start
//    time) while that lives, so no other file's loss makes it look cut
//    short.
// 8. Counts are true: a pass cut short shows what it matched and planned;
//    an edit's changed counts only records written; undo's restored counts
//    only the records it wrote back, and restored + already back + left is
//    the pass's entries. Every pass stays in history with its id, one that
//    matched nobody too, until the bound drops it. A pass that wrote its
//    records is shown done: the commit of its plan takes the room its end
//    needs (no room, no record written), and the end is committed before
//    the bound drops anything.
// 9. Each directory keeps its own undo: a directory that exists keeps its
//    newest 20 passes whatever other directories do; beyond that one bound
//    for the whole journal, by count and by the bytes of the entries, the
//    passes of directories that are gone dropped first. A pass that drops
//    another existing directory's passes says so.
// 10. At most two syncs before the first record write of a pass: the plan's
//    commit (and, on a new journal or the first sync of a run, the
//    directory's). The journal is made, and its log folded into the
//    database, where no record waits. The log is kept from run to run; the
//    first pass of a run that has to make it anew (another program deleted
//    it) syncs four times: the new log's header, the directory (SQLite's
//    sync, whose failure it ignores), the directory again (the journal's
//    own, whose failure fails the commit) and the commit. A journal that
//    could not turn to a log at the end of its first pass (another run had
//    it open) syncs as SQLite's rollback mode does until a later end of a
//    pass turns it: the rollback journal twice at each commit and each time
//    the page cache spills, and the database at each commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/FunctionRef.h"
#include "support/Outcome.h"

namespace rosterix {

// What makes a journal's passes its own: a random id of the journal and a
// secret, both made with the journal (or, for a journal not made yet, chosen
// at random on first use and kept when the journal is made). The module keys
// its users' fingerprints and its seals with the secret; neither is shown.
struct JournalIdentity {
    uint8_t id[16] = {};
    uint8_t secret[16] = {};
};

// A directory's token: random, made with the directory's row, so that a pass
// proves which directory it was made for.
using DirectoryToken = uint8_t[16];

// A pass as the journal keeps it. The texts are NUL-terminated and may hold
// anything: whoever shows them makes them safe first.
struct JournalPass {
    enum class State : uint8_t { Running, Done, CutShort, PartlyUndone, Undone };

    uint32_t id = 0;
    int64_t started = 0;   // seconds since 1970
    char edit[16] = {};    // the edit's field name: access, expiry-on, expiry-off, log, level
    char action[16] = {};  // enable, disable, set, undo
    char value[48] = {};   // the flags, the level or the log level as the command line names it
    char selection[256] = {};
    uint32_t undoOf = 0;  // the pass an undo reverts; 0 for an edit
    // How the module laid the pass's changes out in its stretches: 1 for
    // entries that carry their own checksums (every pass of a journal of
    // before layouts were kept), 2 for stretches under one rule, 3 for the
    // same with every CRC a CRC-32C.
    uint8_t layout = 1;
    State state = State::Running;
    uint32_t matched = 0;
    uint32_t planned = 0;  // the records the plan was to change (its entries)
    uint32_t changed = 0;  // the records written, once the pass is through
    uint32_t notWritten = 0;
    // The pass got to its end, and `changed` and `notWritten` are its
    // counts; a pass cut short (undone since or not) has none.
    bool counted = false;
    uint32_t restored = 0;  // of an undone pass: what its undos put back
    uint32_t left = 0;      // and what the last one left
    // The seal of the entries as the module gave it: their number and the
    // sum of their checksums. `sealed` is false for a pass kept by an
    // earlier version, which has none.
    bool sealed = false;
    uint32_t entries = 0;
    uint64_t sum = 0;
    // The keyed hash of the seal (layout 4 and later; 0 before): over the
    // journal's id, the directory's token, the pass id, edit, action, value,
    // selection, the pass it undoes, its layout, the matched and planned
    // counts, the number of entries and their sum.
    uint64_t proof = 0;
    DirectoryToken directoryToken = {};  // of the pass's directory
    // The directory is told from others by its path alone: its file system
    // keeps neither a birth time nor an extended attribute for it.
    bool knownByPathOnly = false;
    std::string directory;  // the user-file directory, as last seen
};

// What a pass's plan holds, given with each commit.
struct JournalSeal {
    uint32_t matched = 0;
    uint32_t entries = 0;
    uint64_t sum = 0;
    uint64_t proof = 0;  // the module's keyed hash over the pass and these
};

// Passes of another directory that a pass's end dropped to keep the bound.
struct JournalDrop {
    std::string directory;
    uint32_t passes = 0;
};

// The counts a pass ends with.
struct JournalCounts {
    uint32_t matched = 0;
    uint32_t changed = 0;
    uint32_t notWritten = 0;
};

class Journal {
public:
    virtual ~Journal() = default;

    // Where the journal is, for messages.
    virtual const char* where() const = 0;

    // The journal's id and secret; for a journal that does not exist yet,
    // the ones it will be made with. A pass asks once it is begun: a journal
    // another run made at the same moment is then the one the pass is in.
    // A failure says why there are none.
    virtual Outcome identity(JournalIdentity& out) = 0;

    // Begins a pass: records `pass` as running (its id and its directory's
    // token are filled in) and
    // holds its running mark until finish(), cancel() or the end of the
    // process. Until commit(), nothing of the pass is visible to others.
    virtual Outcome begin(JournalPass& pass) = 0;
    // Stores the planned changes of the stretch of records that begins at
    // `firstRecord`, in place of any stored before for it. An empty stretch
    // is removed.
    virtual Outcome plan(uint32_t pass, int16_t firstRecord, const uint8_t* bytes, size_t length) = 0;
    // Makes everything since begin() or the last commit durable, with the
    // seal of the whole plan as it stands now: on disk, synced, before it
    // returns.
    virtual Outcome commit(uint32_t pass, const JournalSeal& seal) = 0;
    // Forgets a pass that wrote nothing and was never committed, and lets go
    // of its running mark.
    virtual void cancel(uint32_t pass) = 0;
    // Records the end of a running pass and its counts, and lets go of its
    // running mark. A pass that is no longer running (undone meanwhile)
    // keeps its state. The passes of other directories that still exist
    // which the bound dropped go into `dropped`, when given.
    virtual Outcome finish(uint32_t pass, const JournalCounts& counts, std::vector<JournalDrop>* dropped = nullptr) = 0;
    // An undo of the pass restored `restored` more records and left `left`;
    // `complete` when every record of the pass is back. Where the pass is an
    // undo, the passes down its chain move as invariant 7 says.
    virtual Outcome markUndone(uint32_t pass, uint32_t restored, uint32_t left, bool complete) = 0;

    // False when the journal does not exist yet: no pass was ever recorded
    // there. Reading creates nothing.
    virtual bool exists() const = 0;
    // The passes of this directory (of every directory with `all`), newest
    // first; each stops the listing when it gives false.
    virtual Outcome passes(bool all, FunctionRef<bool(const JournalPass&)> each) = 0;
    // One pass of this directory by id; a failure says why.
    virtual Outcome pass(uint32_t id, JournalPass& out) = 0;
    // The stored stretches of a pass in record order.
    virtual Outcome stretches(uint32_t pass,
                              FunctionRef<bool(int16_t firstRecord, const uint8_t* bytes, size_t length)> each) = 0;
};

}  // namespace rosterix
