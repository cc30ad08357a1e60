// What tells a user-file directory from every other in a journal, and its
// row in the journal's table of directories.
//
// A directory is known by its device and inode and, beyond them, by the
// first of these its file system keeps: a random token of the directory's
// row, which the directory carries in an extended attribute (AttributeName);
// its birth time; else its path. Invariants: a row is `marked` only once its
// directory was given the row's token in its attribute (the attribute is
// written before the row), and then the token alone tells it, whatever its
// birth; a row whose directory keeps neither an attribute nor a birth is
// `by_path`. The attribute holds pairs of a journal's id and the row's token,
// one for each journal that knows the directory, the newest journals' first.
#pragma once

#include <cstdint>
#include <string>

#include "host/Journal.h"
#include "platform/journal/SqliteConnection.h"

namespace rosterix {

inline constexpr const char* AttributeName = "user.rosterix.directory";

// A directory as it stands now.
struct Identity {
    enum class Mark : uint8_t {
        Unkept,   // the file system keeps no attribute here
        Absent,   // it could, but holds none of this journal
        Present,  // it holds `token` for this journal
    };
    sqlite3_int64 device = 0;
    sqlite3_int64 inode = 0;
    sqlite3_int64 birth = 0;  // in nanoseconds; 0 where the file system keeps none
    std::string path;         // the real path
    Mark mark = Mark::Unkept;
    uint8_t token[16] = {};
    std::string attribute;  // the whole value as read (the pairs of other journals too)
};

// The directory at `path`, or through `fd` when it is one (the directory
// the host opened); `journalId` (may be null) picks this journal's pair from
// its attribute. False with the errno when it cannot be looked at.
bool identify(const std::string& path, int fd, const uint8_t* journalId, Identity& out, int& error);

// Gives the directory this journal's pair (in place of any it held), the
// pairs of other journals kept; false when the file system keeps none.
bool writeMark(const std::string& path, int fd, const Identity& now, const uint8_t* journalId, const uint8_t* token);

// Whether the directory row read at `column` of `row` (device, inode,
// birth, token, marked) is the directory `now` found: the same device
// and inode, and the row's token in its attribute where the row was
// given one (whatever its birth: a copy-up moves it), else the same
// birth (none for both: then the path, which `now` was found at).
bool rowIs(const Identity& now, sqlite3_stmt* row, int column);

// What the journal's row of a directory holds; id 0 for none.
struct DirectoryRow {
    sqlite3_int64 id = 0;
    std::string path;
    sqlite3_int64 birth = 0;
    bool marked = false;
    bool byPath = false;
};

// The row of the directory `me`: by its token where it carries this
// journal's pair, else among the rows never marked by its birth, else by its
// path. `token` takes the row's token when it has one. False when the
// journal cannot be read.
bool findDirectoryRow(SqliteConnection& db, const Identity& me, DirectoryRow& out, uint8_t* token);

// Puts the row of `me` right (`id`), or makes it (id 0, with `token`):
// false when it cannot be written.
bool putDirectoryRow(SqliteConnection& db, sqlite3_int64 id, const Identity& me, const uint8_t* token, bool marked,
                     bool byPath);

}  // namespace rosterix
