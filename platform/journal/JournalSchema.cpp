#include "platform/journal/JournalSchema.h"

#include <utility>
#include <vector>

#include "platform/journal/DirectoryIdentity.h"
#include "platform/journal/JournalFiles.h"

namespace rosterix {

namespace {

// Schema 1 knew directories by device and inode alone and sealed nothing:
// its passes stay in history, and undo refuses them.
constexpr const char* FromSchema1 = R"sql(
CREATE TABLE directories_2 (
    id INTEGER PRIMARY KEY,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    birth INTEGER,
    path TEXT NOT NULL
);
INSERT INTO directories_2 (id, device, inode, birth, path) SELECT id, device, inode, NULL, path FROM directories;
DROP TABLE directories;
ALTER TABLE directories_2 RENAME TO directories;
CREATE INDEX directories_by_inode ON directories (device, inode);
ALTER TABLE passes ADD COLUMN planned INTEGER NOT NULL DEFAULT 0;
ALTER TABLE passes ADD COLUMN entries INTEGER DEFAULT NULL;
ALTER TABLE passes ADD COLUMN seal INTEGER DEFAULT NULL;
ALTER TABLE passes ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0;
UPDATE passes SET planned = changed, bytes = (SELECT COALESCE(SUM(length(data)), 0) FROM entries WHERE pass = passes.id);
PRAGMA user_version = 2;
)sql";

// Schema 2 kept every pass's entries with their own checksums, which its
// passes keep.
constexpr const char* FromSchema2 = R"sql(
ALTER TABLE passes ADD COLUMN layout INTEGER NOT NULL DEFAULT 1;
PRAGMA user_version = 3;
)sql";

// Schema 3 kept the entries under an index of pass and first record beside
// the table, which each row written had to go into as well. A row whose
// first record no record file can have is left out: its pass's seal no
// longer matches, as it did not before.
constexpr const char* FromSchema3 = R"sql(
CREATE TABLE entries_4 (
    stretch INTEGER PRIMARY KEY,
    pass INTEGER NOT NULL,
    first_record INTEGER NOT NULL,
    data BLOB NOT NULL
);
INSERT OR IGNORE INTO entries_4 (stretch, pass, first_record, data)
    SELECT pass * 65536 + first_record, pass, first_record, data FROM entries
    WHERE first_record BETWEEN 0 AND 32767 AND pass BETWEEN 1 AND 4294967295;
DROP TABLE entries;
ALTER TABLE entries_4 RENAME TO entries;
PRAGMA user_version = 4;
)sql";

// Schema 4 kept no identity of the journal, no token of a directory and no
// proof of a seal: the upgrade gives the journal and each directory theirs
// (upgradeSchema()); its passes keep a proof of 0, and a directory whose birth is
// not known stays told by its path until its attribute is written.
constexpr const char* FromSchema4 = R"sql(
CREATE TABLE journal (
    one INTEGER PRIMARY KEY CHECK (one = 1),
    id BLOB NOT NULL,
    secret BLOB NOT NULL
);
ALTER TABLE directories ADD COLUMN token BLOB;
ALTER TABLE directories ADD COLUMN marked INTEGER NOT NULL DEFAULT 0;
ALTER TABLE directories ADD COLUMN by_path INTEGER NOT NULL DEFAULT 0;
UPDATE directories SET by_path = (birth IS NULL);
ALTER TABLE passes ADD COLUMN proof INTEGER;
ALTER TABLE passes ADD COLUMN pid INTEGER;
ALTER TABLE passes ADD COLUMN pid_start INTEGER;
ALTER TABLE passes ADD COLUMN boot TEXT;
ALTER TABLE passes ADD COLUMN ended INTEGER NOT NULL DEFAULT 0;
UPDATE passes SET ended = (state <> 'running');
PRAGMA user_version = 5;
)sql";

// Every directory of an earlier schema gets its token.
bool tokensOfSchema4(SqliteConnection& db) {
    std::vector<sqlite3_int64> ids;
    sqlite3_stmt* rows = db.statement("SELECT id FROM directories WHERE token IS NULL");
    if (rows == nullptr) return false;
    while (sqlite3_step(rows) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(rows, 0));
    sqlite3_reset(rows);
    sqlite3_stmt* put = db.statement("UPDATE directories SET token = ?2 WHERE id = ?1");
    if (put == nullptr) return false;
    for (const sqlite3_int64 id : ids) {
        uint8_t token[16];
        if (!randomBytes(token, sizeof token)) return false;
        sqlite3_bind_int64(put, 1, id);
        sqlite3_bind_blob(put, 2, token, sizeof token, SQLITE_TRANSIENT);
        if (stepOnce(put) != SQLITE_DONE) return false;
    }
    return true;
}

