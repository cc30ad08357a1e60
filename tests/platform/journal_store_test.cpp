// The journal's store on its own: what it keeps of the journal, of each
// directory and of each pass, how it bounds itself, how it knows a pass
// still runs, and what it does when its own files or their syncs fail.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/journal/SqliteJournal.h"
#include "tools/SampleBase.h"

namespace rosterix {
namespace {

namespace fs = std::filesystem;

constexpr const char* Attribute = "user.rosterix.directory";

class JournalStore : public ::testing::Test {
protected:
    JournalStore() : journalDir(dir.file("state")), board(dir.file("board")) { fs::create_directories(board); }
    ~JournalStore() override {
        setJournalDirectorySync(nullptr);
        setJournalSleep(nullptr);
    }

    std::unique_ptr<Journal> open(const std::string& userDirectory, const JournalBounds& bounds = JournalBounds{},
                                  int fd = -1) {
        return openSqliteJournal(journalDir, userDirectory, bounds, fd);
    }

    // A whole pass: begun, `bytes` of entries planned in stretches of 4 KiB,
    // committed with `proof`, finished.
    static uint32_t pass(Journal& j, size_t bytes = 16, uint64_t proof = 0,
                         std::vector<JournalDrop>* dropped = nullptr) {
        JournalPass p;
        std::snprintf(p.edit, sizeof p.edit, "level");
        std::snprintf(p.action, sizeof p.action, "set");
        EXPECT_TRUE(j.begin(p).ok());
        const std::vector<uint8_t> stretch(4096, 0x5A);
        int16_t first = 0;
        for (size_t at = 0; at < bytes; at += stretch.size(), first = static_cast<int16_t>(first + 256)) {
            EXPECT_TRUE(j.plan(p.id, first, stretch.data(), std::min(stretch.size(), bytes - at)).ok());
        }
        JournalSeal seal;
        seal.proof = proof;
        const Outcome committed = j.commit(p.id, seal);
        EXPECT_TRUE(committed.ok()) << committed.why();
        const Outcome finished = j.finish(p.id, JournalCounts{}, dropped);
        EXPECT_TRUE(finished.ok()) << finished.why();
        return p.id;
    }

    static std::vector<JournalPass> passes(Journal& j, bool all = false) {
        std::vector<JournalPass> out;
        const Outcome read = j.passes(all, [&](const JournalPass& p) {
            out.insert(out.begin(), p);
            return true;
        });
        EXPECT_TRUE(read.ok()) << read.why();
        return out;
    }
    static std::vector<uint32_t> ids(Journal& j, bool all = true) {
        std::vector<uint32_t> out;
        for (const JournalPass& p : passes(j, all)) out.push_back(p.id);
        return out;
    }

    // SQL on the database behind the journal's back.
    void sql(const std::string& statements) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((journalDir + "/journal.sqlite").c_str(), &db), SQLITE_OK);
        char* why = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &why), SQLITE_OK) << (why ? why : "");
        sqlite3_free(why);
        sqlite3_close(db);
    }

    // The directory's attribute, empty when it has none.
    static std::string attribute(const std::string& path) {
        char value[512];
        const ssize_t n = getxattr(path.c_str(), Attribute, value, sizeof value);
        return n > 0 ? std::string(value, static_cast<size_t>(n)) : std::string();
    }
    static std::string bytesOf(const uint8_t* bytes, size_t size) {
        return std::string(reinterpret_cast<const char*>(bytes), size);
    }

    sample::TempDir dir;
    std::string journalDir;
    std::string board;
};

// A journal of schema 4, as the version before kept it.
constexpr const char* ToSchema4 =
    "DROP TABLE journal; ALTER TABLE directories DROP COLUMN token; ALTER TABLE directories DROP COLUMN marked; "
    "ALTER TABLE directories DROP COLUMN by_path; ALTER TABLE passes DROP COLUMN proof; ALTER TABLE passes DROP "
    "COLUMN pid; ALTER TABLE passes DROP COLUMN pid_start; ALTER TABLE passes DROP COLUMN boot; ALTER TABLE passes DROP COLUMN ended; "
    "PRAGMA user_version = 4;";

// An undo as the store keeps it: begun as an undo of `of`, committed,
// finished.
uint32_t undoPassOf(Journal& j, uint32_t of) {
    JournalPass p;
    std::snprintf(p.edit, sizeof p.edit, "level");
    std::snprintf(p.action, sizeof p.action, "undo");
    std::snprintf(p.value, sizeof p.value, "%lu", static_cast<unsigned long>(of));
    p.undoOf = of;
    EXPECT_TRUE(j.begin(p).ok());
    EXPECT_TRUE(j.commit(p.id, JournalSeal{}).ok());
    EXPECT_TRUE(j.finish(p.id, JournalCounts{}).ok());
    return p.id;
}

JournalPass::State stateOf(Journal& j, uint32_t id) {
    JournalPass p;
    EXPECT_TRUE(j.pass(id, p).ok());
    return p.state;
}

