// The journal of the update passes on SQLite.
//
// Schema 1 (PRAGMA user_version):
//   directories(id, device, inode, path)      a user-file directory
//   passes(id, directory, started, edit, action, value, selection, undo_of,
//          state, matched, changed, not_written, restored, left_count)
//   entries(pass, first_record, data)         a pass's planned changes of one
//                                             stretch of records
// A pass is 'running' from its begin to its finish; its process holds an
// open-file-description lock on byte <id> of journal.lock meanwhile, so a
// 'running' pass whose lock nobody holds was cut short.
#include "platform/journal/SqliteJournal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rosterix {

namespace {

constexpr int SchemaVersion = 1;
constexpr const char* LockFileName = "journal.lock";

constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS directories (
    id INTEGER PRIMARY KEY,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    path TEXT NOT NULL,
    UNIQUE (device, inode)
);
CREATE TABLE IF NOT EXISTS passes (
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
    changed INTEGER NOT NULL DEFAULT 0,
    not_written INTEGER NOT NULL DEFAULT 0,
    restored INTEGER NOT NULL DEFAULT 0,
    left_count INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS passes_of_directory ON passes (directory, id);
CREATE TABLE IF NOT EXISTS entries (
    pass INTEGER NOT NULL,
    first_record INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE (pass, first_record)
);
)sql";

std::string joined(const std::string& directory, const char* name) {
    return directory + (directory.empty() || directory.back() == '/' ? "" : "/") + name;
}

// Makes the directories of path that are missing, mode 0700.
bool makeParents(const std::string& path, std::string& error) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        struct stat st;
        if (stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                error = part + " is not a directory";
                return false;
            }
            continue;
        }
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Empty when the file or directory at path is one that only its user can
// change: no symbolic link, the user's own, not writable by group or others.
std::string unsafeBecause(const std::string& path, const struct stat& st, bool directory) {
    if (S_ISLNK(st.st_mode)) return path + " is a symbolic link";
    if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        return path + (directory ? " is not a directory" : " is not a regular file");
    }
    if (st.st_uid != geteuid()) return path + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return path + " can be written by others";
    return {};
}

class SqliteJournal final : public Journal {
public:
    SqliteJournal(std::string directory, std::string userDirectory)
        : directory_(std::move(directory)),
          database_(joined(directory_, JournalFileName)),
          userDirectory_(std::move(userDirectory)) {}

    ~SqliteJournal() override {
        if (inTransaction_) exec("ROLLBACK");
        for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
        if (db_ != nullptr) sqlite3_close(db_);
        if (lockFd_ >= 0) close(lockFd_);
    }

    const char* where() const override { return database_.c_str(); }

    bool exists() const override {
        struct stat st;
        return lstat(database_.c_str(), &st) == 0;
    }

    // Each change of the journal either commits or leaves nothing behind:
    // a failure part way rolls back what its transaction holds, so that the
    // next pass of the run does not go on inside it.
    Outcome begin(JournalPass& pass) override { return orRollBack(beginSteps(pass)); }
    Outcome plan(uint32_t pass, int16_t firstRecord, const uint8_t* bytes, size_t length) override {
        return orRollBack(planSteps(pass, firstRecord, bytes, length));
    }
    Outcome finish(uint32_t pass, const JournalCounts& counts) override {
        Outcome finished = orRollBack(finishSteps(pass, counts));
        exec("PRAGMA synchronous = FULL");
        mark(pass, F_UNLCK);
        return finished;
    }
    Outcome markUndone(uint32_t pass, uint32_t restored, uint32_t left) override {
        return orRollBack(markUndoneSteps(pass, restored, left));
    }

