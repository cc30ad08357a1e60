// The DOS file primitives on POSIX: case-blind path resolution with both
// separators, the files of the held user-file directory reached through its
// descriptor, DOS sharing modes through open file description locks, 16-bit
// handles, and errno turned into DOS error codes in one place.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/Dos.h"
#include "platform/dos/DosHooks.h"
#include "platform/dos/NativePath.h"

namespace rosterix {

uint16_t dosError = DosErrorNone;

namespace {
int reasonErrnoOf();
const char* reasonTextOf();
}  // namespace

const char* dosErrorReason() {
    if (const char* why = reasonTextOf()) return why;
    if (const int error = reasonErrnoOf(); error != 0) return std::strerror(error);
    return dosCodeReason(dosError);
}

const char* dosCodeReason(uint16_t code) {
    switch (code) {
        case DosErrorNone: return "no error";
        case DosErrorFileNotFound: return "it does not exist";
        case DosErrorPathNotFound: return "a directory of its path does not exist";
        case DosErrorTooManyOpenFiles: return "too many files are open";
        case DosErrorAccessDenied: return "access is denied";
        case DosErrorSharingViolation: return "another program has it open and refuses to share it";
        case DosErrorLockViolation: return "another program holds it locked";
        case DosErrorDiskFull: return "the disk is full";
        case DosErrorInsufficientMemory: return "there is not enough memory";
        default: return "an input/output error";
    }
}

namespace {

static_assert(sizeof(off_t) == 8, "the sharing lock bytes lie beyond 2^62");

uint16_t dosCodeFor(int error) {
    switch (error) {
        case 0: return DosErrorNone;
        case ENOENT: return DosErrorFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return DosErrorPathNotFound;
        case EMFILE:
        case ENFILE: return DosErrorTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
        case EBUSY: return DosErrorAccessDenied;
        case EBADF: return DosErrorInvalidHandle;
        case ENOMEM: return DosErrorInsufficientMemory;
        case EINVAL:
        case ESPIPE:
        case EOVERFLOW: return DosErrorInvalidFunction;
        case ENOSPC:
        case EFBIG:
        case EDQUOT: return DosErrorDiskFull;
        case EEXIST: return DosErrorFileExists;
        default: return DosErrorGeneralFailure;
    }
}

// Every fcntl of this layer goes through here, for the test hooks to count.
template <typename... Args>
int control(int fd, int command, Args... args) {
    countFcntl();
    return fcntl(fd, command, args...);
}

// The opens ask for O_NONBLOCK, so one that would break another program's
// lease on the file (a file server's oplock or delegation) fails at once
// instead of waiting for the lease to be given back. That conflict ends with
// waiting, as another open's sharing mode does, and is reported as one.
uint16_t openErrorCode(int error) {
    switch (error) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return DosErrorSharingViolation;
        default: return dosCodeFor(error);
    }
}

// Why the last primitive failed, in the system's words where it gave an
// errno (0 where not).
int reasonErrno = 0;
const char* reasonText = nullptr;
int reasonErrnoOf() { return reasonErrno; }
const char* reasonTextOf() { return reasonText; }

template <typename T>
T failWith(uint16_t code, T result, int error = 0, const char* why = nullptr) {
    // A directory is "not a regular file" however it was opened: read-only
    // the open succeeds and the check after it refuses it.
    if (error == EISDIR && why == nullptr) {
        error = 0;
        why = "it is not a regular file";
    }
    dosError = code;
    reasonErrno = error;
    reasonText = why;
    return result;
}

// The handles this layer gave out, with the access their open asked for, so
// that a transfer checks it without asking the system. A write-only DOS
// handle is a read-write descriptor underneath, because a shared lock needs
// read access; reads on it are refused here, and a file that may be written
// but not read cannot be opened write-only.
constexpr int MaxHandle = 32767;
constexpr uint8_t HandleOpen = 1;
constexpr uint8_t HandleWriteOnly = 2;
constexpr uint8_t HandleReadOnly = 4;
uint8_t handleFlags[MaxHandle + 1];

bool known(int16_t handle) { return handle > 0 && handleFlags[handle] != 0; }

// --- Paths -----------------------------------------------------------------

bool sameIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// The user-file directory the host holds for the run (see NativePath.h), and
// the string it gave the module for it: the module builds its paths from
// that string, so a path that begins with it names a file of the held
// directory and is looked up from the descriptor, never by name again.
int heldDirectory = -1;
std::string heldName;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// What of path lies below the held directory ("" for the directory itself),
// or null when path is not under it. An empty name stands for the current
// directory, which every relative path is under.
const char* belowHeld(const char* path) {
    if (heldDirectory < 0) return nullptr;
    if (heldName.empty()) return *path != '\0' && !isSeparator(*path) ? path : nullptr;
    if (std::strncmp(path, heldName.c_str(), heldName.size()) != 0) return nullptr;
    const char* rest = path + heldName.size();
    if (isSeparator(heldName.back()) || *rest == '\0' || isSeparator(*rest)) return rest;
    return nullptr;
}

// A path as the system calls take it: name relative to base, a directory
// descriptor or AT_FDCWD.
struct Resolved {
    int base = AT_FDCWD;
    std::string path;
    uint16_t error = DosErrorNone;  // DosErrorPathNotFound when a directory is missing