// The moves of invariant 7 an undo of an undo makes, down the chain: each
// row is a chain of passes (an edit, its undo, the undo of that, ...) with
// the undos recorded on it, and the states they leave.
TEST_F(JournalStore, AnUndoTakenBackMovesThePassesDownItsChain) {
    using S = JournalPass::State;
    struct Mark {
        size_t pass;  // in the chain: 0 the edit, 1 its undo, ...
        uint32_t restored, left;
        bool complete;
    };
    struct Case {
        const char* what;
        size_t length;  // the edit and its undos
        std::vector<Mark> marks;
        std::vector<S> states;
    };
    const Case cases[] = {
        {"an undo, whole", 2, {{0, 3, 0, true}}, {S::Undone, S::Done}},
        {"a redo, whole: the edit is done again", 3, {{0, 3, 0, true}, {1, 3, 0, true}},
         {S::Done, S::Undone, S::Done}},
        {"a redo that left records: the edit partly undone", 3, {{0, 3, 0, true}, {1, 2, 1, false}},
         {S::PartlyUndone, S::PartlyUndone, S::Done}},
        {"a redo that wrote nothing and left all: the edit stays undone", 3, {{0, 3, 0, true}, {1, 0, 3, false}},
         {S::Undone, S::PartlyUndone, S::Done}},
        {"a redo of a partial undo, whole: done", 3, {{0, 2, 1, false}, {1, 2, 0, true}},
         {S::Done, S::Undone, S::Done}},
        {"a redo taken back: the undo is in effect again, the edit partly undone", 4,
         {{0, 3, 0, true}, {1, 3, 0, true}, {2, 3, 0, true}}, {S::PartlyUndone, S::Done, S::Undone, S::Done}},
        // Beyond the first pass down, the journal knows only that records
        // moved: the edit shows partly undone, never wrongly done.
        {"and that taken back: the redo in effect again", 5,
         {{0, 3, 0, true}, {1, 3, 0, true}, {2, 3, 0, true}, {3, 3, 0, true}},
         {S::PartlyUndone, S::PartlyUndone, S::Done, S::Undone, S::Done}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(journalDir);
        std::unique_ptr<Journal> j = open(board);
        std::vector<uint32_t> chain{pass(*j)};
        for (size_t k = 1; k < c.length; ++k) chain.push_back(undoPassOf(*j, chain.back()));
        for (const Mark& m : c.marks) ASSERT_TRUE(j->markUndone(chain[m.pass], m.restored, m.left, m.complete).ok());
        for (size_t k = 0; k < c.length; ++k) EXPECT_EQ(stateOf(*j, chain[k]), c.states[k]) << "pass " << k;
    }
}

TEST_F(JournalStore, AnEditIsDoneAgainOnlyWhenNoOtherUndoOfItIsInEffectAndACutShortOneIsCutShortAgain) {
    using S = JournalPass::State;
    std::unique_ptr<Journal> j = open(board);
    const uint32_t edit = pass(*j);
    const uint32_t first = undoPassOf(*j, edit);
    ASSERT_TRUE(j->markUndone(edit, 2, 1, false).ok());
    const uint32_t second = undoPassOf(*j, edit);
    ASSERT_TRUE(j->markUndone(edit, 1, 0, true).ok());
    ASSERT_EQ(stateOf(*j, edit), S::Undone);
    // The first undo redone whole: the second still holds a record back.
    ASSERT_TRUE(j->markUndone(first, 2, 0, true).ok());
    EXPECT_EQ(stateOf(*j, edit), S::PartlyUndone);
    ASSERT_TRUE(j->markUndone(second, 1, 0, true).ok());
    EXPECT_EQ(stateOf(*j, edit), S::Done);
    JournalPass read;
    ASSERT_TRUE(j->pass(edit, read).ok());
    EXPECT_EQ(read.restored, 0u);

    // A pass cut short (its process gone) undone and redone is cut short again.
    JournalPass cut;
    std::snprintf(cut.edit, sizeof cut.edit, "level");
    std::snprintf(cut.action, sizeof cut.action, "set");
    ASSERT_TRUE(j->begin(cut).ok());
    ASSERT_TRUE(j->commit(cut.id, JournalSeal{}).ok());
    j.reset();
    sql("UPDATE passes SET pid = 0, pid_start = 0 WHERE id = " + std::to_string(cut.id));
    j = open(board);
    ASSERT_EQ(stateOf(*j, cut.id), S::CutShort);
    const uint32_t undo = undoPassOf(*j, cut.id);
    ASSERT_TRUE(j->markUndone(cut.id, 1, 0, true).ok());
    ASSERT_TRUE(j->markUndone(undo, 1, 0, true).ok());
    EXPECT_EQ(stateOf(*j, cut.id), S::CutShort);
    EXPECT_EQ(stateOf(*j, undo), S::Undone);
}

TEST_F(JournalStore, TheJournalsIdentityIsChosenOnceAndKeptAsGiven) {
    std::unique_ptr<Journal> j = open(board);
    JournalIdentity before;
    JournalIdentity again;
    ASSERT_TRUE(j->identity(before).ok());
    ASSERT_TRUE(j->identity(again).ok());
    EXPECT_FALSE(j->exists()) << "asking makes nothing";
    EXPECT_EQ(bytesOf(before.id, 16), bytesOf(again.id, 16));
    EXPECT_EQ(bytesOf(before.secret, 16), bytesOf(again.secret, 16));
    EXPECT_NE(bytesOf(before.id, 16), std::string(16, '\0'));
    EXPECT_NE(bytesOf(before.id, 16), bytesOf(before.secret, 16));

    // The journal is made with exactly the identity given before.
    const uint32_t id = pass(*j, 16, 0x0123456789ABCDEFu);
    for (std::unique_ptr<Journal>* reader : {&j}) {
        JournalIdentity now;
        ASSERT_TRUE((*reader)->identity(now).ok());
        EXPECT_EQ(bytesOf(now.id, 16), bytesOf(before.id, 16));
        EXPECT_EQ(bytesOf(now.secret, 16), bytesOf(before.secret, 16));
    }
    std::unique_ptr<Journal> later = open(board);
    JournalIdentity stored;
    ASSERT_TRUE(later->identity(stored).ok());
    EXPECT_EQ(bytesOf(stored.id, 16), bytesOf(before.id, 16));
    EXPECT_EQ(bytesOf(stored.secret, 16), bytesOf(before.secret, 16));

    // Another journal has another.
    std::unique_ptr<Journal> other = openSqliteJournal(dir.file("other"), board);
    JournalIdentity theirs;
    ASSERT_TRUE(other->identity(theirs).ok());
    EXPECT_NE(bytesOf(theirs.id, 16), bytesOf(before.id, 16));

    // The pass carries its proof and its directory's token, as begin gave it.
    JournalPass next;
    ASSERT_TRUE(later->begin(next).ok());
    EXPECT_NE(bytesOf(next.directoryToken, 16), std::string(16, '\0'));
    later->cancel(next.id);
    JournalPass read;
    ASSERT_TRUE(later->pass(id, read).ok());
    EXPECT_EQ(read.proof, 0x0123456789ABCDEFu);
    EXPECT_EQ(bytesOf(read.directoryToken, 16), bytesOf(next.directoryToken, 16));
    const std::vector<JournalPass> listed = passes(*later, true);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(bytesOf(listed[0].directoryToken, 16), bytesOf(next.directoryToken, 16));
}

// An identity deleted from the journal: its passes no longer prove
// anything, and the next pass keeps a new one that every later run reads.
TEST_F(JournalStore, AJournalWhoseIdentityWasDeletedKeepsTheOneItsNextPassMakes) {
    pass(*open(board));
    sql("DELETE FROM journal");
    const uint32_t next = pass(*open(board));
    JournalIdentity first, second;
    ASSERT_TRUE(open(board)->identity(first).ok());
    ASSERT_TRUE(open(board)->identity(second).ok());
    EXPECT_EQ(bytesOf(first.id, 16), bytesOf(second.id, 16));
    EXPECT_EQ(bytesOf(first.secret, 16), bytesOf(second.secret, 16));
    std::unique_ptr<Journal> reader = open(board);
    EXPECT_EQ(ids(*reader, false), std::vector<uint32_t>{next});
}

// A disk that fills while the records are written: the pass still records
// that it got to its end, in the room the commit of its plan took. On a file
// system of its own (a small tmpfs in a mount namespace of a child's own).
TEST_F(JournalStore, APassRecordsItsEndOnADiskThatFilledDuringIt) {
    if (geteuid() != 0) GTEST_SKIP() << "a file system of its own needs root";
    const std::string small = dir.file("small");
    fs::create_directories(small);
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", small.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0) {
            _exit(77);
        }
        std::unique_ptr<Journal> j = openSqliteJournal(small + "/state", board);
        auto say = [](const char* step, const Outcome& o) {
            if (!o.ok()) std::fprintf(stderr, "%s: %s\n", step, o.why());
            return o.ok();
        };
        const std::vector<uint8_t> stretch(4096, 0x5A);
        // The first pass turns the new journal to a log; the second one's
        // records are written while the disk fills.
        for (int n = 0; n < 2; ++n) {
            JournalPass p;
            std::snprintf(p.edit, sizeof p.edit, "level");
            std::snprintf(p.action, sizeof p.action, "set");
            if (!say("begin", j->begin(p)) || !say("plan", j->plan(p.id, 0, stretch.data(), stretch.size())) ||
                !say("commit", j->commit(p.id, JournalSeal{}))) {
                _exit(1);
            }
            if (n == 1) {
                const int filler = ::open((small + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
                const std::vector<char> block(65536, 'x');
                while (write(filler, block.data(), block.size()) > 0) {}
                if (errno != ENOSPC) _exit(2);
                close(filler);
            }
            if (!say("finish", j->finish(p.id, JournalCounts{1, 1, 0}))) _exit(3);
        }
        bool done = false;
        (void)j->passes(false, [&](const JournalPass& p) {
            done = p.state == JournalPass::State::Done && p.counted;
            return false;  // the newest
        });
        _exit(done ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no file system of its own here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a pass failed; 2: the disk did not fill; 3: the end was not recorded; "
                                         "4: history does not show the pass done";
}

TEST_F(JournalStore, AnUpgradedJournalGetsAnIdentityAndEachDirectoryAToken) {
    const std::string second = dir.file("second");
    fs::create_directories(second);
    {
        std::unique_ptr<Journal> j = open(board);
        pass(*j);
        std::unique_ptr<Journal> k = open(second);
        pass(*k);
    }
    sql(ToSchema4);
    std::unique_ptr<Journal> j = open(board);
    JournalIdentity identity;
    ASSERT_TRUE(j->identity(identity).ok());
    EXPECT_NE(bytesOf(identity.id, 16), std::string(16, '\0'));
    const std::vector<JournalPass> all = passes(*j, true);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].proof, 0u) << "a pass of before has no proof";
    EXPECT_NE(bytesOf(all[0].directoryToken, 16), std::string(16, '\0'));
    EXPECT_NE(bytesOf(all[1].directoryToken, 16), std::string(16, '\0'));
    EXPECT_NE(bytesOf(all[0].directoryToken, 16), bytesOf(all[1].directoryToken, 16));
    // The directory keeps the token it was given in the upgrade.
    JournalPass next;
    ASSERT_TRUE(j->begin(next).ok());
    EXPECT_EQ(bytesOf(next.directoryToken, 16), bytesOf(all[0].directoryToken, 16));
    j->cancel(next.id);
    std::unique_ptr<Journal> again = open(board);
    JournalIdentity same;
    ASSERT_TRUE(again->identity(same).ok());
    EXPECT_EQ(bytesOf(same.id, 16), bytesOf(identity.id, 16));
}

int failingSync(int) {
    errno = EIO;
    return -1;
}

TEST_F(JournalStore, AFailedSyncOfTheJournalsDirectoryFailsTheCommit) {
    std::unique_ptr<Journal> j = open(board);
    setJournalDirectorySync(failingSync);
    JournalPass p;
    std::snprintf(p.edit, sizeof p.edit, "level");
    ASSERT_TRUE(j->begin(p).ok());
    const uint8_t stretch[16] = {1};
    ASSERT_TRUE(j->plan(p.id, 0, stretch, sizeof stretch).ok());
    const Outcome committed = j->commit(p.id, JournalSeal{});
    EXPECT_FALSE(committed.ok());
    EXPECT_NE(std::string(committed.why()).find("could not be synced: Input/output error"), std::string::npos)
        << committed.why();
    j->cancel(p.id);
    EXPECT_FALSE(j->exists()) << "the journal made for the pass is gone with it";
    for (const auto& entry : fs::directory_iterator(journalDir)) ADD_FAILURE() << entry.path();

    setJournalDirectorySync(nullptr);
    pass(*j);
    EXPECT_EQ(ids(*open(board)).size(), 1u);
}

int directorySyncs = 0;
int countedSync(int fd) {
    ++directorySyncs;
    return fsync(fd);
}

// A log another program deleted (the last connection of one that keeps no
// log folds it and deletes it as it closes) is made anew by the next run,
// whose first commit into it syncs the directory for its name.
TEST_F(JournalStore, AFailedSyncOfTheDirectoryOfALogTheRunMadeFailsItsCommit) {
    const std::string log = journalDir + "/journal.sqlite-wal";
    pass(*open(board));
    pass(*open(board));
    sql("SELECT COUNT(*) FROM passes");
    ASSERT_FALSE(fs::exists(log));
    setJournalDirectorySync(failingSync);
    std::unique_ptr<Journal> j = open(board);
    JournalPass p;
    ASSERT_TRUE(j->begin(p).ok());
    const uint8_t stretch[16] = {1};
    ASSERT_TRUE(j->plan(p.id, 0, stretch, sizeof stretch).ok());
    const Outcome committed = j->commit(p.id, JournalSeal{});
    EXPECT_EQ(std::string(committed.why()), "the journal " + journalDir +
                                                "/journal.sqlite could not be written: its directory could not be "
                                                "synced: Input/output error");
    j->cancel(p.id);
    EXPECT_EQ(ids(*open(board)), (std::vector<uint32_t>{1, 2})) << "nothing of the pass was committed";

    // Synced once, by the run that made the log; the next run finds it.
    setJournalDirectorySync(countedSync);
    pass(*j);
    EXPECT_EQ(directorySyncs, 1);
    j.reset();
    pass(*open(board));
    EXPECT_EQ(directorySyncs, 1);
    EXPECT_EQ(ids(*open(board)).size(), 4u);
}

TEST_F(JournalStore, EachDirectoryKeepsItsNewestPassesAndTheOthersAreTold) {
    const std::string other = dir.file("other");
    const std::string gone = dir.file("gone");
    fs::create_directories(other);
    fs::create_directories(gone);
    const JournalBounds bounds{6, int64_t{1} << 30, 3};
    std::unique_ptr<Journal> g = open(gone, bounds);
    pass(*g);  // 1
    g.reset();
    fs::remove_all(gone);
    std::unique_ptr<Journal> a = open(board, bounds);
    for (int i = 0; i < 4; ++i) pass(*a);  // 2 to 5
    std::unique_ptr<Journal> b = open(other, bounds);
    std::vector<JournalDrop> dropped;
    pass(*b, 16, 0, &dropped);  // 6
    EXPECT_TRUE(dropped.empty());
    pass(*b, 16, 0, &dropped);  // 7: the gone board's pass goes first
    EXPECT_TRUE(dropped.empty()) << "a gone directory's passes are not told";
    EXPECT_EQ(ids(*b), (std::vector<uint32_t>{2, 3, 4, 5, 6, 7}));
    pass(*b, 16, 0, &dropped);  // 8: then the oldest beyond the board's newest three
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].directory, fs::canonical(board).string());
    EXPECT_EQ(dropped[0].passes, 1u);
    pass(*b, 16, 0, &dropped);  // 9: this board's own oldest goes, which is not told
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(ids(*b), (std::vector<uint32_t>{3, 4, 5, 7, 8, 9}));

    // A pass still running is never dropped, however old.
    std::unique_ptr<Journal> running = open(board, bounds);
    JournalPass held;
    ASSERT_TRUE(running->begin(held).ok());  // 10
    ASSERT_TRUE(running->commit(held.id, JournalSeal{}).ok());
    for (int i = 0; i < 5; ++i) pass(*a);
    for (int i = 0; i < 5; ++i) pass(*b);
    EXPECT_EQ(ids(*b), (std::vector<uint32_t>{10, 13, 14, 15, 18, 19, 20}));
    running.reset();
}

