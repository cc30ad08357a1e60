// Undo of the real program where it once went wrong, one case each: a user
// file changed between a pass and its undo (a user deleted and the record
// taken by another, a file packed, blank slots and users of one name, values
// the host wrote, flags changed by hand) and a journal whose rows were
// changed by SQL. The user files are compared whole; the counts undo prints
// are checked for adding up to the pass's entries.
//
// The journal's database is found by its header and changed through the
// rows a pass added to it, as any SQLite client could: the tests know which
// row holds the pass by the words of the command in it, not by its layout.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/Crc.h"
#include "tests/core/CrcCollision.h"
#include "tests/e2e/TmuxSession.h"
#include "tools/SampleBase.h"

namespace rosterix::e2e {
namespace {

using sample::FixtureUser;

constexpr size_t BbsRecord = 1016;
constexpr size_t BbsAccess = 0x1B4;
constexpr size_t BbsLevel = 0x1C2;
constexpr size_t TxRecord = 711;

// Whole files compared; a difference is told by its record and offset.
::testing::AssertionResult sameRecords(const std::string& got, const std::string& want, size_t recordSize) {
    if (got == want) return ::testing::AssertionSuccess();
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size() << " were meant";
    size_t at = 0;
    while (got[at] == want[at]) ++at;
    char where[80];
    std::snprintf(where, sizeof where, "record %zu differs first at its byte 0x%zX", at / recordSize + 1,
                  at % recordSize);
    return ::testing::AssertionFailure() << where;
}
::testing::AssertionResult sameBbs(const std::string& got, const std::string& want) {
    return sameRecords(got, want, BbsRecord);
}
::testing::AssertionResult sameTx(const std::string& got, const std::string& want) {
    return sameRecords(got, want, TxRecord);
}

FixtureUser person(std::string name, uint16_t level, uint8_t sex, std::string access = "", uint16_t log = 1) {
    FixtureUser u;
    u.name = std::move(name);
    u.securityLevel = level;
    u.sex = sex;
    u.accessFlags = std::move(access);
    u.logLevel = log;
    return u;
}

// n users of their own names, levels 10, 20 and 30 in turn.
std::vector<FixtureUser> people(int n) {
    std::vector<FixtureUser> users;
    for (int i = 0; i < n; ++i)
        users.push_back(person("Caller " + std::to_string(i + 1), static_cast<uint16_t>(10 * (1 + i % 3)),
                               static_cast<uint8_t>(1 + i % 2)));
    return users;
}

// A blank slot: a record of no user, name length 0, sex 0.
FixtureUser blank() { return person("", 10, 0); }

// The counts an undo prints: restored (or would restore), already back, left.
struct Counts {
    bool found = false;
    int restored = 0, back = 0, left = 0;
};
Counts countsIn(const std::string& out, unsigned pass, bool dryRun = false) {
    const std::regex line(dryRun ? "undo of pass " + std::to_string(pass) +
                                       " \\(.*\\): would restore (\\d+), already back (\\d+), leave (\\d+)"
                                 : "undo of pass " + std::to_string(pass) +
                                       " \\(.*\\): restored (\\d+), already back (\\d+), left (\\d+)");
    std::smatch m;
    Counts c;
    if (!std::regex_search(out, m, line)) return c;
    c = {true, std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
    return c;
}

// --- the journal's rows, as an SQLite client sees them --------------------

struct Value {
    int type = SQLITE_NULL;
    int64_t number = 0;
    double real = 0;
    std::string bytes;  // text or blob
    bool operator==(const Value& o) const {
        return type == o.type && number == o.number && real == o.real && bytes == o.bytes;
    }
};

struct Row {
    std::string table;
    int64_t rowid = 0;
    std::vector<std::string> columns;
    std::vector<Value> values;
    // The value of the first text column that holds `text`, or -1.
    int textColumn(const std::string& text) const {
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i].type == SQLITE_TEXT && values[i].bytes == text) return static_cast<int>(i);
        return -1;
    }
    bool holdsText(const std::string& part) const {
        for (const Value& v : values)
            if (v.type == SQLITE_TEXT && v.bytes.find(part) != std::string::npos) return true;
        return false;
    }
};

using Snapshot = std::map<std::pair<std::string, int64_t>, Row>;

// The database of a journal directory: the file that begins with SQLite's
// header.
class JournalDatabase {
public:
    explicit JournalDatabase(const std::string& directory) {
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            std::ifstream in(entry.path(), std::ios::binary);
            char head[16] = {};
            in.read(head, sizeof head);
            if (in && std::memcmp(head, "SQLite format 3", 16) == 0) path_ = entry.path().string();
        }
        if (path_.empty() || sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "no journal database in " << directory;
            return;
        }
        sqlite3_busy_timeout(db_, 5000);
    }
    ~JournalDatabase() { sqlite3_close(db_); }
    JournalDatabase(const JournalDatabase&) = delete;
    JournalDatabase& operator=(const JournalDatabase&) = delete;

