#include "platform/journal/JournalLocks.h"

#include <cerrno>

#include "platform/journal/JournalWait.h"

namespace rosterix {

namespace {

// Bytes `start` to `start + length - 1` of a file, for a lock of `type`.
struct flock lockRange(short type, off_t start, off_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return range;
}

// fcntl with `command` on the range, tried again when a signal cuts it
// short; false when it fails.
bool lockCall(int fd, int command, struct flock& range) {
    int r;
    while ((r = fcntl(fd, command, &range)) == -1 && errno == EINTR) {}
    return r == 0;
}

// The process (other than this one) that holds a lock on bytes `start` to
// `start + length - 1` of the file at fd that keeps a lock of `type` from
// being taken: 0 when none does, or when the lock is one of an open file
// description, which names no process. F_GETLK only asks, and this process's
// own locks never conflict with what it asks.
long lockHolder(int fd, off_t start, off_t length, short type) {
    struct flock range = lockRange(type, start, length);
    return lockCall(fd, F_GETLK, range) && range.l_type != F_UNLCK && range.l_pid > 0 ? static_cast<long>(range.l_pid)
                                                                                      : 0;
}

// The byte of pass `id`'s running mark.
struct flock markRange(short type, uint32_t id) {
    return lockRange(type, FirstRunningMark + static_cast<off_t>(id), 1);
}

bool setOfdLock(int fd, short type, off_t start, off_t length) {
    struct flock range = lockRange(type, start, length);
    return lockCall(fd, F_OFD_SETLK, range);
}

}  // namespace

long lockingProcess(int indexFd, int databaseFd) {
    const struct {
        int fd;
        off_t start;
        off_t length;
        short type;
    } locks[] = {
        {indexFd, IndexWriter, 3, F_WRLCK},    {indexFd, IndexReaders, 5, F_RDLCK},
        {indexFd, IndexOpening, 1, F_RDLCK},   {databaseFd, ReservedByte, 1, F_WRLCK},
        {databaseFd, PendingByte, 1, F_RDLCK}, {databaseFd, SharedFirst, SharedBytes, F_RDLCK},
    };
    for (const auto& lock : locks) {
        if (lock.fd < 0) continue;
        if (const long pid = lockHolder(lock.fd, lock.start, lock.length, lock.type)) return pid;
    }
    return 0;
}

bool holdLogStill(int indexFd, int databaseFd) {
    if (indexFd < 0 || databaseFd < 0) return false;
    return withinTheWait([&] {
        if (!setOfdLock(databaseFd, F_RDLCK, SharedFirst, SharedBytes)) return false;
        if (setOfdLock(indexFd, F_WRLCK, IndexWriter, 3)) return true;
        setOfdLock(databaseFd, F_UNLCK, SharedFirst, SharedBytes);
        return false;
    });
}

void letLogGo(int indexFd, int databaseFd) {
    if (indexFd < 0 || databaseFd < 0) return;
    setOfdLock(indexFd, F_UNLCK, IndexWriter, 3);
    setOfdLock(databaseFd, F_UNLCK, SharedFirst, SharedBytes);
}

// The mark is set and cleared with F_OFD_SETLK and tested with F_OFD_GETLK
// (the range comes back F_UNLCK when no other open holds it).
bool RunningMarks::set(int fd, uint32_t id) {
    struct flock range = markRange(F_WRLCK, id);
    const bool done = fd >= 0 && lockCall(fd, F_OFD_SETLK, range);
    if (done) held_.insert(id);
    return done;
}

void RunningMarks::clear(int fd, uint32_t id) {
    struct flock range = markRange(F_UNLCK, id);
    if (fd >= 0) lockCall(fd, F_OFD_SETLK, range);
    held_.erase(id);
}

bool RunningMarks::heldByAnother(int fd, uint32_t id) const {
    struct flock range = markRange(F_WRLCK, id);
    return fd >= 0 && lockCall(fd, F_OFD_GETLK, range) && range.l_type != F_UNLCK;
}

}  // namespace rosterix