    const char* name() const;
};

// The held directory itself is "." below its descriptor; an empty path by
// name stays empty, which no call finds.
const char* nameBelow(int base, const std::string& path) {
    return base != AT_FDCWD && path.empty() ? "." : path.c_str();
}

const char* Resolved::name() const { return nameBelow(base, path); }

bool exists(int base, const std::string& path) {
    struct stat st;
    return fstatat(base, nameBelow(base, path), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The entry of dir (below base) that equals name but for letter case; the
// first in byte order when several do, so that the choice does not depend on
// the listing. The listing opens dir afresh rather than duplicating a held
// descriptor, whose file offset a duplicate would share, and works below one
// opened only for searching.
std::string findIgnoringCase(int base, const std::string& dir, const std::string& name) {
    const int fd = openat(base, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1) return {};
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return {};
    }
    std::string found;
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (!sameIgnoringCase(entry->d_name, name.c_str())) continue;
        if (found.empty() || std::strcmp(entry->d_name, found.c_str()) < 0) found = entry->d_name;
    }
    closedir(listing);
    return found;
}

std::string joined(const std::string& head, const std::string& name) {
    if (head.empty()) return name;
    if (head.back() == '/') return head + name;
    return head + "/" + name;
}

// Turns a DOS path into the native path of what exists, component by
// component: the exact name when it exists, else the one that differs only in
// letter case. A missing last component stays as given, for dosCreate. A path
// under the held directory resolves below its descriptor (unless byName).
Resolved resolve(const char* dosPath, bool byName = false) {
    Resolved result;
    const char* below = byName ? nullptr : belowHeld(dosPath);
    std::string text = below != nullptr ? below : dosPath;
    std::replace(text.begin(), text.end(), '\\', '/');
    std::vector<std::string> names;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (below != nullptr) {
        result.base = heldDirectory;
    } else if (!text.empty() && text.front() == '/') {
        result.path = "/";
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        std::string exact = joined(result.path, name);
        if (name == "." || name == ".." || exists(result.base, exact)) {
            result.path = exact;
            continue;
        }
        std::string match = findIgnoringCase(result.base, result.path.empty() ? "." : result.path, name);
        if (!match.empty()) {
            result.path = joined(result.path, match);
        } else if (i + 1 < names.size()) {
            result.error = DosErrorPathNotFound;
            return result;
        } else {
            result.path = exact;
        }
    }
    // "Dir\" names the directory itself, which open then refuses.
    if (!names.empty() && text.back() == '/') result.path += "/";
    return result;
}

}  // namespace

std::string nativePath(const std::string& dosPath) {
    Resolved resolved = resolve(dosPath.c_str(), true);
    if (resolved.error != DosErrorNone || !exists(AT_FDCWD, resolved.path)) return dosPath;
    // "Dir/" and "Dir" are one directory.
    while (resolved.path.size() > 1 && resolved.path.back() == '/') resolved.path.pop_back();
    return resolved.path;
}