TEST_F(JournalStore, ANewDirectoryNeverTakesThePassesOfOneWhoseRowWasDeleted) {
    const std::string other = dir.file("other");
    const std::string third = dir.file("third");
    fs::create_directories(other);
    fs::create_directories(third);
    std::unique_ptr<Journal> a = open(board);
    pass(*a);  // 1
    a.reset();
    std::unique_ptr<Journal> b = open(other);
    pass(*b);  // 2, of the newest directory row
    pass(*b);  // 3
    b.reset();
    sql("DELETE FROM directories WHERE id = (SELECT MAX(id) FROM directories)");
    std::unique_ptr<Journal> c = open(third);
    pass(*c);  // 4
    EXPECT_EQ(ids(*c, false), (std::vector<uint32_t>{4})) << "the deleted row's passes are nobody's";
    c.reset();
    std::unique_ptr<Journal> again = open(board);
    EXPECT_EQ(ids(*again, false), (std::vector<uint32_t>{1}));
}

TEST_F(JournalStore, TwoFullBoardsOfAHundredPassesEachStayUnder64MiB) {
    // Every pass of 32,767 users at about 16 bytes a record.
    const std::string other = dir.file("other");
    fs::create_directories(other);
    std::unique_ptr<Journal> a = open(board);
    std::unique_ptr<Journal> b = open(other);
    off_t largest = 0;
    for (int i = 0; i < 100; ++i) {
        for (Journal* j : {a.get(), b.get()}) {
            pass(*j, size_t{32767} * 16);
            struct stat st;
            ASSERT_EQ(stat((journalDir + "/journal.sqlite").c_str(), &st), 0);
            largest = std::max(largest, st.st_size);
        }
    }
    EXPECT_LT(largest, off_t{64} << 20) << largest;
    EXPECT_GE(passes(*a).size(), 20u);
    EXPECT_GE(passes(*b).size(), 20u);
}

