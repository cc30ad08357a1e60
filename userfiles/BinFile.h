// One open DOS file with an optional I/O buffer, a mode word for access,
// sharing and text translation, and an open that is retried while another
// open's sharing mode refuses it.
//
// Failures are results: false, 0 or -1, with the DOS error code in lastError().
// Nothing here prints. The buffer comes from the host's allocator.
#pragma once

#include <cstdint>

namespace rosterix {

// The mode word of BinFile::open.
constexpr uint16_t ModeReadOnly = 0x0000;
constexpr uint16_t ModeWriteOnly = 0x0001;
constexpr uint16_t ModeReadWrite = 0x0002;
constexpr uint16_t ModeAccessMask = 0x0003;
constexpr uint16_t ModeCreate = 0x0004;  // make the file anew, empty
constexpr uint16_t ShareDenyAll = 0x0010;
constexpr uint16_t ShareDenyWrite = 0x0020;
constexpr uint16_t ShareDenyRead = 0x0030;
constexpr uint16_t ShareDenyNone = 0x0040;  // the default: 0 becomes this at open
constexpr uint16_t ShareMask = 0x0070;
constexpr uint16_t ModeAppendWrites = 0x0008;  // each write lands at the end of the file, whole
constexpr uint16_t ModeNoInherit = 0x0080;
constexpr uint16_t ModeText = 0x0100;  // CR LF <-> LF, Ctrl-Z ends the data
constexpr uint16_t ModeCreateIfMissing = 0x0200;
constexpr uint16_t ModeBuffered = 0x0400;  // set by open when the buffer was allocated
constexpr uint16_t ModeAppend = 0x0800;    // position at the end after opening

// How long open goes on retrying while DOS answers "sharing violation".
constexpr uint32_t OpenRetrySeconds = 10;
// The buffer a text file gets when it is opened with buffer size 0.
constexpr uint16_t TextBufferSize = 512;

class BinFile {
public:
    enum State : uint8_t { Idle = 0, Reading = 1, Writing = 2 };

    // A closed object.
    BinFile();
    // Closes the file (writing out buffered bytes) and frees the buffer.
    ~BinFile();
    BinFile(const BinFile&) = delete;
    BinFile& operator=(const BinFile&) = delete;

    bool isOpen() const { return handle > 0; }

    // Opens path with the mode word and a buffer of bufferSize bytes (0: none,
    // except 512 in text mode). Fails, changing nothing, on an open object.
    // While DOS answers 32 (sharing violation: another open's sharing mode
    // refuses this one, or another program's lease is being given back) the
    // open is retried every one to two ticks for 10 seconds of the host's
    // clock, and fails with 32 when they run out; any other error, 5 (access
    // denied) among them, fails at once. A buffer that cannot be allocated
    // leaves the file unbuffered. On failure lastError holds the DOS code.
    bool open(const char* path, uint16_t mode, uint16_t bufferSize);

    // Writes out buffered bytes, closes the handle, frees the buffer and
    // resets the object. Returns false when pending bytes could not be written;
    // the object is closed either way. Does nothing on a closed object.
    bool close();

    // Reads up to count bytes; fewer at the end of the file (atEnd set), 0 on
    // an error or a closed object. Text mode drops CR bytes and ends the data
    // at the first Ctrl-Z.
    uint16_t read(void* destination, uint16_t count);

    // Writes count bytes and returns the number taken; 0 on an error or a
    // closed object. A buffered write reports a DOS error only when it had to
    // write out pending bytes first. A count of 0 cuts (or extends) the file
    // at the current position. Text mode writes CR before each LF.
    uint16_t write(const void* source, uint16_t count);

    // Positions at offset from the start (0), the current position (1) or the
    // end (2). Returns the new position, -1 on failure, 0 on a closed object.
    // While reading, a position inside the buffered data costs no file access.
    int32_t seek(int32_t offset, int origin);

    // The current position; -1 when the operation before failed (lastError
    // set), 0 on a closed object.
    int32_t tell();

    // The file length; the position stays where it was. 0 on a closed object;
    // -1, with lastError set, when the length cannot be learned or the
    // position not put back.
    int32_t size();

    // Writes out pending bytes (or gives back the unread rest of the buffer),
    // moves the file pointer to the current position and returns to Idle.
    // Returns false, with lastError set, when pending bytes were not written
    // or the pointer could not be moved.
    bool flush();

    // Replaces the buffered data by the next bufferSize bytes of the file.
    // Returns true when bytes were read without error; sets atEnd when the
    // file had no more.
    bool fill();

    // Positioned transfers and byte-range locks straight on the handle, for a
    // pass that must see the bytes in the file at that very moment: they
    // neither use nor move the buffer or the file position, so they belong
    // to a file whose buffer holds nothing to write. The transfers give the
    // bytes moved (fewer only at the end of the file, or on a full disk) or
    // -1; the locks give true when they hold (see dosLock: a conflict is 33,
    // a file system without locks 1). A closed object fails with 6.
    int32_t readAt(int32_t offset, void* destination, uint16_t count);
    int32_t writeAt(int32_t offset, const void* source, uint16_t count);
    bool lockBytes(int32_t offset, int32_t length);
    bool unlockBytes(int32_t offset, int32_t length);

    // The next byte (0 to 255), or -1 at the end, on an error or when closed.
    int getc();

    // Writes one byte; false on an error or when closed.
    bool putc(int c);

    // The DOS error code of the last operation, 0 when none.
    uint16_t lastError() const { return errorCode; }
    // Why the last operation failed, in words ("Is a directory", "the disk
    // is full"): the system's own where it gave them, else the DOS code's;
    // "" when it did not fail.
    const char* lastReason() const { return reason; }
    // Set when a read met the end of the file (in text mode: its Ctrl-Z).
    bool atEnd() const { return endReached != 0; }
    // The mode word as opened: the sharing mode filled in, ModeBuffered set
    // when the buffer was allocated.
    uint16_t modeWord() const { return mode; }
    // The DOS handle, -1 when closed; and whether an I/O buffer is held.
    int16_t dosHandle() const { return handle; }
    bool hasBuffer() const { return buffer != nullptr; }

private:
    int16_t handle;        // DOS handle; -1 when closed
    uint8_t* buffer;       // the I/O buffer, owned; null when there is none
    uint8_t* cursor;       // next byte to take, or next free byte to fill
    uint16_t bufferSize;   // size of the buffer in bytes
    uint16_t bufferFill;   // bytes read from the file (Reading) or waiting to be written (Writing)
    int32_t bufferPos;     // file offset of the first byte of the buffer
    uint16_t mode;         // the mode word as opened
    uint8_t state;         // Idle, Reading or Writing
    uint8_t endReached;    // set when a read met the end of the file
    uint16_t errorCode;    // DOS error code of the operation, 0 when none
    char reason[96] = {};  // lastReason()

    void reset();
    bool buffered() const { return (mode & ModeBuffered) != 0; }
    bool textMode() const { return (mode & ModeText) != 0; }
    void clearStatus();
    void noteError(uint16_t code);
    int16_t openRetried(const char* path);
    // The logical position, whatever lastError holds.
    int32_t position();
    int getcUnbuffered();
    bool putRaw(uint8_t c);
};

}  // namespace rosterix
