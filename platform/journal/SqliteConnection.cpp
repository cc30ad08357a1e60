#include "platform/journal/SqliteConnection.h"

#include "platform/journal/JournalWait.h"

namespace rosterix {

namespace {

sqlite3_vfs* systemVfs = nullptr;

int sleepThroughVfs(sqlite3_vfs*, int microseconds) {
    if (sleptInstead(microseconds)) return microseconds;
    return systemVfs->xSleep(systemVfs, microseconds);
}

// The journal's connections go through the system's VFS under a name of
// their own, with the sleep above. Registered with the first connection;
// null when it cannot be (the connections then use the system's as it is).
const char* journalVfs() {
    static sqlite3_vfs vfs;
    static const bool registered = [] {
        systemVfs = sqlite3_vfs_find(nullptr);
        if (systemVfs == nullptr) return false;
        vfs = *systemVfs;
        vfs.pNext = nullptr;
        vfs.zName = "rosterix-journal";
        vfs.xSleep = sleepThroughVfs;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return registered ? vfs.zName : nullptr;
}

}  // namespace

bool SqliteConnection::open(const std::string& path, std::string& why) {
    // The page cache takes its pages one by one as it needs them, not
    // twenty at once as it begins: the store holds only a few. This can
    // only be said before SQLite first starts; when something in the
    // process started it already, the cache begins as it would.
    static const bool pagesOneByOne = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;
    (void)pagesOneByOne;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, journalVfs()) != SQLITE_OK) {
        why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, WaitMilliseconds);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    return true;
}

void SqliteConnection::close() {
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    statements_.clear();
    texts_.clear();
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
}

int SqliteConnection::exec(const char* sql) {
    return db_ != nullptr ? sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) : SQLITE_MISUSE;
}

int SqliteConnection::patiently(const char* sql) {
    sqlite3_busy_timeout(db_, 0);
    int result = SQLITE_OK;
    withinTheWait([&] {
        result = exec(sql);
        return (result & 0xFF) != SQLITE_BUSY && (result & 0xFF) != SQLITE_LOCKED;
    });
    sqlite3_busy_timeout(db_, WaitMilliseconds);
    return result;
}

sqlite3_stmt* SqliteConnection::statement(const char* sql) {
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

void SqliteConnection::setWait(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

int SqliteConnection::foldLog() {
    return sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

int stepOnce(sqlite3_stmt* statement) {
    const int step = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return step;
}

std::string columnText(sqlite3_stmt* row, int column) {
    const unsigned char* text = sqlite3_column_text(row, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace rosterix