// A child process that begins a pass, commits it and waits to be killed.
pid_t runningPass(const std::string& journalDir, const std::string& board) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        std::unique_ptr<Journal> j = openSqliteJournal(journalDir, board);
        JournalPass p;
        const bool begun = j->begin(p).ok() && j->commit(p.id, JournalSeal{}).ok();
        const char said = begun ? 'y' : 'n';
        (void)!write(ready[1], &said, 1);
        for (;;) pause();
    }
    close(ready[1]);
    char said = 0;
    if (read(ready[0], &said, 1) != 1 || said != 'y') {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(ready[0]);
        return -1;
    }
    close(ready[0]);
    return child;
}

// A child stopped inside a call of SQLite's unix VFS on a file whose name
// holds `stopFile`: it keeps the locks it holds there.
const char* stopFile = nullptr;
sqlite3_syscall_ptr systemCalls[4] = {};
void stopAt(int fd) {
    char link[64];
    char name[4096] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    if (readlink(link, name, sizeof name - 1) > 0 && std::strstr(name, stopFile) != nullptr) raise(SIGSTOP);
}
ssize_t stoppingWrite(int fd, const void* b, size_t n) {
    stopAt(fd);
    return reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(systemCalls[0])(fd, b, n);
}
ssize_t stoppingPwrite(int fd, const void* b, size_t n, off_t at) {
    stopAt(fd);
    return reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(systemCalls[1])(fd, b, n, at);
}
ssize_t stoppingPwrite64(int fd, const void* b, size_t n, off64_t at) {
    stopAt(fd);
    return reinterpret_cast<ssize_t (*)(int, const void*, size_t, off64_t)>(systemCalls[2])(fd, b, n, at);
}
int stoppingFtruncate(int fd, off_t size) {
    stopAt(fd);
    return reinterpret_cast<int (*)(int, off_t)>(systemCalls[3])(fd, size);
}

