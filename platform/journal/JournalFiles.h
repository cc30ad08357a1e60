// The journal's files as POSIX sees them: paths, positioned reads, random
// bytes from the kernel, the identity of a file, and whether a directory or
// file is one the journal may be kept in (only the user, or a group the user
// shares the journal with, can change it; never a symbolic link).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "support/Outcome.h"

namespace rosterix {

// The words of an errno value.
std::string reason(int error);

// `name` in `directory`, with one slash between them.
std::string joined(const std::string& directory, const char* name);

// The path without the slashes that end it ("/" stays), so that lstat looks
// at a symbolic link itself rather than at what it points to.
std::string withoutTrailingSlashes(std::string path);

// Reads `size` bytes at `at`; false when the file holds fewer or a read fails.
bool readAt(int fd, uint8_t* out, size_t size, off_t at);

// Random bytes from the kernel; false when it gives none.
bool randomBytes(uint8_t* out, size_t size);

// A file's device and inode; {0, 0} for none.
using FileId = std::pair<dev_t, ino_t>;

// The device and inode of the file at path (not followed), {0, 0} when there
// is none.
FileId fileAt(const std::string& path);

// Makes the directories of path that are missing, mode 0700.
Outcome makeParents(const std::string& path);

// A journal's directory or file that only the user, or the group the user
// shares the journal with, can change: the user's, or of a group the user
// is in and that may write it (the BBS account's and the sysop's, mode 2770
// and the like); never one that others can write.
Outcome onlyTheUsers(const std::string& path, const struct stat& st, bool directory);

// The mode of the journal's files in its directory: group-readable and
// writable where the directory is shared with a group, else the user's alone.
mode_t journalFileMode(const struct stat& directory);

}  // namespace rosterix