    Outcome beginSteps(JournalPass& pass) {
        if (Outcome ready = prepare(true); !ready) return ready;
        if (Outcome opened = transaction(); !opened) return opened;
        // The oldest passes of this directory beyond the newest ones kept,
        // with this one counted; a pass still running stays.
        sqlite3_stmt* old = statement("SELECT id FROM passes WHERE directory = ?1 ORDER BY id DESC LIMIT -1 OFFSET ?2");
        if (old == nullptr) return failed("read");
        sqlite3_bind_int64(old, 1, directoryId_);
        sqlite3_bind_int(old, 2, JournalPassesKept - 1);
        int step;
        while ((step = sqlite3_step(old)) == SQLITE_ROW) {
            const auto id = static_cast<uint32_t>(sqlite3_column_int64(old, 0));
            if (heldByAnother(id)) continue;
            if (!dropPass(id)) {
                sqlite3_reset(old);
                return failed("written");
            }
        }
        sqlite3_reset(old);
        if (step != SQLITE_DONE) return failed("read");

        sqlite3_stmt* insert = statement(
            "INSERT INTO passes (directory, started, edit, action, value, selection, undo_of, state) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'running')");
        if (insert == nullptr) return failed("written");
        sqlite3_bind_int64(insert, 1, directoryId_);
        sqlite3_bind_int64(insert, 2, pass.started);
        sqlite3_bind_text(insert, 3, pass.edit, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, pass.action, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, pass.value, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, pass.selection, -1, SQLITE_TRANSIENT);
        if (pass.undoOf != 0) {
            sqlite3_bind_int64(insert, 7, pass.undoOf);
        } else {
            sqlite3_bind_null(insert, 7);
        }
        const int done = sqlite3_step(insert);
        sqlite3_reset(insert);
        if (done != SQLITE_DONE) return failed("written");
        pass.id = static_cast<uint32_t>(sqlite3_last_insert_rowid(db_));
        pass.state = JournalPass::State::Running;
        if (!mark(pass.id, F_WRLCK)) {
            return Outcome::failure("the journal's lock file %s could not be locked: %s",
                                    joined(directory_, LockFileName).c_str(), std::strerror(errno));
        }
        return Outcome::success();
    }

    Outcome planSteps(uint32_t pass, int16_t firstRecord, const uint8_t* bytes, size_t length) {
        if (Outcome ready = prepare(true); !ready) return ready;
        if (Outcome opened = transaction(); !opened) return opened;
        sqlite3_stmt* put =
            length == 0 ? statement("DELETE FROM entries WHERE pass = ?1 AND first_record = ?2")
                        : statement("INSERT OR REPLACE INTO entries (pass, first_record, data) VALUES (?1, ?2, ?3)");
        if (put == nullptr) return failed("written");
        sqlite3_bind_int64(put, 1, pass);
        sqlite3_bind_int(put, 2, firstRecord);
        if (length > 0) sqlite3_bind_blob(put, 3, bytes, static_cast<int>(length), SQLITE_STATIC);
        const int done = sqlite3_step(put);
        sqlite3_reset(put);
        sqlite3_clear_bindings(put);
        return done == SQLITE_DONE ? Outcome::success() : failed("written");
    }

    Outcome commit() override {
        if (!inTransaction_) return Outcome::success();
        inTransaction_ = false;
        if (exec("COMMIT") != SQLITE_OK) {
            const Outcome failure = failed("written");
            exec("ROLLBACK");
            return failure;
        }
        return Outcome::success();
    }

    Outcome finishSteps(uint32_t pass, const JournalCounts& counts) {
        if (Outcome ready = prepare(true); !ready) return ready;
        // The end of a pass need not reach the disk before the run goes on:
        // lost to a power cut, it leaves a pass that was cut short, whose
        // entries are all there. (Set outside a transaction: SQLite takes
        // it at the next one.)
        if (!inTransaction_) exec("PRAGMA synchronous = NORMAL");
        if (Outcome opened = transaction(); !opened) return opened;
        bool stepped = true;
        if (counts.changed == 0) {
            // A pass that changed nothing leaves no trace.
            stepped = dropPass(pass);
        } else {
            sqlite3_stmt* end = statement(
                "UPDATE passes SET state = 'done', matched = ?2, changed = ?3, not_written = ?4 WHERE id = ?1");
            if (end == nullptr) return failed("written");
            sqlite3_bind_int64(end, 1, pass);
            sqlite3_bind_int64(end, 2, counts.matched);
            sqlite3_bind_int64(end, 3, counts.changed);
            sqlite3_bind_int64(end, 4, counts.notWritten);
            stepped = sqlite3_step(end) == SQLITE_DONE;
            sqlite3_reset(end);
        }
        if (!stepped) return failed("written");
        return commit();
    }

