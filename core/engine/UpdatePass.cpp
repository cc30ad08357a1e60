// The locked read-change-write of the selected records, span by span.
#include "core/engine/UpdatePass.h"

#include <algorithm>
#include <cstring>

#include "core/edits/EditTable.h"
#include "core/engine/Selection.h"
#include "host/Bios.h"
#include "host/Dos.h"
#include "host/HostServices.h"
#include "userfiles/RecordFile.h"

namespace rosterix {

namespace {

// Tries straight after one another before a lock waits for the clock: a node
// holds its record only for its own read-change-write, a few microseconds.
constexpr int QuickLockTries = 200;

}  // namespace

bool UpdateObserver::mayChange(int16_t, NotWrittenReason&) { return true; }

bool UpdateObserver::mayChangeAll(int16_t, int16_t) { return false; }

bool UpdateObserver::changed(int16_t, const uint8_t*, const uint8_t*) { return true; }

bool UpdateObserver::beforeWrites(int16_t, int16_t) { return true; }

void UpdateObserver::notWritten(int16_t, NotWrittenReason) {}

void UpdateObserver::wrote(unsigned) {}

void UpdateObserver::waiting(int16_t, bool) {}

UpdatePass::UpdatePass(const Selection& batchEdit, RecordFile& recordFile, FunctionRef<bool()> recordChange,
                       size_t offset, size_t size)
    : batch(batchEdit),
      file(recordFile),
      change(recordChange),
      recordBytes(recordFile.recordSize()),
      fieldOffset(offset),
      fieldSize(size),
      selected(std::max<int16_t>(batchEdit.selectedCount(), 0)) {
    // One block: the piece as it is changed, the old field of each of its
    // records, one record read back, one old image rebuilt, and a mark for
    // each record. Room for the largest piece, a whole span; a record
    // larger than that is a piece of its own.
    const auto piece = static_cast<size_t>(std::max(SpanBytes, recordBytes));
    const size_t records = recordBytes > 0 ? piece / static_cast<size_t>(recordBytes) : 0;
    if (recordBytes > 0 && fieldOffset + fieldSize <= static_cast<size_t>(recordBytes)) {
        span = static_cast<uint8_t*>(
            HostAllocate(piece + records * fieldSize + 2 * static_cast<size_t>(recordBytes) + records));
    }
    if (span != nullptr) {
        oldFields = span + piece;
        check = oldFields + records * fieldSize;
        oldImage = check + recordBytes;
        marks = oldImage + recordBytes;
    }
}

UpdatePass::~UpdatePass() {
    if (span != nullptr) HostFree(span);
}

int16_t UpdatePass::spanEnd(const Selection& batch, int16_t from, int32_t recordBytes) {
    const int16_t selected = std::max<int16_t>(batch.selectedCount(), 0);
    if (batch.selectsEveryRecord() && recordBytes > 0) {
        // Every record from this one on: as many as the span holds.
        const int32_t most = std::max<int32_t>(SpanBytes / recordBytes, 1);
        return static_cast<int16_t>(std::min<int32_t>(from + most, selected));
    }
    const int32_t first = batch.recordAt(from);
    int16_t to = static_cast<int16_t>(from + 1);
    int32_t previous = first;
    while (to < selected) {
        const int32_t r = batch.recordAt(to);
        if (r <= previous || (r - first + 1) * recordBytes > SpanBytes) break;
        // A span reads and locks what lies between its records: never a
        // long stretch that nobody selected.
        if ((r - previous - 1) * recordBytes > GapBytes) break;
        previous = r;
        ++to;
    }
    return to;
}

void UpdatePass::step() {
    if (done()) return;
    const int16_t from = next;
    if (batch.recordAt(from) < 0) {
        next = static_cast<int16_t>(from + 1);  // no record there: nothing to read
        return;
    }
    next = ready() ? spanEnd(from) : selected;
    const unsigned handledBefore = handled;
    if (ready()) update(from, next);
    if (refusedByHook) {
        // The records the pass never got to are not written either.
        notWrittenCount += static_cast<unsigned>(selected - from) - (handled - handledBefore);
        next = selected;
    }
}

void UpdatePass::setObserver(UpdateObserver* passObserver) {
    observer = passObserver;
    pieceBytes = observer != nullptr ? SpanBytes : PieceBytes;
}

void UpdatePass::setStoredChange(FunctionRef<bool(uint8_t* record)> recordChange) { storedChange = recordChange; }

void UpdatePass::notWritten(int16_t record, NotWrittenReason reason) {
    ++notWrittenCount;
    if (observer != nullptr) observer->notWritten(record, reason);
}

void UpdatePass::notWrittenEntries(int16_t from, int16_t to, NotWrittenReason reason) {
    for (int16_t i = from; i < to; ++i) notWritten(batch.recordAt(i), reason);
}

UpdatePass::Lock UpdatePass::lock(int32_t offset, int32_t length, bool mayWait) {
    bool clockRead = false;
    uint32_t last = 0;
    uint32_t waitedHere = 0;
    for (int tries = 1;; ++tries) {
        if (file.lockBytes(offset, length)) return Lock::Held;
        // Without record locks on this file system the pass goes on as it
        // would without a BBS beside it, as opening without sharing does.
        if (file.lastError() == DosErrorInvalidFunction) return Lock::Unlockable;
        if (file.lastError() != DosErrorLockViolation) return Lock::Failed;
        if (!mayWait) return Lock::Busy;
        if (tries < QuickLockTries) continue;
        if (waited >= LockWaitTicks) return Lock::Busy;
        // Up to one tick at a time, each counted against the pass.
        if (!clockRead) last = biosTickCount();
        clockRead = true;
        const uint32_t now = biosWaitTick(last);
        waited += now - last;
        waitedHere += now - last;
        last = now;
        if (!waitShown && waitedHere >= WaitShownTicks && observer != nullptr) {
            waitShown = true;
            observer->waiting(static_cast<int16_t>(offset / recordBytes), true);
        }
    }
}

void UpdatePass::update(int16_t from, int16_t to) {
    const int32_t first = batch.recordAt(from);
    const int32_t offset = first * recordBytes;
    const int32_t length = (batch.recordAt(static_cast<int16_t>(to - 1)) - first + 1) * recordBytes;
    const bool single = to - from == 1;

    // A span waits only through its records one by one, so that a record
    // held for long costs the others nothing.
    // Without writing nothing is locked: as a listing, the pass only reads.
    const Lock held = writing ? lock(offset, length, single) : Lock::Unlockable;
    if (held == Lock::Busy && !single) {
        for (int16_t i = from; i < to; ++i) update(i, static_cast<int16_t>(i + 1));
        return;
    }
    auto waitOver = [&] {
        if (!waitShown) return;
        waitShown = false;
        observer->waiting(static_cast<int16_t>(first), false);
    };
    if (held == Lock::Busy || held == Lock::Failed) {
        waitOver();
        notWrittenEntries(from, to, held == Lock::Busy ? NotWrittenReason::Locked : NotWrittenReason::LockFailed);
        handled += static_cast<unsigned>(to - from);
        return;
    }

    // Read under the lock, a piece at a time: no image of a record read
    // before the lock is ever written back, and each record is written soon
    // after it was read, which is all a node that takes no lock can be given.
    for (int16_t piece = from; piece < to && !refusedByHook;) {
        const int16_t end = pieceEnd(piece, to);
        updatePiece(piece, end);
        piece = end;
    }
    if (held == Lock::Held) file.unlockBytes(offset, length);
    waitOver();
}

int16_t UpdatePass::pieceEnd(int16_t from, int16_t to) const {
    if (batch.selectsEveryRecord()) {
        const int32_t most = std::max<int32_t>(pieceBytes / recordBytes, 1);
        return static_cast<int16_t>(std::min<int32_t>(from + most, to));
    }
    const int32_t first = batch.recordAt(from);
    int16_t end = static_cast<int16_t>(from + 1);
    while (end < to && (batch.recordAt(end) - first + 1) * recordBytes <= pieceBytes) ++end;
    return end;
}

void UpdatePass::updatePiece(int16_t from, int16_t to) {
    const int32_t first = batch.recordAt(from);
    const int32_t length = (batch.recordAt(static_cast<int16_t>(to - 1)) - first + 1) * recordBytes;
    const int32_t got = file.readAt(first * recordBytes, span, static_cast<uint16_t>(length));
    if (got < 0) {
        // An I/O error is no end of the file: each record gets a read of its
        // own, and the ones that cannot be read count as not written.
        if (to - from > 1) {
            for (int16_t i = from; i < to; ++i) updatePiece(i, static_cast<int16_t>(i + 1));
        } else {
            notWritten(batch.recordAt(from), NotWrittenReason::Unreadable);
            ++handled;
        }
        return;
    }
    // First every change of the piece, each shown to the hook; then, once
    // the hook has them all (a journal writes them out), the writes.
    int16_t changedHere = 0;
    std::memset(marks, 0, static_cast<size_t>(length / recordBytes));
    const auto lastRecord = static_cast<int16_t>(batch.recordAt(static_cast<int16_t>(to - 1)));
    const bool askEach = observer != nullptr && !observer->mayChangeAll(static_cast<int16_t>(first), lastRecord);
    for (int16_t i = from; i < to; ++i) {
        const int32_t r = batch.recordAt(i);
        const int32_t at = (r - first) * recordBytes;
        ++handled;
        if (at + recordBytes > got) {
            // The file holds no whole record for this user.
            ++missingCount;
            notWritten(static_cast<int16_t>(r), NotWrittenReason::Missing);
            continue;
        }
        NotWrittenReason why = NotWrittenReason::Unreadable;
        if (askEach && !observer->mayChange(static_cast<int16_t>(r), why)) {
            notWritten(static_cast<int16_t>(r), why);
            continue;
        }
        current = static_cast<int16_t>(r);
        // The field as read is kept, should a failed write have to be
        // undone; the record changes in the piece itself.
        uint8_t* record = span + at;
        uint8_t* oldField = oldFields + static_cast<size_t>(r - first) * fieldSize;
        copyStoredField(oldField, record + fieldOffset, fieldSize);
        bool altered;
        if (storedChange) {
            altered = storedChange(record);
        } else {
            file.decodeRecord(record);
            altered = change();
            if (altered) file.encodeRecord(record);
        }
        if (!altered) continue;
        ++changedCount;
        if (observer != nullptr && !observer->changed(static_cast<int16_t>(r), record, oldField)) {
            ++notWrittenCount;
            refusedByHook = true;
            break;
        }
        marks[r - first] = 1;
        ++changedHere;
    }
    // The records taken before a refused one still go out, once the
    // observer has them all.
    if (observer != nullptr && !observer->beforeWrites(static_cast<int16_t>(first), lastRecord)) {
        notWrittenCount += static_cast<unsigned>(changedHere);
        refusedByHook = true;
        return;
    }
    if (!writing) return;
    int32_t runStart = -1;  // the changed records waiting to be written together
    int16_t runLength = 0;
    for (int32_t k = 0; k * recordBytes < length; ++k) {
        if (marks[k] == 0) continue;
        const int32_t r = first + k;
        if (runLength > 0 && runStart + runLength == r) {
            ++runLength;
            continue;
        }
        if (runLength > 0) writeRun(first, runStart, runLength);
        runStart = r;
        runLength = 1;
    }
    if (runLength > 0) writeRun(first, runStart, runLength);
}

void UpdatePass::writeRun(int32_t pieceFirst, int32_t firstRecord, int16_t records) {
    const int32_t at = (firstRecord - pieceFirst) * recordBytes;
    const int32_t length = records * recordBytes;
    int32_t put = 0;
    // A short write (a full disk) is followed by one for the rest, which
    // either gets further or says why it cannot.
    while (put < length) {
        const int32_t more =
            file.writeAt(firstRecord * recordBytes + put, span + at + put, static_cast<uint16_t>(length - put));
        if (more <= 0) break;
        put += more;
    }
    if (put == length) {
        writtenCount += static_cast<unsigned>(records);
        if (observer != nullptr) observer->wrote(writtenCount);
        return;
    }
    // Count what the records hold now rather than trust the byte count: each
    // one holds its new image (written), its old one (not written), or, cut
    // by the failed write, part of each, which is put back to the old image
    // when the file lets it.
    for (int16_t k = 0; k < records; ++k) {
        const int32_t offset = at + k * recordBytes;
        const int32_t position = (firstRecord + k) * recordBytes;
        const auto size = static_cast<size_t>(recordBytes);
        const bool read = file.readAt(position, check, static_cast<uint16_t>(recordBytes)) == recordBytes;
        if (read && std::memcmp(check, span + offset, size) == 0) {
            ++writtenCount;
            continue;
        }
        notWritten(static_cast<int16_t>(firstRecord + k), NotWrittenReason::WriteFailed);
        // The change altered the field alone: the old image is the new one
        // with the old field.
        std::memcpy(oldImage, span + offset, size);
        std::memcpy(oldImage + fieldOffset, oldFields + static_cast<size_t>(firstRecord + k - pieceFirst) * fieldSize,
                    fieldSize);
        if (read && std::memcmp(check, oldImage, size) == 0) continue;
        file.writeAt(position, oldImage, static_cast<uint16_t>(recordBytes));
    }
    if (observer != nullptr) observer->wrote(writtenCount);
}

}  // namespace rosterix