bool holdUserDirectory(const std::string& directory) {
    releaseUserDirectory();
    const Resolved found = resolve(directory.c_str(), true);
    if (found.error != DosErrorNone) return false;
    const char* where = found.path.empty() ? "." : found.path.c_str();
    int fd;
    while ((fd = ::open(where, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) == -1 && errno == EINTR) {}
    // A directory that may be searched but not listed is held all the same;
    // its names are then taken as written, as they were when it could not be
    // listed by name.
    if (fd == -1 && errno == EACCES) fd = ::open(where, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1) return false;
    heldDirectory = fd;
    heldName = directory;
    return true;
}

void releaseUserDirectory() {
    if (heldDirectory >= 0) ::close(heldDirectory);
    heldDirectory = -1;
    heldName.clear();
}

int heldUserDirectory() { return heldDirectory; }

namespace {

// --- Sharing ---------------------------------------------------------------
//
// Each open holds a shared lock on the bytes that stand for what it does and
// what it denies; a new open is refused when another open description holds a
// byte that conflicts with its own. Shared locks never conflict with one
// another, so the locks only mark presence and F_OFD_GETLK (which ignores the
// asker's own locks) finds the conflicts. Marking comes before looking, so of
// two opens racing each other at least one sees the other.

constexpr off_t SharingBase = off_t{1} << 62;
enum SharingByte : int { ReadingByte, WritingByte, DenyingReadByte, DenyingWriteByte };
constexpr off_t SharingBytes = 4;

struct Sharing {
    bool reads;
    bool writes;
    bool deniesRead;
    bool deniesWrite;
};

flock byteRange(short type, SharingByte byte) {
    flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = SharingBase + byte;
    range.l_len = 1;
    return range;
}

// A file system without locks cannot enforce sharing, nor can a mark go
// beneath another program's exclusive lock on the whole file; the open then
// goes on unenforced rather than failing every time.
void mark(int fd, SharingByte byte) {
    flock range = byteRange(F_RDLCK, byte);
    while (control(fd, F_OFD_SETLK, &range) == -1 && errno == EINTR) {}
}

// Only a lock within the sharing bytes is a mark. Another program's lock on
// the whole file (from offset 0 to the end, as lockf takes it) covers them
// too and conflicts with the probe, but it is no open of this layer and
// denies nothing. The marks of one open description on neighbouring bytes
// merge into one lock, so a mark may span several of the bytes. F_OFD_GETLK
// tells of one conflicting lock only: while it finds such a wide lock, the
// marks behind it go unseen and the open goes on, as without locks.
bool heldElsewhere(int fd, SharingByte byte) {
    flock range = byteRange(F_WRLCK, byte);
    int r;
    while ((r = control(fd, F_OFD_GETLK, &range)) == -1 && errno == EINTR) {}
    if (r != 0 || range.l_type == F_UNLCK) return false;
    return range.l_start >= SharingBase && range.l_len > 0 && range.l_start + range.l_len <= SharingBase + SharingBytes;
}

bool claimSharing(int fd, Sharing s) {
    if (s.reads) mark(fd, ReadingByte);
    if (s.writes) mark(fd, WritingByte);
    if (s.deniesRead) mark(fd, DenyingReadByte);
    if (s.deniesWrite) mark(fd, DenyingWriteByte);
    if (s.reads && heldElsewhere(fd, DenyingReadByte)) return false;
    if (s.writes && heldElsewhere(fd, DenyingWriteByte)) return false;
    if (s.deniesRead && heldElsewhere(fd, ReadingByte)) return false;
    if (s.deniesWrite && heldElsewhere(fd, WritingByte)) return false;
    return true;
}

bool openedElsewhere(int fd) {
    return heldElsewhere(fd, ReadingByte) || heldElsewhere(fd, WritingByte) || heldElsewhere(fd, DenyingReadByte) ||
           heldElsewhere(fd, DenyingWriteByte);
}

// --- Descriptors -----------------------------------------------------------

int openNative(const Resolved& target, int flags) {
    int fd;
    while ((fd = ::openat(target.base, target.name(), flags, 0666)) == -1 && errno == EINTR) {}
    return fd;
}

// Handle 0 would read as "not open", so a descriptor 0 moves up. Returns the
// handle, or -1 with dosError set and the descriptor closed.
int16_t toHandle(int fd, bool noInherit) {
    if (fd == 0) {
        int moved = control(fd, noInherit ? F_DUPFD_CLOEXEC : F_DUPFD, 1);
        int error = errno;
        ::close(fd);
        if (moved == -1) return failWith<int16_t>(dosCodeFor(error), -1, error);
        fd = moved;
    }
    if (fd > MaxHandle) {
        ::close(fd);
        return failWith<int16_t>(DosErrorTooManyOpenFiles, -1);
    }
    return static_cast<int16_t>(fd);
}

void closeNative(int fd) { ::close(fd); }  // never retried: Linux frees fd even on EINTR

// Only regular files are user files: a directory, a FIFO or a device in the
// file's place is refused as DOS refuses a directory, and the handle closed.
// The opens ask for O_NONBLOCK only so that a FIFO cannot stop them; a
// regular file gets it taken off again.
bool isRegularFile(int16_t handle) {
    struct stat st;
    if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeNative(handle);
        return false;
    }
    control(handle, F_SETFL, control(handle, F_GETFL) & ~O_NONBLOCK);
    return true;
}

}  // namespace