// A child named "held", ESC, "[1mby" that runs a pass and stops in its first
// write (or, for "ftruncate", its first truncation) of a file whose name
// holds `file`; -1 when it got through instead.
pid_t stoppedRun(const std::string& journalDir, const std::string& board, bool truncation, const char* file) {
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_NAME, "held\x1b[1mby");
        stopFile = file;
        sqlite3_vfs* unix = sqlite3_vfs_find("unix");
        const char* names[] = {"write", "pwrite", "pwrite64", "ftruncate"};
        const sqlite3_syscall_ptr stopping[] = {
            reinterpret_cast<sqlite3_syscall_ptr>(stoppingWrite),
            reinterpret_cast<sqlite3_syscall_ptr>(stoppingPwrite),
            reinterpret_cast<sqlite3_syscall_ptr>(stoppingPwrite64),
            reinterpret_cast<sqlite3_syscall_ptr>(stoppingFtruncate),
        };
        for (int i = truncation ? 3 : 0; i < (truncation ? 4 : 3); ++i) {
            systemCalls[i] = unix->xGetSystemCall(unix, names[i]);
            if (systemCalls[i] != nullptr) unix->xSetSystemCall(unix, names[i], stopping[i]);
        }
        std::unique_ptr<Journal> j = openSqliteJournal(journalDir, board);
        JournalPass p;
        const uint8_t stretch[16] = {1};
        (void)(j->begin(p).ok() && j->plan(p.id, 0, stretch, sizeof stretch).ok() &&
               j->commit(p.id, JournalSeal{}).ok());
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) return -1;
    return child;
}