    // Every row of every table the database lists.
    Snapshot rows() {
        Snapshot all;
        for (const std::string& table :
             texts("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db_, ("SELECT rowid, * FROM \"" + table + "\"").c_str(), -1, &st, nullptr) !=
                SQLITE_OK) {
                sqlite3_finalize(st);
                continue;  // a table without rowids
            }
            while (sqlite3_step(st) == SQLITE_ROW) {
                Row row;
                row.table = table;
                row.rowid = sqlite3_column_int64(st, 0);
                for (int i = 1; i < sqlite3_column_count(st); ++i) {
                    row.columns.push_back(sqlite3_column_name(st, i));
                    Value v;
                    v.type = sqlite3_column_type(st, i);
                    if (v.type == SQLITE_INTEGER) v.number = sqlite3_column_int64(st, i);
                    if (v.type == SQLITE_FLOAT) v.real = sqlite3_column_double(st, i);
                    if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
                        const void* p = v.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, i))
                                                              : sqlite3_column_blob(st, i);
                        v.bytes.assign(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, i)));
                    }
                    row.values.push_back(v);
                }
                all[{table, row.rowid}] = row;
            }
            sqlite3_finalize(st);
        }
        return all;
    }

    // The row with every value it holds (a table whose key is its rowid gets
    // it from its key's column); false when the database refuses it.
    bool insert(const Row& row) {
        std::string names, marks;
        for (const std::string& c : row.columns) {
            names += (names.empty() ? "\"" : ", \"") + c + "\"";
            marks += marks.empty() ? "?" : ", ?";
        }
        sqlite3_stmt* st = prepare("INSERT INTO \"" + row.table + "\" (" + names + ") VALUES (" + marks + ")");
        for (size_t i = 0; i < row.values.size(); ++i) bind(st, static_cast<int>(i) + 1, row.values[i]);
        return finish(st);
    }
    bool update(const Row& row, const std::string& column, const Value& v) {
        sqlite3_stmt* st = prepare("UPDATE \"" + row.table + "\" SET \"" + column + "\" = ? WHERE rowid = ?");
        bind(st, 1, v);
        sqlite3_bind_int64(st, 2, row.rowid);
        return finish(st);
    }
    bool remove(const Row& row) {
        sqlite3_stmt* st = prepare("DELETE FROM \"" + row.table + "\" WHERE rowid = ?");
        sqlite3_bind_int64(st, 1, row.rowid);
        return finish(st);
    }

