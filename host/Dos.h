// The DOS file primitives beneath the user files: open, create, close, read,
// write and move the file pointer, each recording its outcome in dosError.
//
// Paths use "\" or "/" between names. Each name is taken as written when it
// exists; only a name that does not is looked for in another letter case, as
// on the host's file system. Handles are 16-bit and always above 0; -1 stands
// for a failed open.
#pragma once

#include <cstdint>

namespace rosterix {

// The outcome of the last primitive: 0 on success, else a DOS error code.
// dosClose leaves it alone.
extern uint16_t dosError;

// Why the last primitive that failed did, as a phrase for a message ("Permission
// denied", "it is not a regular file"): the system's own words where it gave
// them, else the DOS error code's.
const char* dosErrorReason();

// The words of a DOS error code, which dosErrorReason gives where the
// system gave none of its own.
const char* dosCodeReason(uint16_t code);

// DOS error codes the primitives give.
constexpr uint16_t DosErrorNone = 0;
constexpr uint16_t DosErrorInvalidFunction = 1;  // bad origin or position, bad argument
constexpr uint16_t DosErrorFileNotFound = 2;
constexpr uint16_t DosErrorPathNotFound = 3;  // a directory of the path is missing
constexpr uint16_t DosErrorTooManyOpenFiles = 4;
constexpr uint16_t DosErrorAccessDenied = 5;       // permissions, a read-only file system, no regular file
constexpr uint16_t DosErrorSharingViolation = 32;  // another open's sharing mode refuses this one
constexpr uint16_t DosErrorInvalidHandle = 6;
constexpr uint16_t DosErrorInsufficientMemory = 8;
constexpr uint16_t DosErrorInvalidAccessCode = 12;  // access 3, or an unknown sharing mode
constexpr uint16_t DosErrorGeneralFailure = 31;     // an I/O error, or anything without a closer code
constexpr uint16_t DosErrorLockViolation = 33;      // another open holds some of the bytes locked
constexpr uint16_t DosErrorDiskFull = 39;           // no space left for a write
constexpr uint16_t DosErrorFileExists = 80;

// The open mode byte (the low byte of a BinFile mode word).
constexpr uint16_t DosAccessRead = 0x00;
constexpr uint16_t DosAccessWrite = 0x01;
constexpr uint16_t DosAccessReadWrite = 0x02;
constexpr uint16_t DosAccessMask = 0x03;
constexpr uint16_t DosShareCompatibility = 0x00;  // treated as deny none
constexpr uint16_t DosShareDenyAll = 0x10;
constexpr uint16_t DosShareDenyWrite = 0x20;
constexpr uint16_t DosShareDenyRead = 0x30;
constexpr uint16_t DosShareDenyNone = 0x40;
constexpr uint16_t DosShareMask = 0x70;
constexpr uint16_t DosAppendWrites = 0x08;  // every write goes to the end of the file, as one piece
constexpr uint16_t DosNoInherit = 0x80;     // the handle is not passed to child programs
constexpr uint16_t DosOpenMask = 0x00FB;    // the bits dosOpen looks at

// Seek origins.
constexpr int DosSeekStart = 0;
constexpr int DosSeekCurrent = 1;
constexpr int DosSeekEnd = 2;

// Opens an existing file. Only mode & DosOpenMask counts: access, sharing,
// append and no-inherit. With DosAppendWrites each write lands at the end of
// the file whole, whatever others append at the same time (for journals that
// several runs share); it needs write access. The sharing mode is enforced
// against every other open of the same file through this layer, in this
// process or another, as DOS does it: an open fails with 32 when its access
// is denied by an existing open, or when its deny mode denies the access of
// an existing open. A lease that another program holds on the file (a file
// server's oplock or delegation) and that the open would break gives 32 as
// well, at once, until the holder has given it back. Those are the refusals
// that go away with waiting. The locks other programs take on the file, a
// whole-file lock as much as a record lock, refuse no open. Returns the
// handle, or -1 with dosError set (2 missing file, 3 missing directory, 5
// access denied, 12 bad mode, 32 sharing violation, ...).
int16_t dosOpen(const char* path, uint16_t mode);

// Creates a file, or cuts an existing one (in whatever letter case it exists)
// to length 0, and opens it for reading and writing, deny none. Cutting a file
// that some other open of this layer holds, or that another program holds a
// lease on, fails with 32, leaving it untouched.
// Returns the handle, or -1 with dosError set.
int16_t dosCreate(const char* path);

// Creates a file that does not exist yet (in any letter case) and opens it
// for reading and writing, deny none; fails with 80 when it exists, leaving
// it alone. Returns the handle, or -1 with dosError set.
int16_t dosCreateNew(const char* path);

// Closes a handle of this layer; any other value is ignored. dosError stays.
void dosClose(int16_t handle);

// Reads up to count bytes at the file pointer; fewer only at the end of the
// file. Returns the number read, or -1 (5 on a write-only handle, 6 on a bad
// handle).
int32_t dosRead(int16_t handle, void* buffer, uint16_t count);

// Writes count bytes at the file pointer; fewer than count, with dosError 0,
// when the disk filled up part way. A count of 0 makes the file pointer the
// end of the file (cutting or extending it). Returns the number written, or
// -1 (5 on a read-only handle, 39 when nothing fitted on the disk).
int32_t dosWrite(int16_t handle, const void* buffer, uint16_t count);

// Moves the file pointer to offset from the start (0), the current position
// (1) or the end (2). Returns the new position, or -1 (1 for a bad origin or
// a position before the start of the file).
int32_t dosSeek(int16_t handle, int32_t offset, int origin);

// Reads or writes up to count bytes at offset, leaving the file pointer where
// it was; otherwise as dosRead and dosWrite (a count of 0 does nothing here).
int32_t dosReadAt(int16_t handle, int32_t offset, void* buffer, uint16_t count);
int32_t dosWriteAt(int16_t handle, int32_t offset, const void* buffer, uint16_t count);

// Locks length bytes from offset for this handle alone, as DOS's record lock
// does, or unlocks them again. The lock is a record lock of the file system,
// so the BBS and its other nodes see it, whatever locks they take, and it
// keeps theirs out; it never waits. A conflict fails with 33. A file system
// without record locks fails with 1, as DOS does without file sharing
// loaded. The handle needs write access; the bytes need not exist yet.
// Closing the handle drops its locks.
bool dosLock(int16_t handle, int32_t offset, int32_t length);
bool dosUnlock(int16_t handle, int32_t offset, int32_t length);

}  // namespace rosterix
