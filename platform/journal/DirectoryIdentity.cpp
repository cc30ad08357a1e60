/*
 * Recognises a directory again across runs by what the filesystem says of it, and records it in
 * the journal's database. Device and inode are compared first; what settles the match is a token
 * kept in an extended attribute, or else the birth time, or the path where no birth time is known.
 * identify takes the reading, which the lookups compare with stored rows and the two writers save.
 * It has to run before writeMark, which carries over the other journals' pairs from that reading.
 */
#include "platform/journal/DirectoryIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rosterix {

namespace {

// 16 bytes of journal id, then that journal's 16-byte token.
constexpr size_t AttributePair = 32;
constexpr size_t AttributePairs = 8;  // the most kept: the newest journals' own

}  // namespace

// A negative fd means the directory is reached by path. False comes back only when statx fails;
// trouble with the attribute shows in out.mark instead. out.token is written only when the mark is
// Present, so read it in no other case.
bool identify(const std::string& path, int fd, const uint8_t* journalId, Identity& out, int& error) {
    struct statx st {};
    const int stated = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st)
                               : statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st);
    if (stated != 0) {
        error = errno;
        return false;
    }
    out.device = static_cast<sqlite3_int64>(makedev(st.stx_dev_major, st.stx_dev_minor));
    out.inode = static_cast<sqlite3_int64>(st.stx_ino);
    // 0 stands for a birth time the filesystem does not give; it is stored as NULL.
    out.birth = 0;
    if ((st.stx_mask & STATX_BTIME) != 0 && (st.stx_btime.tv_sec != 0 || st.stx_btime.tv_nsec != 0)) {
        // Nanoseconds in one integer: 5 s and 7 ns make 5000000007.
        out.birth = static_cast<sqlite3_int64>(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
    }
    char* real = realpath(path.c_str(), nullptr);
    out.path = real != nullptr ? real : path;
    std::free(real);
    char value[AttributePair * AttributePairs];
    const ssize_t length = fd >= 0 ? fgetxattr(fd, AttributeName, value, sizeof value)
                                   : getxattr(path.c_str(), AttributeName, value, sizeof value);
    out.attribute.clear();
    out.mark = Identity::Mark::Unkept;
    if (length >= 0) {
        out.mark = Identity::Mark::Absent;
        // A trailing part of a pair is dropped, so 70 bytes keep 64, and the loops here and in
        // writeMark can compare whole pairs without running past the end.
        out.attribute.assign(value, static_cast<size_t>(length) - static_cast<size_t>(length) % AttributePair);
        for (size_t at = 0; journalId != nullptr && at < out.attribute.size(); at += AttributePair) {
            if (std::memcmp(out.attribute.data() + at, journalId, 16) == 0) {
                out.mark = Identity::Mark::Present;
                std::memcpy(out.token, out.attribute.data() + at + 16, 16);
            }
        }
    } else if (errno == ENODATA || errno == ERANGE) {
        out.mark = Identity::Mark::Absent;  // none, or one too long to be ours: written anew
    }
    return true;
}

// Puts this journal's pair first and the others after it in their old order, leaving out its own
// earlier pair. With eight pairs of other journals already there, the first seven stay and the
// last falls off.
bool writeMark(const std::string& path, int fd, const Identity& now, const uint8_t* journalId, const uint8_t* token) {
    std::string value(reinterpret_cast<const char*>(journalId), 16);
    value.append(reinterpret_cast<const char*>(token), 16);
    for (size_t at = 0; at < now.attribute.size() && value.size() < AttributePair * AttributePairs;
         at += AttributePair) {
        if (std::memcmp(now.attribute.data() + at, journalId, 16) != 0) value.append(now.attribute, at, AttributePair);
    }
    return (fd >= 0 ? fsetxattr(fd, AttributeName, value.data(), value.size(), 0)
                    : setxattr(path.c_str(), AttributeName, value.data(), value.size(), 0)) == 0;
}

// Reads five columns from the given one on: device, inode, birth, token, marked. A marked row is
// settled by its token alone, whatever its birth; an unmarked one by birth, where a NULL reads as
// 0 and so equals an unknown birth.
bool rowIs(const Identity& now, sqlite3_stmt* row, int column) {
    if (now.device != sqlite3_column_int64(row, column) || now.inode != sqlite3_column_int64(row, column + 1)) {
        return false;
    }
    if (sqlite3_column_int(row, column + 4) != 0) {
        return now.mark == Identity::Mark::Present && sqlite3_column_bytes(row, column + 3) == 16 &&
               std::memcmp(sqlite3_column_blob(row, column + 3), now.token, 16) == 0;
    }
    return now.birth == sqlite3_column_int64(row, column + 2);
}