int64_t slept = 0;
void sleepOnTheTestsClock(int microseconds) { slept += microseconds; }

// A run stopped (^Z, a debugger) keeps its locks on the journal: the others
// wait for it as long as for any run, and then say which process it is. A
// run killed at the same point leaves nothing that keeps the next from
// going on.
TEST_F(JournalStore, ARunThatCannotGetTheJournalSaysWhoHoldsItAndTheNextGoesOn) {
    const struct {
        const char* point;
        bool journalThere;
        bool truncation;
        const char* file;
    } cases[] = {
        {"making the journal", false, false, ".new-"},
        {"clearing the log index as the first to open the journal", true, true, "journal.sqlite-shm"},
        {"writing its pass to the log", true, false, "journal.sqlite-wal"},
    };
    for (const auto& c : cases) {
        fs::remove_all(journalDir);
        if (c.journalThere) pass(*open(board));
        const pid_t child = stoppedRun(journalDir, board, c.truncation, c.file);
        ASSERT_GT(child, 0) << c.point;
        setJournalSleep(sleepOnTheTestsClock);
        slept = 0;
        JournalPass p;
        const Outcome begun = open(board)->begin(p);
        EXPECT_EQ(std::string(begun.why()), "the journal " + journalDir + "/journal.sqlite is held by process " +
                                                std::to_string(child) + " (held?[1mby); try again once it ends")
            << c.point;
        EXPECT_GE(slept, 9900000) << c.point << ": the run waited its ten seconds, on the test's clock";
        kill(child, SIGKILL);
        ASSERT_EQ(waitpid(child, nullptr, 0), child);
        pass(*open(board));
        EXPECT_EQ(ids(*open(board)).size(), c.journalThere ? 2u : 1u) << c.point;
    }
}

TEST_F(JournalStore, APassRunsWhileItsProcessDoesEvenInACopyOfTheJournal) {
    pass(*open(board));  // the journal is made and keeps a log
    const pid_t child = runningPass(journalDir, board);
    ASSERT_GT(child, 0);
    // The database is replaced by a copy of itself: the copy holds no mark.
    const std::string database = journalDir + "/journal.sqlite";
    fs::copy_file(database, database + ".copy");
    fs::rename(database + ".copy", database);
    auto state = [&] {
        std::unique_ptr<Journal> reader = open(board);
        JournalPass p;
        EXPECT_TRUE(reader->pass(2, p).ok());
        return p.state;
    };
    EXPECT_EQ(state(), JournalPass::State::Running);
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_EQ(state(), JournalPass::State::CutShort);
}