private:
    std::vector<std::string> texts(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = prepare(sql);
        while (st != nullptr && sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
        return st;
    }
    static void bind(sqlite3_stmt* st, int at, const Value& v) {
        switch (v.type) {
            case SQLITE_INTEGER: sqlite3_bind_int64(st, at, v.number); break;
            case SQLITE_FLOAT: sqlite3_bind_double(st, at, v.real); break;
            case SQLITE_TEXT:
                sqlite3_bind_text(st, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
                break;
            case SQLITE_BLOB:
                sqlite3_bind_blob(st, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
                break;
            default: sqlite3_bind_null(st, at);
        }
    }
    bool finish(sqlite3_stmt* st) {
        const bool done = st != nullptr && sqlite3_step(st) == SQLITE_DONE;
        if (st != nullptr && !done) ADD_FAILURE() << sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        return done;
    }

    std::string path_;
    sqlite3* db_ = nullptr;
};

// The rows a command added to the journal, told apart by what they hold:
// the pass's own row holds its action word, a directory's row the
// directory's path; the others hold the pass's changes.
struct PassRows {
    std::vector<Row> rows;
    const Row* pass = nullptr;
    const Row* directory = nullptr;
    std::vector<const Row*> changes;
};
PassRows rowsAdded(const Snapshot& before, const Snapshot& after, const std::string& action,
                   const std::string& directory) {
    PassRows added;
    for (const auto& [key, row] : after)
        if (before.count(key) == 0) added.rows.push_back(row);
    for (const Row& row : added.rows) {
        if (added.directory == nullptr && row.holdsText(directory))
            added.directory = &row;
        else if (added.pass == nullptr && row.textColumn(action) >= 0)
            added.pass = &row;
        else
            added.changes.push_back(&row);
    }
    return added;
}

class UndoFaults : public ::testing::Test {
public:
    // The program on this board with this journal.
    ProgramResult run(const TempDir& onBoard, const TempDir& withJournal, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {rosterixBinary(), "--dir", onBoard.path(), "--journal",
                                             withJournal.path()});
        return runProgram(arguments, {"", false, {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE", "NO_COLOR"}, 10000ms});
    }
    ProgramResult run(std::vector<std::string> arguments) { return run(board, journal, std::move(arguments)); }

    void base(const std::vector<FixtureUser>& users, const TempDir& onBoard, uint32_t seed = 1) {
        ASSERT_TRUE(sample::writeFixtureBase(onBoard.path(), users, seed));
    }
    void base(const std::vector<FixtureUser>& users) { base(users, board); }

    static uint16_t level(const std::string& bbs, size_t r) {
        return static_cast<uint16_t>(static_cast<uint8_t>(bbs[r * BbsRecord + BbsLevel]) |
                                     static_cast<uint8_t>(bbs[r * BbsRecord + BbsLevel + 1]) << 8);
    }
    static void setLevel(std::string& bbs, size_t r, uint16_t v) { sample::putLe16(bbs, r * BbsRecord + BbsLevel, v); }

    TempDir board;
    TempDir journal;
};

// A user deleted and the record taken by a new user whose name was made to
// give the CRC-32C of the deleted one's (length byte, name, sex): the new
// user is someone else and keeps every byte.
TEST_F(UndoFaults, ANameCraftedToCollideInADeletedUsersRecordGetsNothing) {
    std::vector<FixtureUser> users = people(12);
    users[4].name = "Wilhelmina Quartermaine";
    base(users);
    ASSERT_EQ(run({"set", "level", "99", "--records", "5"}).status, 0);

    // The sysop deletes user 5; a new user signs up into the record, every
    // byte of it new, at the level the pass left.
    FixtureUser forger = person(testing::collidingName(users[4].name, users[4].sex, "Forger"), 99, users[4].sex, "ABC", 3);
    ASSERT_EQ(testing::crc32cBitwise(char(forger.name.size()) + forger.name + char(forger.sex)),
              testing::crc32cBitwise(char(users[4].name.size()) + users[4].name + char(users[4].sex)));
    std::vector<FixtureUser> now = users;
    now[4] = forger;
    std::string bbs = sample::usersBbsImage(users, 1), tx = sample::usersTxImage(users, 1);
    bbs.replace(4 * BbsRecord, BbsRecord, sample::usersBbsImage(now, 77), 4 * BbsRecord, BbsRecord);
    tx.replace(4 * TxRecord, TxRecord, sample::usersTxImage(now, 77), 4 * TxRecord, TxRecord);
    setLevel(bbs, 4, 99);
    board.write("Users.Bbs", bbs);
    board.write("UsersTx.Bbs", tx);

    const ProgramResult undo = run({"undo", "1"});
    EXPECT_EQ(undo.status, 1) << undo.out << undo.err;
    const Counts c = countsIn(undo.out, 1);
    EXPECT_TRUE(c.found) << undo.out;
    EXPECT_EQ(c.restored + c.back + c.left, 1);
    EXPECT_EQ(c.left, 1);
    EXPECT_NE(undo.err.find("its user is nowhere in the file"), std::string::npos) << undo.err;
    EXPECT_TRUE(sameBbs(board.read("Users.Bbs"), bbs)) << "the new user was given the deleted one's level";
    EXPECT_TRUE(sameTx(board.read("UsersTx.Bbs"), tx));
}

// Rows of a pass changed by SQL: each such pass is refused with nothing
// written, where undo of it as it was would write; the journal's own passes
// are still undone.
TEST_F(UndoFaults, APassWhoseJournalRowsWereChangedIsRefusedAndNothingIsWritten) {
    // A board of its own, its journal, and another directory (a copy of the
    // board, or a second journal).
    struct Ground {
        TempDir board, journal, other;
    };
    struct Case {
        const char* what;
        // Makes the damaged pass (the journal holds pass 1 already) and
        // gives its id.
        std::function<unsigned(UndoFaults&, Ground&)> damage;
    };
    const Case cases[] = {
        {"a copy's pass moved to the live board's directory",
         [](UndoFaults& t, Ground& g) -> unsigned {
             // The same pass on the board (2) and on a copy of it (3): the
             // copy's, said by SQL to be of the board, would put the board's
             // records back.
             EXPECT_EQ(t.run(g.board, g.journal, {"set", "level", "88", "--records", "1-5"}).status, 0);
             t.base(people(20), g.other);
             const Snapshot before = JournalDatabase(g.journal.path()).rows();
             EXPECT_EQ(t.run(g.other, g.journal, {"set", "level", "88", "--records", "1-5"}).status, 0);
             JournalDatabase db(g.journal.path());
             const PassRows copy = rowsAdded(before, db.rows(), "set", g.other.path());
             const PassRows live = rowsAdded({}, before, "set", g.board.path());
             if (copy.pass == nullptr || copy.directory == nullptr || live.pass == nullptr ||
                 live.directory == nullptr) {
                 ADD_FAILURE() << "the passes' and directories' rows are not told apart";
                 return 0;
             }
             // The column of a pass that names its directory: the board's
             // pass holds the board's rowid there, the copy's the copy's.
             bool moved = false;
             for (size_t i = 0; i < copy.pass->values.size() && i < live.pass->values.size(); ++i) {
                 const Value& mine = copy.pass->values[i];
                 const Value& theirs = live.pass->values[i];
                 if (mine.type != SQLITE_INTEGER || mine.number != copy.directory->rowid ||
                     theirs.type != SQLITE_INTEGER || theirs.number != live.directory->rowid)
                     continue;
                 Value to = mine;
                 to.number = live.directory->rowid;
                 moved = db.update(*copy.pass, copy.pass->columns[i], to);
             }
             EXPECT_TRUE(moved) << "no column of the pass names its directory";
             return 3;
         }},
        {"rows of another journal copied in",
         [](UndoFaults& t, Ground& g) -> unsigned {
             // Another journal on the same board makes two passes; the rows
             // of its second go into this journal, which has no pass 2 yet.
             EXPECT_EQ(t.run(g.board, g.other, {"set", "level", "41"}).status, 0);
             const Snapshot before = JournalDatabase(g.other.path()).rows();
             EXPECT_EQ(t.run(g.board, g.other, {"set", "level", "42"}).status, 0);
             const PassRows theirs = rowsAdded(before, JournalDatabase(g.other.path()).rows(), "set", g.board.path());
             EXPECT_TRUE(theirs.pass != nullptr);
             JournalDatabase db(g.journal.path());
             for (const Row& row : theirs.rows) EXPECT_TRUE(db.insert(row)) << row.table;
             return 2;
         }},
        {"the entries deleted and the seal zeroed",
         [](UndoFaults& t, Ground& g) -> unsigned {
             const Snapshot before = JournalDatabase(g.journal.path()).rows();
             EXPECT_EQ(t.run(g.board, g.journal, {"set", "level", "77", "--records", "1-8"}).status, 0);
             JournalDatabase db(g.journal.path());
             const PassRows added = rowsAdded(before, db.rows(), "set", g.board.path());
             if (added.pass == nullptr || added.changes.empty()) {
                 ADD_FAILURE() << "no pass row, or no rows of its changes";
                 return 0;
             }
             for (const Row* row : added.changes) EXPECT_TRUE(db.remove(*row));
             // The seal: the number of entries and their sum, in the columns
             // named for them.
             int zeroed = 0;
             for (size_t i = 0; i < added.pass->columns.size(); ++i) {
                 const std::string& c = added.pass->columns[i];
                 if (added.pass->values[i].type != SQLITE_INTEGER ||
                     (c.find("seal") == std::string::npos && c != "entries" && c.find("sum") == std::string::npos))
                     continue;
                 Value zero;
                 zero.type = SQLITE_INTEGER;
                 zeroed += db.update(*added.pass, c, zero) ? 1 : 0;
             }
             EXPECT_GT(zeroed, 0) << "no column of the seal";
             return 2;
         }},
        {"the planned count edited",
         [](UndoFaults& t, Ground& g) -> unsigned {
             // The plan said to hold one entry more than the pass holds.
             const Snapshot before = JournalDatabase(g.journal.path()).rows();
             EXPECT_EQ(t.run(g.board, g.journal, {"set", "level", "66", "--records", "1-8"}).status, 0);
             JournalDatabase db(g.journal.path());
             const PassRows added = rowsAdded(before, db.rows(), "set", g.board.path());
             if (added.pass == nullptr) {
                 ADD_FAILURE() << "no pass row";
                 return 0;
             }
             bool edited = false;
             for (size_t i = 0; i < added.pass->columns.size(); ++i) {
                 if (added.pass->columns[i] != "planned" || added.pass->values[i].type != SQLITE_INTEGER) continue;
                 Value more = added.pass->values[i];
                 more.number += 1;
                 edited = db.update(*added.pass, added.pass->columns[i], more);
             }
             EXPECT_TRUE(edited) << "no column of the pass holds its planned count";
             return 2;
         }},
        {"the value text edited",
         [](UndoFaults& t, Ground& g) -> unsigned {
             // 99 said to be 98, a level the edit writes too.
             const Snapshot before = JournalDatabase(g.journal.path()).rows();
             EXPECT_EQ(t.run(g.board, g.journal, {"set", "level", "99", "--records", "1-8"}).status, 0);
             JournalDatabase db(g.journal.path());
             const PassRows added = rowsAdded(before, db.rows(), "set", g.board.path());
             const int at = added.pass != nullptr ? added.pass->textColumn("99") : -1;
             if (at < 0) {
                 ADD_FAILURE() << "no column of the pass holds its value's text";
                 return 0;
             }
             Value edited = added.pass->values[static_cast<size_t>(at)];
             edited.bytes = "98";
             EXPECT_TRUE(db.update(*added.pass, added.pass->columns[static_cast<size_t>(at)], edited));
             return 2;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ground g;
        base(people(20), g.board);
        ASSERT_EQ(run(g.board, g.journal, {"set", "level", "55", "--records", "10-20"}).status, 0);
        const unsigned damaged = c.damage(*this, g);
        if (damaged == 0) continue;
        const std::string bbs = g.board.read("Users.Bbs"), tx = g.board.read("UsersTx.Bbs");
        const ProgramResult undo = run(g.board, g.journal, {"undo", std::to_string(damaged)});
        EXPECT_EQ(undo.status, 1) << undo.out;
        EXPECT_NE(undo.err.find("pass " + std::to_string(damaged) + "'s journal is damaged"), std::string::npos)
            << undo.err;
        EXPECT_TRUE(sameBbs(g.board.read("Users.Bbs"), bbs)) << "written after all";
        EXPECT_TRUE(sameTx(g.board.read("UsersTx.Bbs"), tx));
        // Pass 1, where the board still holds what it left, is undone.
        if (level(bbs, 12) == 55) {
            EXPECT_EQ(run(g.board, g.journal, {"undo", "1"}).status, 0);
        }
    }
}

// Five blank slots and a pair of twins among the users, `set level 33` for
// everybody: each blank slot and each twin is told by its bytes, and twins
// put back by hand count as back already.
TEST_F(UndoFaults, BlankSlotsAndTwinsOfAPassOfEverybodyComeBack) {
    std::vector<FixtureUser> users = people(16);
    for (int r : {0, 3, 7, 8, 15}) users[static_cast<size_t>(r)] = blank();
    users[5] = person("Pat Twin", 20, 2);
    users[11] = person("Pat Twin", 30, 2);
    base(users);
    const std::string original = board.read("Users.Bbs"), originalTx = board.read("UsersTx.Bbs");
    const ProgramResult set = run({"set", "level", "33"});
    ASSERT_EQ(set.status, 0) << set.err;
    const Counts dry = countsIn(run({"undo", "1", "--dry-run"}).out, 1, true);
    EXPECT_TRUE(dry.found && dry.restored == 16 && dry.back == 0 && dry.left == 0);
    std::string all = original;
    for (size_t r = 0; r < users.size(); ++r) setLevel(all, r, 33);
    EXPECT_TRUE(sameBbs(board.read("Users.Bbs"), all));

    // The twins' levels put back by hand.
    std::string bbs = board.read("Users.Bbs");
    setLevel(bbs, 5, 20);
    setLevel(bbs, 11, 30);
    board.write("Users.Bbs", bbs);
    const ProgramResult undo = run({"undo", "1"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    const Counts c = countsIn(undo.out, 1);
    EXPECT_TRUE(c.found) << undo.out;
    EXPECT_EQ(c.restored, 14);
    EXPECT_EQ(c.back, 2);
    EXPECT_EQ(c.left, 0);
    EXPECT_TRUE(sameBbs(board.read("Users.Bbs"), original));
    EXPECT_TRUE(sameTx(board.read("UsersTx.Bbs"), originalTx));
}

// `set level 99 --records 1-10`, then record 3 deleted and the file packed:
// the nine users who remain are found where they stand now.
TEST_F(UndoFaults, UsersOfAPackedFileAreFoundWhereTheyStandNow) {
    const std::vector<FixtureUser> users = people(14);
    base(users);
    ASSERT_EQ(run({"set", "level", "99", "--records", "1-10"}).status, 0);
    auto pack = [](std::string image, size_t size) { return image.erase(2 * size, size); };
    const std::string bbs = pack(board.read("Users.Bbs"), BbsRecord), tx = pack(board.read("UsersTx.Bbs"), TxRecord);
    board.write("Users.Bbs", bbs);
    board.write("UsersTx.Bbs", tx);

    // History names each user the pass changed, found where the user stands
    // now, beside the record the pass changed; the deleted one is "?".
    const ProgramResult shown = run({"history", "1"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    for (size_t r = 0; r < 10; ++r) {
        const std::string name = r == 2 ? "\\?" : users[r].name;
        const std::regex row("(^|\n) *" + std::to_string(r + 1) + "  +" + name + "  ");
        EXPECT_TRUE(std::regex_search(shown.out, row)) << name << " at " << r + 1 << ":\n" << shown.out;
    }

    const ProgramResult undo = run({"undo", "1"});
    EXPECT_EQ(undo.status, 1) << "the deleted user is left";
    const Counts c = countsIn(undo.out, 1);
    EXPECT_TRUE(c.found) << undo.out;
    EXPECT_EQ(c.restored, 9);
    EXPECT_EQ(c.back, 0);
    EXPECT_EQ(c.left, 1);
    EXPECT_NE(undo.err.find("its user is nowhere in the file"), std::string::npos) << undo.err;
    std::string want = sample::usersBbsImage(users, 1);
    want.erase(2 * BbsRecord, BbsRecord);
    EXPECT_TRUE(sameBbs(board.read("Users.Bbs"), want));
    EXPECT_TRUE(sameTx(board.read("UsersTx.Bbs"), tx));
}

// Log levels the host wrote that are none of the four, set to Normal and
// undone: each comes back as it was.
TEST_F(UndoFaults, LogLevelsOutsideTheNamedOnesComeBack) {
    std::vector<FixtureUser> users = people(10);
    users[1].logLevel = 7;
    users[4].logLevel = 300;
    users[8].logLevel = 65535;
    users[6].logLevel = 3;
    base(users);
    const std::string original = board.read("UsersTx.Bbs");
    ASSERT_EQ(run({"set", "log", "normal"}).status, 0);
    ASSERT_FALSE(board.read("UsersTx.Bbs") == original);
    const ProgramResult undo = run({"undo", "1"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    const Counts c = countsIn(undo.out, 1);
    EXPECT_TRUE(c.found && c.restored == 4 && c.back == 0 && c.left == 0) << undo.out;
    EXPECT_TRUE(sameTx(board.read("UsersTx.Bbs"), original));
}

// A pass turns on B and D; D is turned off by hand on two users, one whose
// D the pass turned on and one who had it before: undo turns B off on both
// and leaves D as the hand left it.
TEST_F(UndoFaults, FlagsChangedByHandSinceThePassStayAsTheHandLeftThem) {
    std::vector<FixtureUser> users = people(8);
    for (FixtureUser& u : users) u.accessFlags = "A";
    users[2].accessFlags = "AD";
    base(users);
    const std::string original = board.read("Users.Bbs");
    ASSERT_EQ(run({"enable", "access", "BD"}).status, 0);
    std::string bbs = board.read("Users.Bbs");
    const uint32_t d = 1u << 3;
    for (size_t r : {size_t{2}, size_t{5}}) {
        const size_t at = r * BbsRecord + BbsAccess;
        sample::putLe32(bbs, at, (static_cast<uint8_t>(bbs[at]) | static_cast<uint8_t>(bbs[at + 1]) << 8) & ~d);
    }
    board.write("Users.Bbs", bbs);
    const ProgramResult undo = run({"undo", "1"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    const Counts c = countsIn(undo.out, 1);
    EXPECT_TRUE(c.found && c.restored == 8 && c.back == 0 && c.left == 0) << undo.out;
    users[2].accessFlags = "A";  // D is off now, as the hand left it
    EXPECT_TRUE(sameBbs(board.read("Users.Bbs"), sample::usersBbsImage(users, 1)));
}

// Restored, already back and left add up to the pass's entries, a dry run
// and the undo alike, and a pass with records left is undone again once they
// can be; a pass that matched nobody is in history.
TEST_F(UndoFaults, TheCountsOfAnUndoAddUpToItsPassesEntries) {
    const std::vector<FixtureUser> users = people(12);
    base(users);
    ASSERT_EQ(run({"set", "level", "99"}).status, 0);
    std::string bbs = board.read("Users.Bbs");
    setLevel(bbs, 1, users[1].securityLevel);  // back by hand
    setLevel(bbs, 3, 50);                      // changed since
    bbs[7 * BbsRecord + 1] = 'K';              // renamed: no longer in the file
    board.write("Users.Bbs", bbs);

    const ProgramResult dry = run({"undo", "1", "--dry-run"});
    const Counts would = countsIn(dry.out, 1, true);
    EXPECT_TRUE(would.found && would.restored == 9 && would.back == 1 && would.left == 2) << dry.out;
    EXPECT_TRUE(sameBbs(board.read("Users.Bbs"), bbs)) << "a dry run writes nothing";

    ProgramResult undo = run({"undo", "1"});
    EXPECT_EQ(undo.status, 1);
    Counts c = countsIn(undo.out, 1);
    EXPECT_TRUE(c.found && c.restored == 9 && c.back == 1 && c.left == 2) << undo.out;
    EXPECT_NE(undo.err.find("changed since"), std::string::npos) << undo.err;

    // Record 4 holds the pass's value again: a second undo puts it back.
    bbs = board.read("Users.Bbs");
    setLevel(bbs, 3, 99);
    board.write("Users.Bbs", bbs);
    undo = run({"undo", "1"});
    EXPECT_EQ(undo.status, 1);
    c = countsIn(undo.out, 1);
    EXPECT_TRUE(c.found && c.restored == 1 && c.back == 10 && c.left == 1) << undo.out;
    std::string want = sample::usersBbsImage(users, 1);
    want[7 * BbsRecord + 1] = 'K';
    setLevel(want, 7, 99);
    EXPECT_TRUE(sameBbs(board.read("Users.Bbs"), want));

    const ProgramResult nobody = run({"set", "level", "77", "--name", "Nobody Here At All"});
    EXPECT_EQ(nobody.status, 0) << nobody.err;
    const std::regex listed("(^|\n) *[0-9]+  +[-0-9: ]+  +set level 77 .* done");
    EXPECT_TRUE(std::regex_search(run({"history"}).out, listed)) << "a pass that matched nobody is in history";
}

}  // namespace
}  // namespace rosterix::e2e
