/*
 * Builds paths, fills buffers in full from a file or the kernel, and judges by type, owner, group
 * and mode whether a directory or file may be used. No state is kept between calls.
 * journalFileMode goes by the same group-write bit that onlyTheUsers weighs when it accepts a
 * shared directory.
 */
#include "platform/journal/JournalFiles.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace rosterix {

namespace {

// Whether the process is of the group: its own, or one of its others.
bool inGroup(gid_t group) {
    // The effective group is tested by itself because getgroups need not list it.
    if (group == getegid()) return true;
    gid_t groups[256];
    const int count = getgroups(static_cast<int>(std::size(groups)), groups);
    // With more than 256 groups getgroups gives -1, so the range is empty and the answer is no.
    return std::find(groups, groups + std::max(count, 0), group) != groups + std::max(count, 0);
}

}  // namespace

std::string reason(int error) { return std::strerror(error); }

std::string joined(const std::string& directory, const char* name) {
    return directory + (directory.empty() || directory.back() == '/' ? "" : "/") + name;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool readAt(int fd, uint8_t* out, size_t size, off_t at) {
    for (size_t got = 0; got < size;) {
        const ssize_t n = pread(fd, out + got, size - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        // 0 is the end of the file: a short read fails, though `out` may be partly filled by then.
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool randomBytes(uint8_t* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(out + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

FileId fileAt(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

Outcome makeParents(const std::string& path) {
    // Runs up to path.size() so that the last part is made too: "/a/b" gives "/a" at 2 and "/a/b"
    // at 4. Starting at 1 skips a leading slash.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        struct stat st;
        if (stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return Outcome::failure("%s is not a directory", part.c_str());
            continue;
        }
        // EEXIST passes, as another process may have made the directory since the stat.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return Outcome::failure("cannot make %s: %s", part.c_str(), reason(errno).c_str());
        }
    }
    return Outcome::success();
}

Outcome onlyTheUsers(const std::string& path, const struct stat& st, bool directory) {
    const char* at = path.c_str();
    // Caught only when the caller filled `st` with lstat, since stat follows the link.
    if (S_ISLNK(st.st_mode)) return Outcome::failure("%s is a symbolic link", at);
    if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        return Outcome::failure("%s is not a %s", at, directory ? "directory" : "regular file");
    }
    if ((st.st_mode & S_IWOTH) != 0) return Outcome::failure("%s can be written by others", at);
    const bool ourGroup = inGroup(st.st_gid);
    const bool shared = ourGroup && (st.st_mode & S_IWGRP) != 0;
    if (st.st_uid != geteuid() && !shared) return Outcome::failure("%s belongs to another user", at);
    // What gets here is the user's own, yet a foreign group's write bit still rules it out.
    if ((st.st_mode & S_IWGRP) != 0 && !ourGroup) {
        return Outcome::failure("%s can be written by a group this user is not in", at);
    }
    return Outcome::success();
}

mode_t journalFileMode(const struct stat& directory) { return (directory.st_mode & S_IWGRP) != 0 ? 0660 : 0600; }

}  // namespace rosterix