// Finding no row is still success: out is left at its defaults and token untouched. False means
// the statement could not be prepared or stepped.
bool findDirectoryRow(SqliteConnection& db, const Identity& me, DirectoryRow& out, uint8_t* token) {
    sqlite3_stmt* find =
        me.mark == Identity::Mark::Present
            ? db.statement(
                  "SELECT id, path, device, inode, birth, token, marked, by_path FROM directories WHERE "
                  "device = ?1 AND inode = ?2 AND token = ?5 AND marked <> 0")
        : me.birth != 0 ? db.statement(
                              "SELECT id, path, device, inode, birth, token, marked, by_path FROM "
                              "directories WHERE device = ?1 AND inode = ?2 AND birth = ?3 AND marked = 0")
                        : db.statement(
                              "SELECT id, path, device, inode, birth, token, marked, by_path FROM directories "
                              "WHERE device = ?1 AND inode = ?2 AND birth IS NULL AND path = ?4 AND marked = 0");
    if (find == nullptr) return false;
    sqlite3_bind_int64(find, 1, me.device);
    sqlite3_bind_int64(find, 2, me.inode);
    // All five values are bound whichever query was chosen; SQLite refuses an index past the
    // query's highest, and that result is ignored.
    sqlite3_bind_int64(find, 3, me.birth);
    sqlite3_bind_text(find, 4, me.path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(find, 5, me.token, sizeof me.token, SQLITE_TRANSIENT);
    const int step = sqlite3_step(find);
    out = DirectoryRow{};
    if (step == SQLITE_ROW) {
        out.id = sqlite3_column_int64(find, 0);
        out.path = columnText(find, 1);
        out.birth = sqlite3_column_int64(find, 4);
        if (sqlite3_column_bytes(find, 5) == sizeof(DirectoryToken)) {
            std::memcpy(token, sqlite3_column_blob(find, 5), sizeof(DirectoryToken));
        }
        out.marked = sqlite3_column_int(find, 6) != 0;
        out.byPath = sqlite3_column_int(find, 7) != 0;
    }
    // The columns had to be copied out before this, as a reset ends the life of their pointers.
    sqlite3_reset(find);
    sqlite3_clear_bindings(find);
    return step == SQLITE_ROW || step == SQLITE_DONE;
}

// An id of 0 inserts a row; any other updates that one, leaving its device, inode and token as
// they were, so token is not read then.
bool putDirectoryRow(SqliteConnection& db, sqlite3_int64 id, const Identity& me, const uint8_t* token, bool marked,
                     bool byPath) {
    // With 4 the highest id in directories and 7 the highest in passes, the new row gets 8; with
    // both empty, 1.
    sqlite3_stmt* put =
        id != 0 ? db.statement("UPDATE directories SET path = ?2, birth = ?5, marked = ?7, by_path = ?8 WHERE id = ?1")
                // A new directory's id is past every id a pass names: one
                // whose row went (the journal edited) must not hand its passes
                // to the directory that would take its id.
                : db.statement(
                      "INSERT INTO directories (id, device, inode, birth, path, token, marked, by_path) VALUES ("
                      "(SELECT MAX(m) + 1 FROM (SELECT COALESCE(MAX(id), 0) AS m FROM directories UNION ALL "
                      "SELECT COALESCE(MAX(directory), 0) FROM passes)), ?3, ?4, ?5, ?2, ?6, ?7, ?8)");
    if (put == nullptr) return false;
    if (id != 0) sqlite3_bind_int64(put, 1, id);
    sqlite3_bind_text(put, 2, me.path.c_str(), -1, SQLITE_TRANSIENT);
    if (id == 0) {
        sqlite3_bind_int64(put, 3, me.device);
        sqlite3_bind_int64(put, 4, me.inode);
        sqlite3_bind_blob(put, 6, token, sizeof(DirectoryToken), SQLITE_TRANSIENT);
    }
    if (me.birth != 0) {
        sqlite3_bind_int64(put, 5, me.birth);
    } else {
        // findDirectoryRow looks for an unknown birth with IS NULL, which a stored 0 would not
        // meet.
        sqlite3_bind_null(put, 5);
    }
    sqlite3_bind_int(put, 7, marked ? 1 : 0);
    sqlite3_bind_int(put, 8, byPath ? 1 : 0);
    return stepOnce(put) == SQLITE_DONE;
}

}  // namespace rosterix
