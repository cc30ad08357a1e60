// The record work of an update pass, beside a BBS that is running: each
// selected record is read afresh under a record lock, changed, written back
// in place and unlocked again, so that neither the pass nor a node of the BBS
// can put back an image of a record that the other has changed since.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/FunctionRef.h"
#include "userfiles/BinFile.h"

namespace rosterix {

class Selection;
class RecordFile;

// Why a selected record was not written.
enum class NotWrittenReason : uint8_t {
    Locked,       // another program kept it locked for longer than the pass could wait
    LockFailed,   // the file system refused the lock
    Unreadable,   // it could not be read
    Missing,      // the file holds no whole record for it
    WriteFailed,  // its write failed (a full disk, an I/O error)
};

// What a pass tells whoever keeps track of it (a journal, the report of the
// records not written). Every hook has a default that lets the pass go on.
class UpdateObserver {
public:
    // A record just read, before the change is called: false keeps it from
    // being changed and written, for the reason given in `why`; the pass
    // goes on with the next.
    virtual bool mayChange(int16_t record, NotWrittenReason& why);
    // True when every record of a piece (the records from firstRecord to
    // lastRecord of the file) may change: mayChange is not asked of them.
    // By default each is asked.
    virtual bool mayChangeAll(int16_t firstRecord, int16_t lastRecord);
    // A record the change altered, before it is written: its number, its
    // bytes as they are about to be written (a whole record, in the file's
    // own byte order), and the bytes its field held when the pass read it
    // under the lock (the field's size). The change alters the field alone,
    // so the rest of the record is as read. False keeps it from being
    // written and stops the pass.
    virtual bool changed(int16_t record, const uint8_t* newBytes, const uint8_t* oldField);
    // Once every record of a piece (the records from firstRecord to
    // lastRecord of the file) has been read and changed, before the first of
    // them is written; also for a piece in which nothing changed. False keeps
    // them all from being written and stops the pass.
    virtual bool beforeWrites(int16_t firstRecord, int16_t lastRecord);
    // A selected record that was not written, and why.
    virtual void notWritten(int16_t record, NotWrittenReason reason);
    // Records have reached the file: `written` of them so far in all.
    virtual void wrote(unsigned written);
    // The pass has waited WaitShownTicks for a record that another program
    // holds locked (on), and the wait for it is over (off: the record was
    // locked and handled, or given up). Neither call comes while the pass
    // holds a lock, so the observer may take its time.
    virtual void waiting(int16_t record, bool on);

protected:
    ~UpdateObserver() = default;
};

// One pass over the selected records of a Selection, on a record file that
// the caller has opened for reading and writing. The caller drives it a span
// at a time and does everything that can wait (screen output) between the
// spans: no lock is held outside step().
//
// A span is a run of selected records close enough to share one lock (at
// most SpanBytes of the file, with no more than GapBytes of records nobody
// selected between two of them); it is read, changed and written a piece of
// at most PieceBytes at a time (the whole span at once with an observer: a
// journal then writes once a span, not once a piece).
class UpdatePass {
public:
    static constexpr int32_t SpanBytes = 0xFE00;
    static constexpr int32_t PieceBytes = 0x4000;
    static constexpr int32_t GapBytes = 0x1000;
    // What a pass waits in all for records that others hold locked: the ten
    // seconds an open is retried, in ticks of about 1/18.2 s.
    static constexpr uint32_t LockWaitTicks = OpenRetrySeconds * 182 / 10;
    // How long the wait for one record lasts before the observer is told
    // of it: about a second.
    static constexpr uint32_t WaitShownTicks = 18;

    // `change` is called with the record just read into the file object; it
    // changes the record's field (at fieldOffset, fieldSize bytes as stored)
    // in memory, nothing else, and gives true when the record now differs
    // from what was read. The pass keeps a reference to it: it must outlive
    // the pass.
    UpdatePass(const Selection& batch, RecordFile& file, FunctionRef<bool()> change, size_t fieldOffset,
               size_t fieldSize);
    ~UpdatePass();
    UpdatePass(const UpdatePass&) = delete;
    UpdatePass& operator=(const UpdatePass&) = delete;