    Outcome markUndoneSteps(uint32_t pass, uint32_t restored, uint32_t left) {
        if (Outcome ready = prepare(true); !ready) return ready;
        if (Outcome opened = transaction(); !opened) return opened;
        sqlite3_stmt* undone =
            statement("UPDATE passes SET state = 'undone', restored = ?2, left_count = ?3 WHERE id = ?1");
        if (undone == nullptr) return failed("written");
        sqlite3_bind_int64(undone, 1, pass);
        sqlite3_bind_int64(undone, 2, restored);
        sqlite3_bind_int64(undone, 3, left);
        const int done = sqlite3_step(undone);
        sqlite3_reset(undone);
        if (done != SQLITE_DONE) return failed("written");
        return commit();
    }

    Outcome passes(FunctionRef<bool(const JournalPass&)> each) override {
        if (Outcome ready = prepare(false); !ready) return ready;
        if (db_ == nullptr) return Outcome::success();
        sqlite3_stmt* list = statement(
            "SELECT id, started, edit, action, value, selection, undo_of, state, matched, changed, not_written, "
            "restored, left_count FROM passes WHERE directory = ?1 ORDER BY id DESC");
        if (list == nullptr) return failed("read");
        sqlite3_bind_int64(list, 1, directoryId_);
        int step;
        JournalPass pass;
        while ((step = sqlite3_step(list)) == SQLITE_ROW) {
            readPass(list, pass);
            if (!each(pass)) {
                step = SQLITE_DONE;
                break;
            }
        }
        sqlite3_reset(list);
        return step == SQLITE_DONE ? Outcome::success() : failed("read");
    }

    Outcome pass(uint32_t id, JournalPass& out) override {
        if (Outcome ready = prepare(false); !ready) return ready;
        if (db_ != nullptr) {
            sqlite3_stmt* one = statement(
                "SELECT id, started, edit, action, value, selection, undo_of, state, matched, changed, not_written, "
                "restored, left_count FROM passes WHERE directory = ?1 AND id = ?2");
            if (one == nullptr) return failed("read");
            sqlite3_bind_int64(one, 1, directoryId_);
            sqlite3_bind_int64(one, 2, id);
            const int step = sqlite3_step(one);
            if (step == SQLITE_ROW) readPass(one, out);
            sqlite3_reset(one);
            if (step == SQLITE_ROW) return Outcome::success();
            if (step != SQLITE_DONE) return failed("read");
        }
        return Outcome::failure("the journal holds no pass %lu of this directory", static_cast<unsigned long>(id));
    }

    Outcome stretches(uint32_t pass,
                      FunctionRef<bool(int16_t firstRecord, const uint8_t* bytes, size_t length)> each) override {
        if (Outcome ready = prepare(false); !ready) return ready;
        if (db_ == nullptr) return Outcome::success();
        sqlite3_stmt* list = statement("SELECT first_record, data FROM entries WHERE pass = ?1 ORDER BY first_record");
        if (list == nullptr) return failed("read");
        sqlite3_bind_int64(list, 1, pass);
        int step;
        while ((step = sqlite3_step(list)) == SQLITE_ROW) {
            const sqlite3_int64 first = sqlite3_column_int64(list, 0);
            const void* data = sqlite3_column_blob(list, 1);
            const int length = sqlite3_column_bytes(list, 1);
            // A record number no record file can have is no stretch of ours.
            if (first < 0 || first > 32767 || (length > 0 && data == nullptr)) {
                step = SQLITE_CORRUPT;
                break;
            }
            if (!each(static_cast<int16_t>(first), static_cast<const uint8_t*>(data), static_cast<size_t>(length))) {
                step = SQLITE_DONE;
                break;
            }
        }
        sqlite3_reset(list);
        return step == SQLITE_DONE ? Outcome::success() : failed("read");
    }

private:
    // Opens the database (making it, when `create`, with its directory) and
    // finds this directory's row. Without `create` a missing database is no
    // failure: there is nothing to read, and db_ stays null.
    Outcome prepare(bool create) {
        if (!problem_.empty()) return Outcome::failure("%s", problem_.c_str());
        if (db_ == nullptr) {
            if (Outcome opened = open(create); !opened) return opened;
            if (db_ == nullptr) return Outcome::success();
        }
        return directoryRow(create);
    }