TEST_F(JournalStore, AJournalFileDeletedOrReplacedWhileAPassRunsFailsIt) {
    const std::string database = journalDir + "/journal.sqlite";
    const struct {
        const char* change;
        bool atFinish;
        std::string file;
        const char* message;
    } cases[] = {
        {"the log deleted", false, database + "-wal", "journal.sqlite-wal was deleted"},
        {"the log replaced", false, database + "-wal", "journal.sqlite-wal was replaced"},
        {"the database replaced", false, database, "journal.sqlite was replaced"},
        {"the database deleted", true, database, "journal.sqlite was deleted"},
        {"the log replaced", true, database + "-wal", "journal.sqlite-wal was replaced"},
    };
    for (const auto& c : cases) {
        fs::remove_all(journalDir);
        pass(*open(board));  // the journal is made and keeps a log
        std::unique_ptr<Journal> j = open(board);
        JournalPass p;
        ASSERT_TRUE(j->begin(p).ok()) << c.change;
        auto change = [&] {
            if (std::string(c.message).find("deleted") != std::string::npos) {
                fs::remove(c.file);
            } else {
                fs::copy_file(c.file, c.file + ".copy");
                fs::rename(c.file + ".copy", c.file);
            }
        };
        if (!c.atFinish) change();
        const Outcome committed = j->commit(p.id, JournalSeal{});
        if (c.atFinish) {
            ASSERT_TRUE(committed.ok()) << c.change;
            change();
        }
        const Outcome failed = c.atFinish ? j->finish(p.id, JournalCounts{}) : committed;
        EXPECT_EQ(std::string(failed.why()), std::string("the journal was changed while the pass ran: ") + c.message)
            << c.change << (c.atFinish ? " at the end" : "");
        if (!c.atFinish) j->cancel(p.id);
    }
    // The log folded into the database keeps its file: nothing changed.
    fs::remove_all(journalDir);
    std::unique_ptr<Journal> j = open(board, JournalBounds{});
    for (int i = 0; i < 8; ++i) pass(*j, size_t{32767} * 16);
}

TEST_F(JournalStore, NoUpgradeWhileAPassOfAnEarlierVersionRuns) {
    pass(*open(board));
    sql(std::string(ToSchema4) + "UPDATE passes SET state = 'running';");
    const std::string database = journalDir + "/journal.sqlite";
    // The earlier version's process holds the pass's running mark.
    const int other = ::open(database.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock mark {};
    mark.l_type = F_WRLCK;
    mark.l_whence = SEEK_SET;
    mark.l_start = (off_t{1} << 40) + 1;
    mark.l_len = 1;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &mark), 0);
    const std::string before = sample::readFile(database);
    std::unique_ptr<Journal> j = open(board);
    const Outcome read = j->passes(true, [](const JournalPass&) { return true; });
    EXPECT_EQ(std::string(read.why()), "the journal " + database +
                                           " is in use by pass 1 of an earlier version of rosterix; run again once "
                                           "it ends");
    JournalPass p;
    EXPECT_FALSE(j->begin(p).ok());
    j.reset();
    EXPECT_EQ(sample::readFile(database), before) << "nothing changed";

    mark.l_type = F_UNLCK;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &mark), 0);
    close(other);
    std::unique_ptr<Journal> later = open(board);
    const std::vector<JournalPass> all = passes(*later, true);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].state, JournalPass::State::CutShort);
}

TEST_F(JournalStore, ADirectoryIsToldByItsAttributeWhereItKeepsOne) {
    const std::string probe = dir.file("probe");
    fs::create_directories(probe);
    if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "this file system keeps no attribute";
    std::unique_ptr<Journal> j = open(board);
    pass(*j);
    JournalIdentity identity;
    ASSERT_TRUE(j->identity(identity).ok());
    const std::vector<JournalPass> first = passes(*j);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].knownByPathOnly);
    EXPECT_EQ(attribute(board), bytesOf(identity.id, 16) + bytesOf(first[0].directoryToken, 16));

    // A copy with the attribute (cp -a) is another directory: its own row,
    // and its attribute rewritten.
    const std::string copy = dir.file("copy");
    fs::create_directories(copy);
    const std::string mark = attribute(board);
    ASSERT_EQ(setxattr(copy.c_str(), Attribute, mark.data(), mark.size(), 0), 0);
    std::unique_ptr<Journal> c = open(copy);
    EXPECT_TRUE(passes(*c).empty());
    pass(*c);
    const std::vector<JournalPass> copied = passes(*c);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_NE(bytesOf(copied[0].directoryToken, 16), bytesOf(first[0].directoryToken, 16));
    EXPECT_EQ(attribute(copy), bytesOf(identity.id, 16) + bytesOf(copied[0].directoryToken, 16));
    EXPECT_EQ(passes(*open(board)).size(), 1u) << "the board keeps its own";

    // A directory renamed keeps its history; told by a descriptor, the
    // directory is the one opened, whatever now stands at the path.
    const int fd = ::open(board.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    fs::rename(board, dir.file("renamed"));
    fs::create_directories(board);
    EXPECT_EQ(ids(*open(board, JournalBounds{}, fd), false), (std::vector<uint32_t>{1}));
    EXPECT_TRUE(passes(*open(board)).empty());
    close(fd);

    // The same inode without the attribute (a directory made anew where the
    // inode was reused) starts a history of its own.
    const std::string renamed = dir.file("renamed");
    ASSERT_EQ(removexattr(renamed.c_str(), Attribute), 0);
    std::unique_ptr<Journal> anew = open(renamed);
    EXPECT_TRUE(passes(*anew).empty());
}