int16_t dosOpen(const char* path, uint16_t mode) {
    if (const DosFault* fault = dosFaultPoint(DosCall::Open))
        return failWith<int16_t>(openErrorCode(fault->error), -1, fault->error);
    mode &= DosOpenMask;
    uint16_t access = mode & DosAccessMask;
    uint16_t share = mode & DosShareMask;
    if (access == DosAccessMask || share > DosShareDenyNone) return failWith<int16_t>(DosErrorInvalidAccessCode, -1);
    if (path == nullptr) return failWith<int16_t>(DosErrorPathNotFound, -1);
    Resolved target = resolve(path);
    if (target.error != DosErrorNone) return failWith<int16_t>(target.error, -1);

    bool noInherit = (mode & DosNoInherit) != 0;
    bool append = (mode & DosAppendWrites) != 0;
    if (append && access == DosAccessRead) return failWith<int16_t>(DosErrorInvalidAccessCode, -1);
    int flags = (access == DosAccessRead ? O_RDONLY : O_RDWR) | (noInherit ? O_CLOEXEC : 0) | O_NONBLOCK |
                (append ? O_APPEND : 0);
    int fd = openNative(target, flags);
    if (fd == -1) return failWith<int16_t>(openErrorCode(errno), -1, errno);
    int16_t handle = toHandle(fd, noInherit);
    if (handle < 0) return -1;

    if (!isRegularFile(handle)) return failWith<int16_t>(DosErrorAccessDenied, -1, 0, "it is not a regular file");
    Sharing sharing{access != DosAccessWrite, access != DosAccessRead,
                    share == DosShareDenyAll || share == DosShareDenyRead,
                    share == DosShareDenyAll || share == DosShareDenyWrite};
    if (!claimSharing(handle, sharing)) {
        closeNative(handle);
        return failWith<int16_t>(DosErrorSharingViolation, -1);
    }
    handleFlags[handle] =
        HandleOpen | (access == DosAccessWrite ? HandleWriteOnly : 0) | (access == DosAccessRead ? HandleReadOnly : 0);
    dosError = DosErrorNone;
    return handle;
}

int16_t dosCreate(const char* path) {
    if (const DosFault* fault = dosFaultPoint(DosCall::Create))
        return failWith<int16_t>(openErrorCode(fault->error), -1, fault->error);
    if (path == nullptr) return failWith<int16_t>(DosErrorPathNotFound, -1);
    Resolved target = resolve(path);
    if (target.error != DosErrorNone) return failWith<int16_t>(target.error, -1);

    // Cut only after the sharing check, so that a file someone else holds
    // keeps its bytes.
    int fd = openNative(target, O_RDWR | O_CREAT | O_NONBLOCK);
    if (fd == -1) return failWith<int16_t>(openErrorCode(errno), -1, errno);
    int16_t handle = toHandle(fd, false);
    if (handle < 0) return -1;
    if (!isRegularFile(handle)) return failWith<int16_t>(DosErrorAccessDenied, -1, 0, "it is not a regular file");
    if (!claimSharing(handle, Sharing{true, true, false, false}) || openedElsewhere(handle)) {
        closeNative(handle);
        return failWith<int16_t>(DosErrorSharingViolation, -1);
    }
    int r;
    while ((r = ftruncate(handle, 0)) == -1 && errno == EINTR) {}
    if (r == -1) {
        int error = errno;
        closeNative(handle);
        return failWith<int16_t>(dosCodeFor(error), -1, error);
    }
    handleFlags[handle] = HandleOpen;
    dosError = DosErrorNone;
    return handle;
}

