// The buffered DOS file: a retried open, reads and writes through one buffer
// that holds either data read ahead or bytes waiting to be written, and the
// text translation.
#include "userfiles/BinFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/Bios.h"
#include "host/Dos.h"
#include "host/HostServices.h"

namespace rosterix {

namespace {

constexpr uint8_t CarriageReturn = '\r';
constexpr uint8_t LineFeed = '\n';
constexpr uint8_t EndOfText = 26;  // Ctrl-Z

// Waits until the tick count changes and then once more: one to two ticks.
void pauseBetweenTries() { biosWaitTick(biosWaitTick(biosTickCount())); }

}  // namespace

BinFile::BinFile() { reset(); }

BinFile::~BinFile() { close(); }

void BinFile::reset() {
    handle = -1;
    buffer = nullptr;
    cursor = nullptr;
    bufferSize = 0;
    bufferFill = 0;
    bufferPos = 0;
    mode = 0;
    state = Idle;
    endReached = 0;
    noteError(0);
}

void BinFile::noteError(uint16_t code) {
    errorCode = code;
    // Kept now: the next primitive's outcome replaces the system's words.
    const char* why = code == 0 ? "" : code == dosError ? dosErrorReason() : dosCodeReason(code);
    size_t n = 0;
    for (; why[n] != '\0' && n + 1 < sizeof reason; ++n) reason[n] = why[n];
    reason[n] = '\0';
}

void BinFile::clearStatus() {
    endReached = 0;
    noteError(0);
}

int16_t BinFile::openRetried(const char* path) {
    uint32_t start = HostCurrentTime();
    int16_t opened = -1;
    for (;;) {
        uint32_t now = HostCurrentTime();
        // A clock set back starts the ten seconds afresh instead of
        // stretching them until it catches up with the old start.
        if (now < start) start = now;
        if (now - start >= OpenRetrySeconds) break;
        opened = dosOpen(path, mode);
        // Only another open's sharing mode, or another program's lease
        // being given back, goes away with waiting; a refusal for
        // permissions, a read-only file system or something that is no
        // regular file would be refused the same way for ten seconds.
        if (opened > 0 || dosError != DosErrorSharingViolation) break;
        pauseBetweenTries();
    }
    return opened;
}

bool BinFile::open(const char* path, uint16_t newMode, uint16_t newBufferSize) {
    if (isOpen()) return false;
    reset();
    // The buffered bit says a buffer exists; only the allocation below sets it.
    mode = newMode & static_cast<uint16_t>(~ModeBuffered);
    if ((mode & ShareMask) == 0) mode |= ShareDenyNone;

    bool createdAlready = false;
    if (mode & ModeCreate) {
        if ((mode & ModeAccessMask) <= ModeWriteOnly) {
            handle = dosCreate(path);
            mode = static_cast<uint16_t>((mode & 0xFF00) | ModeWriteOnly);
            createdAlready = true;
        } else {
            mode = static_cast<uint16_t>((mode | ModeCreateIfMissing) & ~ModeCreate);
        }
    }
    if (!createdAlready) handle = openRetried(path);

    // Only a file that is not there is created: one that exists but was
    // refused (a bad mode, say) must not be cut to length 0 by the create.
    // Created as a new file, so that one another program makes in the
    // meantime is opened rather than cut.
    if (handle < 0 && (mode & ModeCreateIfMissing) && dosError == DosErrorFileNotFound) {
        int16_t created = dosCreateNew(path);
        if (created < 0 && dosError != DosErrorFileExists) {
            noteError(dosError);
            handle = -1;
            return false;
        }
        if (created > 0) dosClose(created);
        handle = dosOpen(path, mode);
    }
    if (handle < 0) {
        noteError(dosError);
        handle = -1;
        return false;
    }

    uint16_t wanted = newBufferSize;
    if (textMode() && wanted == 0) wanted = TextBufferSize;
    if (wanted != 0) {
        buffer = static_cast<uint8_t*>(HostAllocate(wanted));
        if (buffer != nullptr) {
            cursor = buffer;
            bufferSize = wanted;
            mode |= ModeBuffered;
        }
    }
    if (mode & ModeAppend) seek(size(), DosSeekStart);
    return errorCode == 0;
}

bool BinFile::close() {
    if (!isOpen()) return true;
    bool written = true;
    if (buffered()) {
        written = flush();
        HostFree(buffer);
    }
    dosClose(handle);
    reset();
    return written;
}

bool BinFile::flush() {
    if (!isOpen()) return true;
    if (!buffered()) {
        // The file pointer is the position already; this only checks the handle.
        state = Idle;
        dosSeek(handle, 0, DosSeekCurrent);
        noteError(dosError);
        return errorCode == 0;
    }
    uint16_t writeError = 0;
    int32_t advance;
    if (state == Writing) {
        dosSeek(handle, bufferPos, DosSeekStart);
        if (dosError != 0) {
            writeError = dosError;
        } else {
            int32_t written = dosWrite(handle, buffer, bufferFill);
            // A short count is DOS's way of saying the disk is full.
            if (written < 0)
                writeError = dosError;
            else if (written < bufferFill)
                writeError = DosErrorDiskFull;
        }
        advance = bufferFill;
    } else {
        advance = static_cast<int32_t>(cursor - buffer);
    }
    bufferPos += advance;
    dosSeek(handle, bufferPos, DosSeekStart);
    state = Idle;
    cursor = buffer;
    bufferFill = 0;
    // Pending bytes that did not reach the file must not pass for written.
    noteError(writeError != 0 ? writeError : dosError);
    return errorCode == 0;
}

bool BinFile::fill() {
    if (!isOpen() || !buffered()) return false;
    bufferPos += bufferFill;
    int32_t got = dosRead(handle, buffer, bufferSize);
    noteError(dosError);
    bufferFill = got > 0 ? static_cast<uint16_t>(got) : 0;
    if (errorCode == 0 && got == 0) endReached = 1;
    cursor = buffer;
    return errorCode == 0 && got > 0;
}

uint16_t BinFile::read(void* destination, uint16_t count) {
    if (!isOpen()) return 0;
    clearStatus();
    auto* out = static_cast<uint8_t*>(destination);
    if (textMode()) {
        uint16_t stored = 0;
        while (stored < count) {
            int c = getc();
            if (c < 0) break;
            out[stored++] = static_cast<uint8_t>(c);
        }
        return stored;
    }
    if (state == Writing && !flush()) return 0;
    state = Reading;

    if (!buffered()) {
        int32_t got = dosRead(handle, destination, count);
        noteError(dosError);
        if (errorCode != 0) return 0;
        if (got < count) endReached = 1;
        return static_cast<uint16_t>(got);
    }

    if (bufferFill == 0 && !fill()) return 0;
    uint16_t copied = 0;
    while (copied < count) {
        auto available = static_cast<uint16_t>(buffer + bufferFill - cursor);
        if (available == 0) {
            if (!fill()) return copied;
            continue;
        }
        uint16_t piece = std::min<uint16_t>(available, static_cast<uint16_t>(count - copied));
        std::memcpy(out + copied, cursor, piece);
        cursor += piece;
        copied = static_cast<uint16_t>(copied + piece);
    }
    return copied;
}

int BinFile::getcUnbuffered() {
    for (;;) {
        uint8_t c;
        int32_t got = dosRead(handle, &c, 1);
        noteError(dosError);
        if (got != 1) {
            if (errorCode == 0) endReached = 1;
            return -1;
        }
        if (textMode()) {
            if (c == CarriageReturn) continue;
            if (c == EndOfText) {
                dosSeek(handle, -1, DosSeekCurrent);  // the end stays the end
                endReached = 1;
                return -1;
            }
        }
        return c;
    }
}

int BinFile::getc() {
    if (!isOpen()) return -1;
    clearStatus();
    if (state == Writing && !flush()) return -1;
    if (!buffered()) {
        state = Reading;
        return getcUnbuffered();
    }
    for (;;) {
        if (bufferFill == 0 || cursor >= buffer + bufferFill) {
            if (!fill()) return -1;
        }
        state = Reading;
        uint8_t c = *cursor;
        if (textMode() && c == EndOfText) {
            // The cursor stays on the Ctrl-Z, so every later read ends here too.
            endReached = 1;
            return -1;
        }
        ++cursor;
        if (textMode() && c == CarriageReturn) continue;
        return c;
    }
}

uint16_t BinFile::write(const void* source, uint16_t count) {
    if (!isOpen()) return 0;
    clearStatus();
    const auto* in = static_cast<const uint8_t*>(source);
    if (textMode()) {
        uint16_t written = 0;
        while (written < count && putc(in[written])) ++written;
        return written;
    }
    if (state == Reading && !flush()) return 0;

    if (count == 0) {
        if (flush()) {
            dosWrite(handle, source, 0);
            noteError(dosError);
            if (errorCode == 0) seek(tell(), DosSeekStart);
        }
        state = Idle;
        return 0;
    }

    if (!buffered()) {
        int32_t written = dosWrite(handle, source, count);
        state = Writing;
        noteError(dosError);
        return errorCode != 0 ? 0 : static_cast<uint16_t>(written);
    }

    if (count > bufferSize) {
        if (!flush()) return 0;
        int32_t written = dosWrite(handle, source, count);
        noteError(dosError);
        if (errorCode != 0) return 0;
        seek(bufferPos + written, DosSeekStart);
        return static_cast<uint16_t>(written);
    }

    if (bufferSize - count < bufferFill && !flush()) return 0;
    state = Writing;
    std::memcpy(cursor, in, count);
    cursor += count;
    bufferFill = static_cast<uint16_t>(bufferFill + count);
    return count;
}

bool BinFile::putRaw(uint8_t c) {
    if (!buffered()) {
        int32_t written = dosWrite(handle, &c, 1);
        noteError(dosError);
        if (written == 0 && errorCode == 0) noteError(DosErrorDiskFull);
        return written == 1;
    }
    if (bufferFill == bufferSize && !flush()) return false;
    state = Writing;
    *cursor++ = c;
    ++bufferFill;
    return true;
}

bool BinFile::putc(int c) {
    if (!isOpen()) return false;
    clearStatus();
    if (state == Reading && !flush()) return false;
    state = Writing;
    if (textMode() && c == LineFeed && !putRaw(CarriageReturn)) return false;
    return putRaw(static_cast<uint8_t>(c));
}

int32_t BinFile::seek(int32_t offset, int origin) {
    if (!isOpen()) return 0;
    clearStatus();
    if (buffered() && state == Reading) {
        if (origin == DosSeekCurrent) {
            int64_t target = int64_t{offset} + position();
            if (target < INT32_MIN || target > INT32_MAX) {
                noteError(DosErrorInvalidFunction);
                return -1;
            }
            offset = static_cast<int32_t>(target);
            origin = DosSeekStart;
        }
        if (origin == DosSeekStart && offset >= bufferPos && int64_t{offset} < int64_t{bufferPos} + bufferFill) {
            cursor = buffer + (offset - bufferPos);
            return offset;
        }
    }
    if (!buffered()) {
        state = Idle;
        int32_t moved = dosSeek(handle, offset, origin);
        noteError(dosError);
        return errorCode != 0 ? -1 : moved;
    }
    if (!flush()) return -1;
    int32_t moved = dosSeek(handle, offset, origin);
    noteError(dosError);
    // On failure the file pointer stayed where flush put it, at bufferPos.
    if (errorCode != 0) return -1;
    bufferPos = moved;
    return moved;
}

int32_t BinFile::position() {
    if (buffered()) return bufferPos + static_cast<int32_t>(cursor - buffer);
    return dosSeek(handle, 0, DosSeekCurrent);
}

int32_t BinFile::tell() {
    if (!isOpen()) return 0;
    if (errorCode != 0) return -1;
    return position();
}

int32_t BinFile::readAt(int32_t offset, void* destination, uint16_t count) {
    if (!isOpen()) {
        noteError(DosErrorInvalidHandle);
        return -1;
    }
    int32_t got = dosReadAt(handle, offset, destination, count);
    noteError(dosError);
    return got;
}

int32_t BinFile::writeAt(int32_t offset, const void* source, uint16_t count) {
    if (!isOpen()) {
        noteError(DosErrorInvalidHandle);
        return -1;
    }
    int32_t put = dosWriteAt(handle, offset, source, count);
    noteError(dosError);
    return put;
}

bool BinFile::lockBytes(int32_t offset, int32_t length) {
    if (!isOpen()) {
        noteError(DosErrorInvalidHandle);
        return false;
    }
    bool held = dosLock(handle, offset, length);
    noteError(dosError);
    return held;
}

bool BinFile::unlockBytes(int32_t offset, int32_t length) {
    if (!isOpen()) {
        noteError(DosErrorInvalidHandle);
        return false;
    }
    bool released = dosUnlock(handle, offset, length);
    noteError(dosError);
    return released;
}

int32_t BinFile::size() {
    if (!isOpen()) return 0;
    // The position as it is, even when the operation before failed: a size
    // asked then must not move the file to its end.
    int32_t here = position();
    int32_t length = seek(0, DosSeekEnd);
    if (length < 0) return -1;
    // A position that could not be put back is no length to go on with: the
    // next read would start at the end.
    if (seek(here, DosSeekStart) != here) return -1;
    return length;
}

}  // namespace rosterix
