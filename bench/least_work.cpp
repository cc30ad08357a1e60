// The least work a `set level` needs, written plainly (C with a C++
// compiler): the yardstick the pass bench holds the program against.
//
//     rosterix_least_work none|journal JOURNALDIR DIR LEVEL SEX NEWLEVEL
//
// One reading of Users.Bbs in 64 KiB blocks selects the users (LEVEL 0: every
// level; SEX -1: every sex) and keeps each one's old level. With `journal`,
// the (record, old level) of every record that will change goes into one
// SQLite transaction (WAL, synchronous FULL), one row per run of neighbouring
// records, committed before the first record write. Then each run of
// neighbouring selected records (at most 64 KiB) is locked (an OFD lock),
// read afresh, changed and written in one write, and unlocked.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int Record = 1016;
constexpr int LevelAt = 0x1C2;
constexpr int SexAt = 0x3C1;
constexpr int Block = 64 * 1024;

bool lockRun(int fd, short type, off_t at, off_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = length;
    return fcntl(fd, F_OFD_SETLKW, &range) == 0;
}

int level(const unsigned char* record) { return record[LevelAt] | record[LevelAt + 1] << 8; }

// The number of neighbouring picked records from i on that one run takes.
int runLength(const int* picked, int matched, int i) {
    int count = 1;
    while (i + count < matched && picked[i + count] == picked[i] + count && (count + 1) * Record <= Block) ++count;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fputs("usage: rosterix_least_work none|journal JOURNALDIR DIR LEVEL SEX NEWLEVEL\n", stderr);
        return 2;
    }
    const bool journal = std::strcmp(argv[1], "journal") == 0;
    char path[4096];
    std::snprintf(path, sizeof path, "%s/Users.Bbs", argv[3]);
    const int wanted = std::atoi(argv[4]);
    const int sex = std::atoi(argv[5]);
    const auto newLevel = static_cast<uint16_t>(std::atoi(argv[6]));
    const int fd = open(path, O_RDWR);
    if (fd < 0) return 1;
    const off_t size = lseek(fd, 0, SEEK_END);
    const auto records = static_cast<int>(size / Record);
    auto* picked = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(records + 1)));
    auto* old = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * static_cast<size_t>(records + 1)));
    static unsigned char block[Block + Record];
    int matched = 0;
    int carry = 0;
    int r = 0;
    for (off_t at = 0; at < size;) {
        const ssize_t got = pread(fd, block + carry, Block, at);
        if (got <= 0) break;
        at += got;
        const int have = carry + static_cast<int>(got);
        int used = 0;
        for (; used + Record <= have; used += Record, ++r) {
            const unsigned char* record = block + used;
            if ((wanted == 0 || level(record) == wanted) && (sex < 0 || record[SexAt] == sex)) {
                old[matched] = static_cast<uint16_t>(level(record));
                picked[matched++] = r;
            }
        }
        carry = have - used;
        std::memmove(block, block + used, static_cast<size_t>(carry));
    }

    sqlite3* db = nullptr;
    if (journal) {
        char database[4200];
        std::snprintf(database, sizeof database, "%s/least_work.sqlite", argv[2]);
        if (sqlite3_open(database, &db) != SQLITE_OK) return 1;
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        int persist = 1;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        // Folded when grown, as a long-lived journal is.
        char log[4300];
        std::snprintf(log, sizeof log, "%s-wal", database);
        struct stat st;
        if (stat(log, &st) == 0 && st.st_size > 2 * 1024 * 1024) {
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        }
        if (sqlite3_exec(db,
                         "CREATE TABLE IF NOT EXISTS passes (id INTEGER PRIMARY KEY, started INTEGER);"
                         "CREATE TABLE IF NOT EXISTS entries (pass INTEGER, first INTEGER, data BLOB);"
                         "BEGIN IMMEDIATE; INSERT INTO passes (started) VALUES (strftime('%s'))",
                         nullptr, nullptr, nullptr) != SQLITE_OK) {
            return 1;
        }
        const sqlite3_int64 pass = sqlite3_last_insert_rowid(db);
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT INTO entries VALUES (?1, ?2, ?3)", -1, &insert, nullptr) != SQLITE_OK) {
            return 1;
        }
        auto* bytes = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(matched) * 4 + 4));
        for (int i = 0; i < matched;) {
            const int count = runLength(picked, matched, i);
            int length = 0;
            for (int k = i; k < i + count; ++k) {
                if (old[k] == newLevel) continue;
                bytes[length++] = static_cast<unsigned char>(picked[k]);
                bytes[length++] = static_cast<unsigned char>(picked[k] >> 8);
                bytes[length++] = static_cast<unsigned char>(old[k]);
                bytes[length++] = static_cast<unsigned char>(old[k] >> 8);
            }
            if (length > 0) {
                sqlite3_bind_int64(insert, 1, pass);
                sqlite3_bind_int(insert, 2, picked[i]);
                sqlite3_bind_blob(insert, 3, bytes, length, SQLITE_STATIC);
                if (sqlite3_step(insert) != SQLITE_DONE) return 1;
                sqlite3_reset(insert);
            }
            i += count;
        }
        sqlite3_finalize(insert);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
        std::free(bytes);
    }

    static unsigned char run[Block];
    int changed = 0;
    for (int i = 0; i < matched;) {
        const int count = runLength(picked, matched, i);
        const off_t at = static_cast<off_t>(picked[i]) * Record;
        const auto length = static_cast<size_t>(count) * Record;
        if (!lockRun(fd, F_WRLCK, at, static_cast<off_t>(length))) return 1;
        if (pread(fd, run, length, at) != static_cast<ssize_t>(length)) return 1;
        bool dirty = false;
        for (int k = 0; k < count; ++k) {
            unsigned char* record = run + static_cast<size_t>(k) * Record;
            if (level(record) == newLevel) continue;
            record[LevelAt] = static_cast<unsigned char>(newLevel);
            record[LevelAt + 1] = static_cast<unsigned char>(newLevel >> 8);
            dirty = true;
            ++changed;
        }
        if (dirty && pwrite(fd, run, length, at) != static_cast<ssize_t>(length)) return 1;
        lockRun(fd, F_UNLCK, at, static_cast<off_t>(length));
        i += count;
    }
    if (db != nullptr) sqlite3_close(db);
    std::printf("matched %d, changed %d\n", matched, changed);
    return close(fd) == 0 ? 0 : 1;
}
