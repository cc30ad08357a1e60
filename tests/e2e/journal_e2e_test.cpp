// The journal of the real program as the disk sees it: how often a pass
// syncs before its first record write, the one directory the user files and
// the journal share, and the places the journal refuses.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/TmuxSession.h"
#include "tools/SampleBase.h"

namespace rosterix::e2e {
namespace {

ProgramResult rosterix(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), rosterixBinary());
    return runProgram(arguments, {"", false, {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE", "NO_COLOR"}, 10000ms});
}

bool haveStrace() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

// The syncs (fsync, fdatasync) a run makes before its first write to a user
// file, from strace's record of its calls.
int syncsBeforeFirstRecordWrite(const std::string& trace) {
    static const std::regex opened(R"re(openat\(.*"[^"]*Users(Tx)?\.Bbs", .*\) = (\d+))re");
    static const std::regex synced(R"re(\b(fsync|fdatasync)\()re");
    static const std::regex written(R"re(\bpwrite64\((\d+),)re");
    std::set<std::string> userFiles;
    std::istringstream lines(trace);
    int syncs = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, opened)) userFiles.insert(m[2]);
        if (std::regex_search(line, m, written) && userFiles.count(m[1]) != 0) return syncs;
        if (std::regex_search(line, synced)) ++syncs;
    }
    return -1;  // no record written
}

class JournalEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sample::writeFixtureBase(board.path(), sample::sampleUsers(Users, 3)));
        before = board.read("Users.Bbs");
    }

    // A pass under strace: the syncs it made before its first record write.
    int syncsOfPass(const std::string& dir, const std::string& level) {
        const std::string trace = traces.file("trace");
        ProgramResult run = runProgram({"strace", "-f", "-qq", "-e", "trace=openat,fsync,fdatasync,pwrite64", "-o",
                                        trace, rosterixBinary(), "--dir", dir, "--journal", journal.path(), "set",
                                        "level", level},
                                       // The leak checker cannot work under strace.
                                       {"", false, {"LANG=C.UTF-8", "ASAN_OPTIONS=detect_leaks=0"}, 20000ms});
        EXPECT_EQ(run.status, 0) << run.err;
        std::ifstream in(trace);
        std::stringstream text;
        text << in.rdbuf();
        const int syncs = syncsBeforeFirstRecordWrite(text.str());
        EXPECT_GE(syncs, 1) << "a pass that writes syncs its journal first";
        return syncs;
    }

    static constexpr int Users = 3000;
    TempDir board;
    TempDir journal;
    TempDir traces;
    std::string before;
};

TEST_F(JournalEndToEnd, APassSyncsAtMostTwiceBeforeItsFirstRecordWrite) {
    if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
    EXPECT_LE(syncsOfPass(board.path(), "21"), 2) << "the first pass into a new journal";
    EXPECT_LE(syncsOfPass(board.path(), "22"), 2) << "the next one";
    TempDir other;
    ASSERT_TRUE(sample::writeFixtureBase(other.path(), sample::sampleUsers(Users, 4)));
    EXPECT_LE(syncsOfPass(other.path(), "23"), 2) << "a directory new to the journal";
    // Passes until the journal's log is folded into the database at the end
    // of one; the pass after it syncs no more than the others.
    const std::string log = journal.file("journal.sqlite-wal");
    bool folded = false;
    for (int i = 0; i < 40 && !folded; ++i) {
        const auto grown = std::filesystem::file_size(log);
        EXPECT_LE(syncsOfPass(board.path(), std::to_string(30 + i)), 2) << "pass " << i;
        folded = std::filesystem::file_size(log) < grown;
    }
    ASSERT_TRUE(folded) << "the log never folded";
    EXPECT_LE(syncsOfPass(board.path(), "99"), 2) << "the pass after the fold";
}

// Another program's last connection to the journal folds its log into the
// database and deletes it as it closes. The pass that makes the log anew
// syncs it twice (its header, then the commit) and the directory twice
// (SQLite's sync, whose failure it ignores, then the journal's own); the
// next one is back to two.
TEST_F(JournalEndToEnd, APassThatMakesTheLogAnewSyncsItsNameBeforeItsFirstRecordWrite) {
    if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
    EXPECT_LE(syncsOfPass(board.path(), "21"), 2);
    EXPECT_LE(syncsOfPass(board.path(), "22"), 2);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(journal.file("journal.sqlite").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "SELECT COUNT(*) FROM passes", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_FALSE(std::filesystem::exists(journal.file("journal.sqlite-wal")));
    EXPECT_EQ(syncsOfPass(board.path(), "23"), 4) << "the pass that makes the log anew";
    EXPECT_LE(syncsOfPass(board.path(), "24"), 2) << "the pass after it";
}

TEST_F(JournalEndToEnd, TheUserFilesAndTheJournalNameOneDirectory) {
    namespace fs = std::filesystem;
    // The board in t/Users, named t/users: found without regard to case, by
    // the user files and the journal alike.
    const std::string real = board.file("t/Users");
    fs::create_directories(real);
    fs::rename(board.file("Users.Bbs"), real + "/Users.Bbs");
    fs::rename(board.file("UsersTx.Bbs"), real + "/UsersTx.Bbs");
    const std::string given = board.file("t/users");
    ProgramResult set = rosterix({"--dir", given, "--journal", journal.path(), "set", "level", "77"});
    ASSERT_EQ(set.status, 0) << set.err;
    ProgramResult undo = rosterix({"--dir", board.file("T/USERS/"), "--journal", journal.path(), "undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.out.rfind("undo of pass ", 0), 0u) << undo.out;
    EXPECT_NE(undo.out.find("): restored "), std::string::npos) << undo.out;
    EXPECT_EQ(sample::readFile(real + "/Users.Bbs"), before);
}

TEST_F(JournalEndToEnd, AJournalPlaceItCannotUseIsRefusedWholeAndLeavesNothing) {
    namespace fs = std::filesystem;
    fs::create_directories(journal.file("real"));
    fs::permissions(journal.file("real"), fs::perms::owner_all);
    fs::create_directory_symlink(journal.file("real"), journal.file("link"));
    // A path longer than SQLite opens, made of short names.
    std::string deep = journal.path();
    while (deep.size() < 600) deep += "/abcdefghij";
    const struct {
        std::string place;
        std::string says;
    } cases[] = {
        {journal.file("link") + "/", journal.file("link") + " is a symbolic link"},
        {journal.file("link") + "//", journal.file("link") + " is a symbolic link"},
        {deep, deep + "/journal.sqlite"},
    };
    for (const auto& c : cases) {
        ProgramResult set = rosterix({"--dir", board.path(), "--journal", c.place, "set", "level", "66"});
        EXPECT_EQ(set.status, 1) << c.place;
        EXPECT_NE(set.err.find(c.says), std::string::npos) << "the whole path: " << set.err;
        EXPECT_EQ(board.read("Users.Bbs"), before) << c.place;
    }
    EXPECT_TRUE(fs::is_empty(journal.file("real"))) << "nothing is made through the link";
    EXPECT_FALSE(fs::exists(journal.file("abcdefghij"))) << "nothing is made for a journal that cannot be";
}

}  // namespace
}  // namespace rosterix::e2e
