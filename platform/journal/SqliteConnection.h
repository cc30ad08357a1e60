// One connection to a journal's database, through the journal's own VFS (the
// system's, with the sleep of JournalWait), and the statements prepared on
// it. A statement is prepared once and kept until the connection closes;
// every use binds what it needs, and step() leaves it reset with no
// bindings, ready for the next.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace rosterix {

class SqliteConnection {
public:
    SqliteConnection() = default;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection() { close(); }

    bool isOpen() const { return db_ != nullptr; }

    // Opens the database file at path, read and write, never through a
    // symbolic link, waiting for other connections up to the journal's
    // wait. The log stays from run to run and is folded into the database
    // only when the store asks, never at a close nor inside a commit. False
    // with SQLite's why when it cannot be opened.
    bool open(const std::string& path, std::string& why);
    void close();

    int exec(const char* sql);
    // exec, tried again while another connection holds the database, until
    // the wait is over (also where SQLite gives up at once rather than wait).
    int patiently(const char* sql);

    // The statement of `sql` (a string that lives as long as the program),
    // prepared at its first use; null when it cannot be prepared.
    sqlite3_stmt* statement(const char* sql);

    // How long SQLite waits for another connection before it gives up.
    void setWait(int milliseconds);
    // Folds the log into the database and empties it.
    int foldLog();

    int errorCode() const { return db_ != nullptr ? sqlite3_errcode(db_) : SQLITE_OK; }
    const char* errorText() const { return sqlite3_errmsg(db_); }
    sqlite3_int64 lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

private:
    sqlite3* db_ = nullptr;
    std::vector<const char*> texts_;
    std::vector<sqlite3_stmt*> statements_;
};

// Steps a statement once, then resets it and clears its bindings: SQLite's
// code of the step.
int stepOnce(sqlite3_stmt* statement);

// The text of a column, empty for NULL.
std::string columnText(sqlite3_stmt* row, int column);

}  // namespace rosterix