    Outcome open(bool create) {
        std::string error;
        if (directory_.empty()) return refuse("no journal directory: neither XDG_STATE_HOME nor HOME is set");
        struct stat st;
        if (lstat(directory_.c_str(), &st) != 0) {
            if (!create) return Outcome::success();
            if (!makeParents(directory_, error)) return refuse("the journal cannot be kept: " + error);
            if (lstat(directory_.c_str(), &st) != 0)
                return refuse("the journal cannot be kept: " + directory_ + " is missing");
        }
        if (std::string unsafe = unsafeBecause(directory_, st, true); !unsafe.empty()) {
            return refuse("the journal cannot be kept: " + unsafe);
        }
        bool made = false;
        if (lstat(database_.c_str(), &st) != 0) {
            if (!create) return Outcome::success();
            // Made here with its mode, so that SQLite never makes it with a
            // wider one.
            const int fd = ::open(database_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) {
                return refuse("the journal " + database_ + " cannot be made: " + std::strerror(errno));
            }
            if (fd >= 0) {
                close(fd);
                made = true;
            }
            if (lstat(database_.c_str(), &st) != 0) return refuse("the journal " + database_ + " is missing");
        }
        if (std::string unsafe = unsafeBecause(database_, st, false); !unsafe.empty()) {
            return refuse("the journal cannot be kept: " + unsafe);
        }
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
        if (sqlite3_open_v2(database_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            return refuse("the journal " + database_ + " cannot be opened: " + why);
        }
        sqlite3_busy_timeout(db_, 10000);
        sqlite3_extended_result_codes(db_, 1);
        // The log of the database stays from run to run and is folded into
        // the database when it has grown, not at every close: so a pass
        // syncs once, when its plan is committed, not also for a new log,
        // its directory and a checkpoint at the end of the run.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        int persist = 1;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        // Two runs may make the database at the same moment; the change of
        // its journal mode does not wait for the other, so it is tried again.
        if (patiently("PRAGMA journal_mode = WAL") != SQLITE_OK || exec("PRAGMA synchronous = FULL") != SQLITE_OK ||
            exec("PRAGMA cache_size = -128") != SQLITE_OK) {
            return refuse("the journal " + database_ + " cannot be opened: " + sqlite3_errmsg(db_));
        }
        if (exec("BEGIN IMMEDIATE") != SQLITE_OK) {
            return refuse("the journal " + database_ + " cannot be read: " + sqlite3_errmsg(db_));
        }
        int version = -1;
        if (sqlite3_stmt* v = statement("PRAGMA user_version")) {
            if (sqlite3_step(v) == SQLITE_ROW) version = sqlite3_column_int(v, 0);
            sqlite3_reset(v);
        }
        if (version >= 0 && version < SchemaVersion &&
            (exec(Schema) != SQLITE_OK || exec("PRAGMA user_version = 1") != SQLITE_OK)) {
            version = -2;
        }
        if (version < 0) {
            const std::string why = sqlite3_errmsg(db_);
            exec("ROLLBACK");
            return refuse("the journal " + database_ + (version == -1 ? " cannot be read: " : " cannot be made: ") +
                          why);
        }
        if (exec("COMMIT") != SQLITE_OK)
            return refuse("the journal " + database_ + " cannot be made: " + sqlite3_errmsg(db_));
        if (version > SchemaVersion) {
            return refuse("the journal " + database_ + " was made by a newer version of rosterix (schema " +
                          std::to_string(version) + ")");
        }
        if (made) {
            // The new file's name reaches the disk with its directory.
            const int dir = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                fsync(dir);
                close(dir);
            }
        }
        const std::string lockPath = joined(directory_, LockFileName);
        lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lockFd_ < 0)
            return refuse("the journal's lock file " + lockPath + " cannot be opened: " + std::strerror(errno));
        if (fstat(lockFd_, &st) != 0) return refuse("the journal's lock file " + lockPath + " cannot be read");
        if (std::string unsafe = unsafeBecause(lockPath, st, false); !unsafe.empty()) {
            return refuse("the journal cannot be kept: " + unsafe);
        }
        return Outcome::success();
    }

    // This directory's row: found by device and inode, made when `create`.
    Outcome directoryRow(bool create) {
        if (directoryId_ != 0) return Outcome::success();
        struct stat st;
        if (stat(userDirectory_.c_str(), &st) != 0) {
            return Outcome::failure("%s cannot be found: %s", userDirectory_.c_str(), std::strerror(errno));
        }
        sqlite3_stmt* find = statement("SELECT id, path FROM directories WHERE device = ?1 AND inode = ?2");
        if (find == nullptr) return failed("read");
        sqlite3_bind_int64(find, 1, static_cast<sqlite3_int64>(st.st_dev));
        sqlite3_bind_int64(find, 2, static_cast<sqlite3_int64>(st.st_ino));
        const int step = sqlite3_step(find);
        std::string known;
        if (step == SQLITE_ROW) {
            directoryId_ = sqlite3_column_int64(find, 0);
            if (const unsigned char* text = sqlite3_column_text(find, 1)) known = reinterpret_cast<const char*>(text);
        }
        sqlite3_reset(find);
        if (step != SQLITE_ROW && step != SQLITE_DONE) return failed("read");
        if (!create) return Outcome::success();
        char* real = realpath(userDirectory_.c_str(), nullptr);
        const std::string path = real != nullptr ? real : userDirectory_;
        std::free(real);
        if (directoryId_ != 0 && known == path) return Outcome::success();
        sqlite3_stmt* put = statement(
            "INSERT INTO directories (device, inode, path) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (device, inode) DO UPDATE SET path = excluded.path");
        if (put == nullptr) return failed("written");
        sqlite3_bind_int64(put, 1, static_cast<sqlite3_int64>(st.st_dev));
        sqlite3_bind_int64(put, 2, static_cast<sqlite3_int64>(st.st_ino));
        sqlite3_bind_text(put, 3, path.c_str(), -1, SQLITE_TRANSIENT);
        const int done = sqlite3_step(put);
        sqlite3_reset(put);
        if (done != SQLITE_DONE) return failed("written");
        if (directoryId_ != 0) return Outcome::success();
        // Found again rather than taken from the insert: another run may
        // have made the row first.
        sqlite3_bind_int64(find, 1, static_cast<sqlite3_int64>(st.st_dev));
        sqlite3_bind_int64(find, 2, static_cast<sqlite3_int64>(st.st_ino));
        if (sqlite3_step(find) == SQLITE_ROW) directoryId_ = sqlite3_column_int64(find, 0);
        sqlite3_reset(find);
        return directoryId_ != 0 ? Outcome::success() : failed("read");
    }

    Outcome refuse(const std::string& why) {
        problem_ = why;
        if (db_ != nullptr) {
            for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
            statements_.clear();
            sqlite3_close(db_);
            db_ = nullptr;
        }
        return Outcome::failure("%s", problem_.c_str());
    }

    // Deletes a pass and its entries; false when it cannot.
    bool dropPass(uint32_t id) {
        bool dropped = true;
        for (const char* sql : {"DELETE FROM entries WHERE pass = ?1", "DELETE FROM passes WHERE id = ?1"}) {
            sqlite3_stmt* drop = statement(sql);
            if (drop == nullptr) return false;
            sqlite3_bind_int64(drop, 1, id);
            dropped = dropped && sqlite3_step(drop) == SQLITE_DONE;
            sqlite3_reset(drop);
        }
        return dropped;
    }

    Outcome orRollBack(Outcome outcome) {
        if (!outcome.ok() && inTransaction_) {
            exec("ROLLBACK");
            inTransaction_ = false;
        }
        return outcome;
    }

    Outcome transaction() {
        if (inTransaction_) return Outcome::success();
        if (exec("BEGIN IMMEDIATE") != SQLITE_OK) return failed("written");
        inTransaction_ = true;
        return Outcome::success();
    }

    // "the journal ... could not be read" or "... written", with SQLite's why.
    Outcome failed(const char* done) {
        const char* why = db_ != nullptr ? sqlite3_errmsg(db_) : "not open";
        return Outcome::failure("the journal %s could not be %s: %s", database_.c_str(), done, why);
    }

    // exec, tried again for up to ten seconds while another connection
    // holds the database.
    int patiently(const char* sql) {
        int result = exec(sql);
        for (int tries = 0; (result == SQLITE_BUSY || result == SQLITE_LOCKED) && tries < 10000; ++tries) {
            usleep(1000);
            result = exec(sql);
        }
        return result;
    }

    int exec(const char* sql) {
        return db_ != nullptr ? sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) : SQLITE_MISUSE;
    }

    // Statements are prepared once and kept; each use resets it.
    sqlite3_stmt* statement(const char* sql) {
        for (size_t i = 0; i < texts_.size(); ++i) {
            if (texts_[i] == sql) return statements_[i];
        }
        sqlite3_stmt* prepared = nullptr;
        if (db_ == nullptr ||
            sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) != SQLITE_OK) {
            return nullptr;
        }
        texts_.push_back(sql);
        statements_.push_back(prepared);
        return prepared;
    }

    void readPass(sqlite3_stmt* row, JournalPass& pass) {
        auto text = [row](int column, char* out, size_t size) {
            const unsigned char* value = sqlite3_column_text(row, column);
            std::snprintf(out, size, "%s", value != nullptr ? reinterpret_cast<const char*>(value) : "");
        };
        auto count = [row](int column) {
            const sqlite3_int64 n = sqlite3_column_int64(row, column);
            return n < 0 ? 0u : n > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
        };
        pass = JournalPass{};
        pass.id = count(0);
        pass.started = sqlite3_column_int64(row, 1);
        text(2, pass.edit, sizeof pass.edit);
        text(3, pass.action, sizeof pass.action);
        text(4, pass.value, sizeof pass.value);
        text(5, pass.selection, sizeof pass.selection);
        pass.undoOf = count(6);
        char state[16];
        text(7, state, sizeof state);
        if (std::strcmp(state, "done") == 0) {
            pass.state = JournalPass::State::Done;
        } else if (std::strcmp(state, "undone") == 0) {
            pass.state = JournalPass::State::Undone;
        } else {
            pass.state = heldByAnother(pass.id) ? JournalPass::State::Running : JournalPass::State::CutShort;
        }
        pass.matched = count(8);
        pass.changed = count(9);
        pass.notWritten = count(10);
        pass.restored = count(11);
        pass.left = count(12);
    }

    // The running mark of a pass: byte <id> of the lock file, set, cleared
    // (F_OFD_SETLK) or tested (F_OFD_GETLK: range comes back F_UNLCK when
    // no other open holds it).
    bool markCall(uint32_t id, int command, struct flock& range) {
        if (lockFd_ < 0) return false;
        range.l_whence = SEEK_SET;
        range.l_start = static_cast<off_t>(id);
        range.l_len = 1;
        int r;
        while ((r = fcntl(lockFd_, command, &range)) == -1 && errno == EINTR) {}
        return r == 0;
    }

    bool mark(uint32_t id, short type) {
        struct flock range {};
        range.l_type = type;
        return markCall(id, F_OFD_SETLK, range);
    }

    bool heldByAnother(uint32_t id) {
        struct flock range {};
        range.l_type = F_WRLCK;
        return markCall(id, F_OFD_GETLK, range) && range.l_type != F_UNLCK;
    }

    std::string directory_;
    std::string database_;
    std::string userDirectory_;
    std::string problem_;  // why the journal cannot be had, once found
    sqlite3* db_ = nullptr;
    sqlite3_int64 directoryId_ = 0;
    int lockFd_ = -1;
    bool inTransaction_ = false;
    std::vector<const char*> texts_;
    std::vector<sqlite3_stmt*> statements_;
};

}  // namespace

std::string journalDirectory(const std::string& chosen, const char* stateHome, const char* home) {
    if (!chosen.empty()) return chosen;
    // A relative XDG_STATE_HOME is to be ignored.
    if (stateHome != nullptr && stateHome[0] == '/') return std::string(stateHome) + "/rosterix";
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/rosterix";
    return {};
}

std::unique_ptr<Journal> openSqliteJournal(const std::string& journalDir, const std::string& userDirectory) {
    return std::make_unique<SqliteJournal>(journalDir, userDirectory);
}

JournalChoice chooseJournal(const std::string& userDirectory, bool given, const std::string& directory, bool off) {
    JournalChoice choice;
    if (off) return choice;
    const std::string where =
        journalDirectory(given ? directory : std::string(), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    if (where.empty()) {
        choice.problem =
            "the journal cannot be kept: neither XDG_STATE_HOME nor HOME is set, so nothing was written; "
            "name its directory with --journal DIR, or run without one with --no-journal";
        return choice;
    }
    choice.journal = openSqliteJournal(where, userDirectory);
    return choice;
}

}  // namespace rosterix