int16_t dosCreateNew(const char* path) {
    if (const DosFault* fault = dosFaultPoint(DosCall::Create))
        return failWith<int16_t>(openErrorCode(fault->error), -1, fault->error);
    if (path == nullptr) return failWith<int16_t>(DosErrorPathNotFound, -1);
    Resolved target = resolve(path);
    if (target.error != DosErrorNone) return failWith<int16_t>(target.error, -1);
    int fd = openNative(target, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK);
    if (fd == -1) return failWith<int16_t>(openErrorCode(errno), -1, errno);
    int16_t handle = toHandle(fd, false);
    if (handle < 0) return -1;
    if (!isRegularFile(handle)) return failWith<int16_t>(DosErrorAccessDenied, -1, 0, "it is not a regular file");
    claimSharing(handle, Sharing{true, true, false, false});
    handleFlags[handle] = HandleOpen;
    dosError = DosErrorNone;
    return handle;
}

void dosClose(int16_t handle) {
    const DosFault* fault = dosFaultPoint(DosCall::Close);
    if (!known(handle)) return;
    handleFlags[handle] = 0;
    closeNative(handle);
    // A close that fails still frees the handle, as on Linux.
    if (fault != nullptr) dosError = dosCodeFor(fault->error);
}

namespace {

// One transfer of a DOS read or write: at the file pointer when at is
// negative, else at that offset. A DOS read returns fewer bytes than asked
// only at the end of the file; a DOS write that runs out of room writes what
// fits and reports the count without an error. Only a transfer that moved
// nothing fails.
int32_t transfer(int16_t handle, uint8_t* readInto, const uint8_t* writeFrom, uint16_t count, off_t at) {
    int32_t total = 0;
    while (total < count) {
        const auto left = static_cast<size_t>(count - total);
        const off_t where = at + total;
        ssize_t r;
        if (readInto != nullptr) {
            r = at < 0 ? ::read(handle, readInto + total, left) : ::pread(handle, readInto + total, left, where);
        } else {
            r = at < 0 ? ::write(handle, writeFrom + total, left) : ::pwrite(handle, writeFrom + total, left, where);
        }
        if (r > 0) {
            total += static_cast<int32_t>(r);
        } else if (r == 0) {
            break;
        } else if (errno != EINTR) {
            if (total > 0) break;  // the bytes so far count; the error shows on the next call
            return failWith<int32_t>(dosCodeFor(errno), -1, errno);
        }
    }
    dosError = DosErrorNone;
    return total;
}

// A struck read or write fails without touching the file, or with a limit
// moves no more than that; false when it fails.
bool applyFault(const DosFault* fault, uint16_t& count) {
    if (fault == nullptr) return true;
    if (fault->limit < 0) return failWith<bool>(dosCodeFor(fault->error), false);
    count = static_cast<uint16_t>(std::min<int32_t>(count, fault->limit));
    return true;
}

int32_t readAt(int16_t handle, void* buffer, uint16_t count, off_t at) {
    const DosFault* fault = dosFaultPoint(DosCall::Read);
    if (!known(handle)) return failWith<int32_t>(DosErrorInvalidHandle, -1);
    if (handleFlags[handle] & HandleWriteOnly) return failWith<int32_t>(DosErrorAccessDenied, -1);
    if (!applyFault(fault, count)) return -1;
    return transfer(handle, static_cast<uint8_t*>(buffer), nullptr, count, at);
}

int32_t writeAt(int16_t handle, const void* buffer, uint16_t count, off_t at) {
    const DosFault* fault = dosFaultPoint(DosCall::Write);
    if (!known(handle)) return failWith<int32_t>(DosErrorInvalidHandle, -1);
    if (handleFlags[handle] & HandleReadOnly) return failWith<int32_t>(DosErrorAccessDenied, -1);
    // A cut (count 0) is never shortened into a write of nothing.
    if (count > 0) {
        if (!applyFault(fault, count)) return -1;
        if (count == 0) return failWith<int32_t>(DosErrorNone, 0);
    } else if (fault != nullptr && fault->limit < 0) {
        return failWith<int32_t>(dosCodeFor(fault->error), -1);
    }

    if (count == 0) {
        if (at >= 0) return failWith<int32_t>(DosErrorNone, 0);
        off_t here = lseek(handle, 0, SEEK_CUR);
        if (here == -1) return failWith<int32_t>(dosCodeFor(errno), -1, errno);
        int r;
        while ((r = ftruncate(handle, here)) == -1 && errno == EINTR) {}
        if (r == -1) return failWith<int32_t>(dosCodeFor(errno), -1, errno);
        dosError = DosErrorNone;
        return 0;
    }
    return transfer(handle, nullptr, static_cast<const uint8_t*>(buffer), count, at);
}

bool lockRange(const DosFault* fault, int16_t handle, int32_t offset, int32_t length, short type) {
    if (!known(handle)) return failWith<bool>(DosErrorInvalidHandle, false);
    if (offset < 0 || length <= 0) return failWith<bool>(DosErrorInvalidFunction, false);
    flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = length;
    int r;
    if (fault != nullptr) {
        r = -1;
        errno = fault->error;
    } else {
        while ((r = control(handle, F_OFD_SETLK, &range)) == -1 && errno == EINTR) {}
    }
    if (r == 0) return failWith<bool>(DosErrorNone, true);
    switch (errno) {
        case EAGAIN:
        case EACCES: return failWith<bool>(DosErrorLockViolation, false);
        case ENOLCK:
        case EINVAL:
        case EOPNOTSUPP: return failWith<bool>(DosErrorInvalidFunction, false);
        default: return failWith<bool>(dosCodeFor(errno), false, errno);
    }
}

}  // namespace