    // The entry after the span of `batch` that begins with entry `from`, for
    // records of recordBytes: where the pass's own span would end.
    static int16_t spanEnd(const Selection& batch, int16_t from, int32_t recordBytes);

    // The number of the record the change is called for.
    int16_t currentRecord() const { return current; }

    // False when the span buffer could not be allocated; nothing can be done.
    bool ready() const { return span != nullptr; }
    // The span buffer (SpanBytes, or one record when that is larger), lent
    // to the caller for a reading of its own before the first step: the
    // pass keeps nothing in it from one step to the next.
    uint8_t* buffer() { return span; }

    // The entry of the selection that the next step starts with; the number
    // of selected records once the pass is through.
    int16_t nextEntry() const { return next; }
    bool done() const { return next >= selected; }

    // Updates the records of the next span.
    void step();

    // A change of the record's stored bytes in place, called instead of
    // `change` (without the record being taken into the file object) when
    // set; the same contract otherwise. It must outlive the pass.
    void setStoredChange(FunctionRef<bool(uint8_t* record)> change);

    // Who is told of the changes and of the records not written; none by
    // default. With an observer a piece is a whole span, so that what it
    // does before the writes (a journal's commit) it does once a span.
    void setObserver(UpdateObserver* observer);
    // Writing on (the default) or off. With writing off the pass takes no
    // lock and writes nothing, and the file may be open read-only: each
    // selected record is read, changed in memory and counted in changed()
    // (and shown to the observer) as a pass that writes would count it.
    void setWriting(bool on) { writing = on; }

    // The observer refused a record: that record was not written (it counts in
    // changed() and notWritten()), the records written before it stay
    // written, and the pass read no further record (those count in
    // notWritten() too); done() holds.
    bool refused() const { return refusedByHook; }

    // Records the change altered, and the selected records that the file
    // does not hold as the change would have them: a failed or short write,
    // a record that could not be read, one that another program kept locked
    // for longer than the pass could wait, and one the file holds no whole
    // record for (also counted by missing()). After a failed write the
    // records are read back, so the count is what the file holds.
    unsigned changed() const { return changedCount; }
    // The changed records the file holds as changed.
    unsigned written() const { return writtenCount; }
    unsigned notWritten() const { return notWrittenCount; }
    unsigned missing() const { return missingCount; }
    // The ticks the pass has waited for locks so far.
    uint32_t lockWaited() const { return waited; }

private:
    enum class Lock { Held, Busy, Unlockable, Failed };

    int16_t spanEnd(int16_t from) const { return spanEnd(batch, from, recordBytes); }
    void update(int16_t from, int16_t to);
    int16_t pieceEnd(int16_t from, int16_t to) const;
    void updatePiece(int16_t from, int16_t to);
    Lock lock(int32_t offset, int32_t length, bool mayWait);
    void writeRun(int32_t pieceFirst, int32_t firstRecord, int16_t records);

    void notWritten(int16_t record, NotWrittenReason reason);
    void notWrittenEntries(int16_t from, int16_t to, NotWrittenReason reason);

    const Selection& batch;
    RecordFile& file;
    FunctionRef<bool()> change;
    FunctionRef<bool(uint8_t*)> storedChange;
    uint8_t* span = nullptr;       // the piece being changed; one block with the ones below
    uint8_t* oldFields = nullptr;  // the field of each record of the piece as it was read
    uint8_t* check = nullptr;      // one record read back after a failed write
    uint8_t* oldImage = nullptr;   // one record's old image, rebuilt after a failed write
    uint8_t* marks = nullptr;      // for each record of the piece: 1 when it is to be written
    int32_t recordBytes;
    size_t fieldOffset;
    size_t fieldSize;
    int16_t selected;
    int16_t next = 0;
    unsigned changedCount = 0;
    unsigned writtenCount = 0;
    unsigned notWrittenCount = 0;
    unsigned missingCount = 0;
    uint32_t waited = 0;
    unsigned handled = 0;  // selected records whose fate the pass has decided
    int16_t current = -1;
    int32_t pieceBytes = PieceBytes;
    UpdateObserver* observer = nullptr;
    bool writing = true;
    bool refusedByHook = false;
    bool waitShown = false;  // the observer has been told of the wait for the record being locked
};

}  // namespace rosterix