// The directories of schema 1 that still stand where they were, with
// their device and inode, take their birth time.
bool birthsOfSchema1(SqliteConnection& db) {
    std::vector<std::pair<sqlite3_int64, Identity>> known;
    sqlite3_stmt* rows = db.statement("SELECT id, device, inode, path FROM directories");
    if (rows == nullptr) return false;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        const unsigned char* path = sqlite3_column_text(rows, 3);
        Identity now;
        int error = 0;
        if (path != nullptr && identify(reinterpret_cast<const char*>(path), -1, nullptr, now, error) &&
            now.device == sqlite3_column_int64(rows, 1) && now.inode == sqlite3_column_int64(rows, 2) &&
            now.birth != 0) {
            known.emplace_back(sqlite3_column_int64(rows, 0), now);
        }
    }
    sqlite3_reset(rows);
    sqlite3_stmt* put = db.statement("UPDATE directories SET birth = ?2 WHERE id = ?1");
    if (put == nullptr) return false;
    for (const auto& [id, now] : known) {
        sqlite3_bind_int64(put, 1, id);
        sqlite3_bind_int64(put, 2, now.birth);
        if (stepOnce(put) != SQLITE_DONE) return false;
    }
    return true;
}

}  // namespace

const char* const Schema = R"sql(
CREATE TABLE journal (
    one INTEGER PRIMARY KEY CHECK (one = 1),
    id BLOB NOT NULL,
    secret BLOB NOT NULL
);
CREATE TABLE directories (
    id INTEGER PRIMARY KEY,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    birth INTEGER,
    path TEXT NOT NULL,
    token BLOB NOT NULL,
    marked INTEGER NOT NULL DEFAULT 0,
    by_path INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX directories_by_inode ON directories (device, inode);
CREATE TABLE passes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    directory INTEGER NOT NULL REFERENCES directories (id),
    started INTEGER NOT NULL,
    edit TEXT NOT NULL,
    action TEXT NOT NULL,
    value TEXT NOT NULL,
    selection TEXT NOT NULL,
    undo_of INTEGER,
    state TEXT NOT NULL,
    matched INTEGER NOT NULL DEFAULT 0,
    planned INTEGER NOT NULL DEFAULT 0,
    changed INTEGER NOT NULL DEFAULT 0,
    not_written INTEGER NOT NULL DEFAULT 0,
    restored INTEGER NOT NULL DEFAULT 0,
    left_count INTEGER NOT NULL DEFAULT 0,
    entries INTEGER DEFAULT 0,
    seal INTEGER DEFAULT 0,
    bytes INTEGER NOT NULL DEFAULT 0,
    layout INTEGER NOT NULL DEFAULT 1,
    proof INTEGER,
    pid INTEGER,
    pid_start INTEGER,
    boot TEXT,
    ended INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX passes_of_directory ON passes (directory, id);
CREATE TABLE entries (
    stretch INTEGER PRIMARY KEY,
    pass INTEGER NOT NULL,
    first_record INTEGER NOT NULL,
    data BLOB NOT NULL
);
PRAGMA user_version = 5;
)sql";

int schemaVersion(SqliteConnection& db) {
    int version = -1;
    if (sqlite3_stmt* v = db.statement("PRAGMA user_version")) {
        if (sqlite3_step(v) == SQLITE_ROW) version = sqlite3_column_int(v, 0);
        sqlite3_reset(v);
    }
    return version;
}

std::string journalMode(SqliteConnection& db) {
    std::string mode;
    if (sqlite3_stmt* m = db.statement("PRAGMA journal_mode")) {
        if (sqlite3_step(m) == SQLITE_ROW) mode = columnText(m, 0);
        sqlite3_reset(m);
    }
    return mode;
}

bool upgradeSchema(SqliteConnection& db, int version, FunctionRef<bool()> keepIdentity) {
    return (version != 1 || (db.exec(FromSchema1) == SQLITE_OK && birthsOfSchema1(db))) &&
           (version > 2 || db.exec(FromSchema2) == SQLITE_OK) && (version > 3 || db.exec(FromSchema3) == SQLITE_OK) &&
           db.exec(FromSchema4) == SQLITE_OK && keepIdentity() && tokensOfSchema4(db);
}

}  // namespace rosterix