// The frames of a log, as the WAL file format lays them out: where each
// begins, and which of them end a commit.
struct LogFrames {
    std::vector<size_t> at;
    std::vector<size_t> commits;
};
LogFrames framesOf(const std::string& log) {
    const std::string bytes = sample::readFile(log);
    auto number = [&](size_t at) {
        uint32_t n = 0;
        for (size_t i = 0; i < 4; ++i) n = n << 8 | static_cast<uint8_t>(bytes[at + i]);
        return n;
    };
    LogFrames frames;
    if (bytes.size() < 32) return frames;
    const size_t size = 24 + number(8);
    for (size_t at = 32; at + size <= bytes.size(); at += size) {
        if (number(at + 4) != 0) frames.commits.push_back(frames.at.size());
        frames.at.push_back(at);
    }
    return frames;
}

TEST_F(JournalStore, ALogThatLostCommitsRefusesTheJournalAndNamesTheNewestPassLeft) {
    const std::string database = journalDir + "/journal.sqlite";
    const std::string log = database + "-wal";
    // Four passes, all in the log but the first's plan: commit 0 ends the
    // first pass, then each pass commits its plan and its end.
    const struct {
        const char* damage;
        size_t (*at)(const LogFrames&);
        uint32_t newest;
    } cases[] = {
        {"a page of the third pass's plan", [](const LogFrames& f) { return f.at[f.commits[2] + 1] + 24 + 100; }, 2},
        {"the checksum of the frame that ends the second pass's plan",
         [](const LogFrames& f) { return f.at[f.commits[1]] + 16; }, 1},
        {"the log's first page", [](const LogFrames& f) { return f.at[0] + 24 + 100; }, 1},
        {"a salt of the log's header", [](const LogFrames&) { return size_t{16}; }, 1},
    };
    for (const auto& c : cases) {
        fs::remove_all(journalDir);
        {
            std::unique_ptr<Journal> j = open(board);
            for (int i = 0; i < 4; ++i) pass(*j);
        }
        const LogFrames frames = framesOf(log);
        ASSERT_EQ(frames.commits.size(), 7u) << c.damage;
        std::string bytes = sample::readFile(log);
        bytes[c.at(frames)] ^= 0x20;
        ASSERT_TRUE(sample::writeFile(log, bytes));
        const std::string before = sample::readFile(database);
        const std::string message =
            "the journal's log is damaged: passes after " + std::to_string(c.newest) + " are lost";
        std::unique_ptr<Journal> j = open(board);
        EXPECT_EQ(std::string(j->passes(true, [](const JournalPass&) { return true; }).why()), message) << c.damage;
        JournalPass p;
        EXPECT_EQ(std::string(j->begin(p).why()), message) << c.damage;
        j.reset();
        EXPECT_EQ(std::string(open(board)->pass(1, p).why()), message) << c.damage << ", for every run";
        EXPECT_EQ(sample::readFile(database), before) << c.damage << ": nothing is written";
        EXPECT_EQ(sample::readFile(log), bytes) << c.damage << ": nothing is written";
    }

    // Frames that a pass rolled back left past the last commit are no loss.
    fs::remove_all(journalDir);
    {
        std::unique_ptr<Journal> j = open(board);
        pass(*j);
        pass(*j);
        JournalPass rolledBack;
        ASSERT_TRUE(j->begin(rolledBack).ok());
        const std::vector<uint8_t> stretch(4096, 0xA5);
        for (int16_t first = 0; first < 64 * 256; first = static_cast<int16_t>(first + 256)) {
            ASSERT_TRUE(j->plan(rolledBack.id, first, stretch.data(), stretch.size()).ok());
        }
        j->cancel(rolledBack.id);
        pass(*j);
    }
    const LogFrames frames = framesOf(log);
    ASSERT_FALSE(frames.commits.empty());
    ASSERT_LT(frames.commits.back() + 1, frames.at.size()) << "frames of the rollback are left after the last commit";
    EXPECT_EQ(ids(*open(board)).size(), 3u);
}

}  // namespace
}  // namespace rosterix