int32_t dosRead(int16_t handle, void* buffer, uint16_t count) { return readAt(handle, buffer, count, -1); }

int32_t dosWrite(int16_t handle, const void* buffer, uint16_t count) { return writeAt(handle, buffer, count, -1); }

int32_t dosReadAt(int16_t handle, int32_t offset, void* buffer, uint16_t count) {
    if (offset < 0) return failWith<int32_t>(DosErrorInvalidFunction, -1);
    return readAt(handle, buffer, count, offset);
}

int32_t dosWriteAt(int16_t handle, int32_t offset, const void* buffer, uint16_t count) {
    if (offset < 0) return failWith<int32_t>(DosErrorInvalidFunction, -1);
    return writeAt(handle, buffer, count, offset);
}

bool dosLock(int16_t handle, int32_t offset, int32_t length) {
    return lockRange(dosFaultPoint(DosCall::Lock), handle, offset, length, F_WRLCK);
}

bool dosUnlock(int16_t handle, int32_t offset, int32_t length) {
    return lockRange(dosFaultPoint(DosCall::Unlock), handle, offset, length, F_UNLCK);
}

int32_t dosSeek(int16_t handle, int32_t offset, int origin) {
    const DosFault* fault = dosFaultPoint(origin == DosSeekEnd ? DosCall::Size : DosCall::Seek);
    if (!known(handle)) return failWith<int32_t>(DosErrorInvalidHandle, -1);
    if (fault != nullptr) return failWith<int32_t>(dosCodeFor(fault->error), -1);
    int whence;
    switch (origin) {
        case DosSeekStart: whence = SEEK_SET; break;
        case DosSeekCurrent: whence = SEEK_CUR; break;
        case DosSeekEnd: whence = SEEK_END; break;
        default: return failWith<int32_t>(DosErrorInvalidFunction, -1);
    }
    // Positions are signed 32-bit: one beyond would come back negative. Only
    // a move from the current position or the end can get there, so only
    // those need the old position to go back to.
    const off_t before = whence == SEEK_SET ? 0 : lseek(handle, 0, SEEK_CUR);
    off_t r = lseek(handle, offset, whence);
    if (r == -1) return failWith<int32_t>(dosCodeFor(errno), -1, errno);
    if (r > INT32_MAX) {
        lseek(handle, before, SEEK_SET);
        return failWith<int32_t>(DosErrorInvalidFunction, -1);
    }
    dosError = DosErrorNone;
    return static_cast<int32_t>(r);
}

}  // namespace rosterix
