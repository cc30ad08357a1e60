// The journal as a sysop meets it after a mistake: passes of two directories
// that differ only in letter case, a pass still running, a journal that
// fails, user files packed or cut short since the pass, a crafted entry, and
// a journal directory others could change.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/commands/Commands.h"
#include "core/engine/PassEngine.h"
#include "core/menu/EditMenu.h"
#include "platform/dos/DosHooks.h"
#include "host/String.h"
#include "support/Crc.h"
#include "support/LittleEndian.h"
#include "tests/core/EditFixture.h"
#include "tests/core/TestJournal.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::testing {
namespace {

// The checksum of a change of pass `pass` of `edit` in the entries layout.
uint32_t entriesChecksum(uint32_t pass, const EditKind& edit, const JournalChange& change) {
    return checksumAfter(checksumPrefix(pass, edit, JournalLayout::Entries, nullptr), edit.fieldSize, change,
                         JournalLayout::Entries);
}

// Reads a little-endian 16-bit field. Each char goes through uint8_t first, because a signed char
// of 0x80 or more would otherwise fill the upper bits with ones; the bytes 0xB0 0x04 give 0x04B0,
// which is 1200. The index is not checked, so the caller keeps at + 1 inside the image.
uint16_t le16(const std::string& image, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(image[at]) | (static_cast<uint8_t>(image[at + 1]) << 8));
}

// The upper half is widened to uint32_t before the shift, so a set top bit is not shifted into the
// sign of an int.
uint32_t le32(const std::string& image, size_t at) { return le16(image, at) | (uint32_t{le16(image, at + 2)} << 16); }

class JournalTest : public EditFixture {
protected:
    // The initialisers depend on the order of the members: journalDir is declared before journal,
    // whose constructor takes it. The host and the directory belong to the base class and so exist
    // already.
    JournalTest() : journalDir(dir.file("state")), journal(host.data(), journalDir, dir.path()) {
        // A fixed clock makes the start time of a pass predictable, which the test of the
        // history's text relies on.
        host.seconds = 1798000000;
        base(users(40));
        bbs = usersBbs();
        tx = usersTx();
    }

    // Builds users whose level follows their index: 20 for even ones, 10 for odd ones. With 40
    // users a selection by level takes exactly half, and record 3 is known to start at level 10.
    static std::vector<FixtureUser> users(int count, const std::string& prefix = "User ") {
        std::vector<FixtureUser> all;
        for (int i = 0; i < count; ++i) all.push_back(user(prefix + std::to_string(i), i % 2 ? 10 : 20, 1));
        return all;
    }

    int command(CommandKind kind, uint16_t number = 0, uint32_t passId = 0) {
        Command c;
        c.kind = kind;
        c.edit = kind == CommandKind::Set ? &Edits[EditSecurityLevel] : nullptr;
        c.value.number = number;
        c.passId = passId;
        return command(c);
    }
    int command(const Command& c) {
        output = CapturedOutput{};
        int status = -1;
        run([&] { status = moduleCommandEntry(c, output); });
        return status;
    }
    // enable or disable access flags for the users of one level.
    int flags(bool enable, const char* letters, uint16_t level) {
        Command c;
        c.kind = enable ? CommandKind::Enable : CommandKind::Disable;
        c.edit = &Edits[EditAccessFlags];
        c.value.flags = FlagSet(letters);
        c.value.enable = enable;
        c.level = level;
        return command(c);
    }
    // The journal's database, changed behind its back with the sqlite3 tool.
    // A pass kept as an earlier version kept it, `old`, whose records the
    // file holds as `image`: a pass of this version over it is undone back
    // to `image`, then `old` is undone back to the base with these counts.
    void undoThisVersionsPassThenTheOld(uint32_t old, const std::string& image, const char* counts) {
        ASSERT_EQ(command(CommandKind::Set, 77), 0) << output.err;
        ASSERT_EQ(command(CommandKind::Undo, 0, old + 1), 0) << output.err;
        EXPECT_TRUE(sameBytes(usersBbs(), image));
        ASSERT_EQ(command(CommandKind::Undo, 0, old), 0) << output.err;
        EXPECT_EQ(undoCounts(output.out), counts);
        EXPECT_TRUE(sameBytes(usersBbs(), bbs));
    }

    // A pass of `set level 88` begun in the journal, into `old`, as a
    // version that kept `layout` began it; false when it could not be.
    bool beginOldPass(JournalLayout layout, JournalPass& old) {
        std::snprintf(old.edit, sizeof old.edit, "level");
        std::snprintf(old.action, sizeof old.action, "set");
        std::snprintf(old.value, sizeof old.value, "88");
        old.layout = static_cast<uint8_t>(layout);
        return journal.journal().begin(old).ok();
    }

    int sql(const std::string& statement) {
        const std::string line =
            "sqlite3 '" + journalDir + "/journal.sqlite' \"" + statement + "\" >/dev/null 2>&1";
        return std::system(line.c_str());
    }

    // Has to stay above journal, which is built from it.
    std::string journalDir;
    // Owns the journal that the host's data points to. Its reopen closes the database and opens
    // one for the given place and user directory, which the tests use to change boards and to let
    // the sqlite3 tool at the file.
    TestJournal journal;
    // The user file as it was before the pass under test; an undo that restores everything must
    // give these bytes again.
    std::string bbs;
    std::string tx;
    // What the last command printed, with results in out and complaints in err.
    CapturedOutput output;
};

TEST_F(JournalTest, DirectoriesThatDifferOnlyInCaseNeverShareAPass) {
    namespace fs = std::filesystem;
    const std::string lower = dir.file("X/bbs");
    const std::string upper = dir.file("X/BBS");
    fs::create_directories(lower);
    fs::create_directories(upper);
    ASSERT_TRUE(sample::writeFixtureBase(lower, users(10, "Lower ")));
    ASSERT_TRUE(sample::writeFixtureBase(upper, users(10, "Upper ")));
    const std::string upperBefore = sample::readFile(upper + "/Users.Bbs");
    const std::string lowerBefore = sample::readFile(lower + "/Users.Bbs");

    host.setUserDirectory(lower);
    host.setUserCount(10);
    journal.reopen(journalDir, lower);
    ASSERT_EQ(command(CommandKind::Set, 77), 0) << output.err;
    host.setUserDirectory(upper);
    journal.reopen(journalDir, upper);
    ASSERT_EQ(command(CommandKind::Set, 66), 0) << output.err;

    host.setUserDirectory(lower);
    journal.reopen(journalDir, lower);
    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 10, already back 0, left 0");
    EXPECT_TRUE(sameBytes(sample::readFile(lower + "/Users.Bbs"), lowerBefore));
    EXPECT_NE(sample::readFile(upper + "/Users.Bbs"), upperBefore) << "the other directory's pass stays";
    EXPECT_EQ(command(CommandKind::Undo), 1) << "nothing more to undo here";

    // A renamed directory keeps its history.
    fs::rename(upper, dir.file("X/renamed"));
    host.setUserDirectory(dir.file("X/renamed"));
    journal.reopen(journalDir, dir.file("X/renamed"));
    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_TRUE(sameBytes(sample::readFile(dir.file("X/renamed/Users.Bbs")), upperBefore));
}

TEST_F(JournalTest, APassThatIsStillRunningIsNeverUndone) {
    // Another program holds record 6 locked, so the pass stalls on it.
    const int held = ::open(usersBbsPath().c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    // Zeroed because F_OFD_SETLK demands an l_pid of 0; a zero l_whence also makes l_start count
    // from the start of the file.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    // Messages count records from 1 and offsets from 0, so record 6 begins after five whole
    // records.
    lock.l_start = 5 * static_cast<off_t>(UsersBbsRecordSize);
    lock.l_len = UsersBbsRecordSize;
    // A lock of the open file description, not of the process: a classic fcntl lock would vanish
    // as soon as this process closed another descriptor of the same file, which reading the user
    // file between here and the release could do.
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);

    // The pass runs in a child so that it can stall while the parent goes on giving commands. The
    // child works on its own copy of the fixture; the files are what the two share.
    pid_t pass = fork();
    if (pass == 0) {
        // A clock ten times slower than the real one, so that the pass waits
        // for the record until this test lets it go however slow the
        // machine; each read rests a little, so that the wait's reads of
        // the clock stay far below the scripted host's limit for a clock
        // that never moves.
        host.onTickRead = [](ScriptedHost& h) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            // DOS ticks run at 18.2 a second, which would be ms * 182 / 10000. The extra zero
            // makes the clock ten times slower: 10000 ms give 18 ticks in place of 182.
            h.ticks = static_cast<uint32_t>(static_cast<uint64_t>(ms.count()) * 182 / 100000);
        };
        const int status = command(CommandKind::Set, 99);
        // Test failures noted in the child never reach the parent's report, so the reason goes to
        // stderr and the verdict into the exit status.
        if (status != 0) std::fprintf(stderr, "the pass: %s%s", output.out.c_str(), output.err.c_str());
        // Leaves without running destructors or the test framework's teardown, which would
        // otherwise act a second time on the temporary directory the parent is still using.
        _exit(status);
    }
    ASSERT_GT(pass, 0);
    // Until the journal shows it running (the pass waits up to ten seconds
    // for the record; this finds it within milliseconds).
    // One connection of its own looks, every millisecond.
    std::unique_ptr<Journal> reader = openSqliteJournal(journalDir, dir.path());
    bool running = false;
    // The limit of eight seconds ends the search before the pass would give up on the record, so a
    // pass that does not show itself fails the assertion below and does not hang the test.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
         !running && std::chrono::steady_clock::now() < deadline;) {
        // The child may not have made the journal yet, so the loop looks for it before it asks for
        // passes.
        if (reader->exists()) {
            (void)reader->passes(false, [&](const JournalPass& p) {
                // Once seen, the state is kept: another pass in the list cannot turn the flag back
                // to false.
                running = running || p.state == JournalPass::State::Running;
                return true;
            });
        }
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The connection is closed before the parent's commands use the same database, and before the
    // assertion, which may leave the test.
    reader.reset();
    ASSERT_TRUE(running);
    // Asked without an id and with the id of the running pass, Undo declines both times. History
    // only reads, so it still works and shows the state.
    EXPECT_EQ(command(CommandKind::Undo), 1);
    EXPECT_EQ(output.err, "pass 1 is still running\n");
    EXPECT_EQ(command(CommandKind::Undo, 0, 1), 1);
    EXPECT_EQ(command(CommandKind::History), 0);
    EXPECT_NE(output.out.find("running"), std::string::npos) << output.out;

    // The explicit unlock is needed: the child inherited a copy of this descriptor, and the lock
    // of an open file description lasts until its last copy is closed, so close alone would leave
    // the pass waiting.
    lock.l_type = F_UNLCK;
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
    close(held);
    int status = 0;
    // The file is compared only after the child has ended, when its last write and its finish in
    // the journal are done.
    ASSERT_EQ(waitpid(pass, &status, 0), pass);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the pass wrote every record once the lock went";
    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
}

// A journal that hands every call on to a real one; the test journals below
// change what they need of it.
class ForwardingJournal : public Journal {
public:
    explicit ForwardingJournal(Journal& real) : real_(real) {}
    const char* where() const override { return real_.where(); }
    Outcome identity(JournalIdentity& out) override { return real_.identity(out); }
    Outcome begin(JournalPass& pass) override { return real_.begin(pass); }
    Outcome plan(uint32_t pass, int16_t first, const uint8_t* bytes, size_t length) override {
        return real_.plan(pass, first, bytes, length);
    }
    Outcome commit(uint32_t pass, const JournalSeal& seal) override { return real_.commit(pass, seal); }
    void cancel(uint32_t pass) override { real_.cancel(pass); }
    Outcome finish(uint32_t pass, const JournalCounts& counts, std::vector<JournalDrop>* dropped) override {
        return real_.finish(pass, counts, dropped);
    }
    Outcome markUndone(uint32_t pass, uint32_t restored, uint32_t left, bool complete) override {
        return real_.markUndone(pass, restored, left, complete);
    }
    bool exists() const override { return real_.exists(); }
    Outcome passes(bool all, FunctionRef<bool(const JournalPass&)> each) override { return real_.passes(all, each); }
    Outcome pass(uint32_t id, JournalPass& out) override { return real_.pass(id, out); }
    Outcome stretches(uint32_t pass, FunctionRef<bool(int16_t, const uint8_t*, size_t)> each) override {
        return real_.stretches(pass, each);
    }

private:
    // Not owned. Calls that a derived class does not override reach it unchanged.
    Journal& real_;
};

// A journal that fails one of its calls, as a full disk would.
class FailingJournal final : public ForwardingJournal {
public:
    using ForwardingJournal::ForwardingJournal;
    int failCommit = 0;  // the commit that fails, counting from 1; 0 for none
    int failPlan = 0;
    bool failFinish = false;

    Outcome plan(uint32_t pass, int16_t first, const uint8_t* bytes, size_t length) override {
        if (++plans_ == failPlan) return Outcome::failure("the journal could not be written: disk full");
        return ForwardingJournal::plan(pass, first, bytes, length);
    }
    Outcome commit(uint32_t pass, const JournalSeal& seal) override {
        if (++commits_ == failCommit) return Outcome::failure("the journal could not be written: disk full");
        return ForwardingJournal::commit(pass, seal);
    }
    Outcome finish(uint32_t pass, const JournalCounts& counts, std::vector<JournalDrop>* dropped) override {
        if (failFinish) return Outcome::failure("the journal could not be written: disk full");
        return ForwardingJournal::finish(pass, counts, dropped);
    }

private:
    // The counts run on for the life of the object and are not reset by a new pass, so a test that
    // wants the first call to fail makes a fresh object.
    int plans_ = 0;
    int commits_ = 0;
};

// A journal that, once an undo of `target` begins its own pass (the pass it
// takes back read and proven), stores other bytes in place of that pass's
// later stretches, as another program could.
class ChangingJournal final : public ForwardingJournal {
public:
    using ForwardingJournal::ForwardingJournal;
    uint32_t target = 0;
    int changed = 0;

    Outcome begin(JournalPass& pass) override {
        Outcome begun = ForwardingJournal::begin(pass);
        if (!begun || pass.undoOf != target) return begun;
        std::vector<std::pair<int16_t, std::vector<uint8_t>>> later;
        (void)ForwardingJournal::stretches(target, [&](int16_t first, const uint8_t* bytes, size_t length) {
            if (first > 0) later.emplace_back(first, std::vector<uint8_t>(bytes, bytes + length));
            return true;
        });
        for (auto& [first, bytes] : later) {
            for (size_t at = 8; at < bytes.size(); at += 7) bytes[at] ^= 0x55;
            changed += ForwardingJournal::plan(target, first, bytes.data(), bytes.size()).ok() ? 1 : 0;
        }
        return begun;
    }
};

TEST_F(JournalTest, AnUndoWritesThePassAsItProvedItWhateverTheJournalHoldsOfItSince) {
    // Enough users for the pass to take several stretches.
    base(users(9000));
    bbs = usersBbs();
    ASSERT_EQ(command(CommandKind::Set, 55), 0) << output.err;
    ChangingJournal changing(journal.journal());
    changing.target = journal.passes().back().pass.id;
    host.data().journal = &changing;
    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    host.data().journal = &journal.journal();
    EXPECT_GT(changing.changed, 0) << "the pass has later stretches, changed once the undo proved it";
    EXPECT_EQ(undoCounts(output.out), "restored 9000, already back 0, left 0");
    EXPECT_TRUE(sameBytes(usersBbs(), bbs)) << "every record holds its own old value, as the journal proved it";
    // The journal holds the changed stretches now: the undo is not redone.
    EXPECT_EQ(command(CommandKind::Undo, 0, journal.passes().back().pass.id), 1);
    EXPECT_NE(output.err.find("damaged"), std::string::npos) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
}

TEST_F(JournalTest, AJournalThatFailsWritesNothingAndTheNextPassCanBeUndone) {
    const struct {
        const char* why;
        int failPlan;
        int failCommit;
    } cases[] = {
        {"the planned changes cannot be stored", 1, 0},
        {"the planned changes cannot be synced", 0, 1},
    };
    for (const auto& c : cases) {
        FailingJournal failing(journal.journal());
        failing.failPlan = c.failPlan;
        failing.failCommit = c.failCommit;
        host.data().journal = &failing;
        EXPECT_EQ(command(CommandKind::Set, 55), 1) << c.why;
        EXPECT_EQ(output.err, "the journal could not be written: disk full\n") << c.why;
        EXPECT_EQ(output.out, "matched 40, changed 0, not written 40\n") << c.why;
        EXPECT_TRUE(sameBytes(usersBbs(), bbs)) << c.why << ": nothing is written";
        host.data().journal = &journal.journal();
    }
    EXPECT_TRUE(journal.passes().empty()) << "a pass that wrote nothing leaves no trace";

    ASSERT_EQ(command(CommandKind::Set, 56), 0) << output.err;
    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 40, already back 0, left 0");
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
}

// The journal full at the end of a pass: every record is written, and the
// command says the pass was done and why its end is not in the journal.
TEST_F(JournalTest, APassWhoseEndCannotBeRecordedSaysItWasDone) {
    FailingJournal failing(journal.journal());
    failing.failFinish = true;
    host.data().journal = &failing;
    EXPECT_EQ(command(CommandKind::Set, 55), 1);
    host.data().journal = &journal.journal();
    EXPECT_EQ(output.out, "matched 40, changed 40, not written 0\n");
    EXPECT_EQ(output.err, "the pass was done; its end could not be recorded: the journal could not be written: disk full\n");
    std::string all55 = bbs;
    for (int r = 0; r < 40; ++r) sample::putLe16(all55, size_t(r) * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, 55);
    EXPECT_TRUE(sameBytes(usersBbs(), all55));
}

TEST_F(JournalTest, TheMenuSaysWhyAJournalFailsAndWritesNothing) {
    FailingJournal failing(journal.journal());
    failing.failCommit = 1;
    host.data().journal = &failing;
    script("MA\r\x1B", {"0", "444"}, {true});
    run([] { runEditMenu(Edits[EditSecurityLevel], "User Level"); });
    EXPECT_NE(host.output.find("\r" CC1 "The journal could not be written: disk full! Selected records not written: 40\n"),
              std::string::npos);
    EXPECT_EQ(host.output.find("(null)"), std::string::npos);
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
    host.data().journal = &journal.journal();
}

TEST_F(JournalTest, AfterThePackingOfTheFilesUndoFindsEveryMovedUser) {
    ASSERT_EQ(command(CommandKind::Set, 30), 0);
    // The host packs both files: record 0 goes, every other user moves up.
    const std::string packedBbs = usersBbs().substr(UsersBbsRecordSize);
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), packedBbs));
    ASSERT_TRUE(sample::writeFile(usersTxPath(), usersTx().substr(UsersTxRecordSize)));

    EXPECT_EQ(command(CommandKind::Undo), 1);
    EXPECT_EQ(undoCounts(output.out), "restored 39, already back 0, left 1");
    EXPECT_EQ(output.err.rfind("left record 1: it holds another user now, and its user is nowhere in the file\n", 0),
              0u)
        << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), bbs.substr(UsersBbsRecordSize))) << "each user got his own level back";
    ASSERT_EQ(command(CommandKind::History, 0, 1), 0);
    EXPECT_NE(output.out.find("     1  ?  "), std::string::npos) << "the first user is gone: no name" << output.out;
    EXPECT_NE(output.out.find("     2  User 1  "), std::string::npos) << "named where he is now" << output.out;

    // The first user back as before the pass: nothing is left to do.
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), bbs));
    EXPECT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 0, already back 40, left 0");
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
}

TEST_F(JournalTest, ACutFileIsNoReasonToBeStuck) {
    ASSERT_EQ(command(CommandKind::Set, 31), 0);
    const std::string afterFirst = usersBbs();
    ASSERT_EQ(command(CommandKind::Set, 32), 0);
    ASSERT_EQ(truncate(usersBbsPath().c_str(), 30 * static_cast<off_t>(UsersBbsRecordSize)), 0);

    EXPECT_EQ(command(CommandKind::Undo), 1);
    EXPECT_EQ(undoCounts(output.out), "restored 30, already back 0, left 10");
    EXPECT_EQ(output.err.rfind("left record 31: the file ends before it, and its user is nowhere in the file\n", 0), 0u)
        << output.err;
    EXPECT_NE(output.err.find("\nand 2 more records left\n"), std::string::npos) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), afterFirst.substr(0, 30 * UsersBbsRecordSize)));
    // The pass is partly undone; the older one is reached by its id.
    ASSERT_EQ(command(CommandKind::Undo, 0, 1), 1);
    EXPECT_EQ(undoCounts(output.out), "restored 30, already back 0, left 10");
    EXPECT_TRUE(sameBytes(usersBbs(), bbs.substr(0, 30 * UsersBbsRecordSize)));
    ASSERT_EQ(command(CommandKind::History), 0);
    EXPECT_EQ(output.out.find("  undone"), std::string::npos) << "both partly undone: " << output.out;
}

TEST_F(JournalTest, UndoTrustsNothingItKnowsItself) {
    // Crafted passes: one of an edit this program does not have, and one of
    // the level edit whose entries name users that are not there, a record
    // past the end, and one true entry.
    Journal& j = journal.journal();
    JournalPass alien;
    std::snprintf(alien.edit, sizeof alien.edit, "name");
    std::snprintf(alien.action, sizeof alien.action, "set");
    ASSERT_TRUE(j.begin(alien).ok());
    const uint8_t hacked[14] = {0, 0, 0, 0, 0, 0, 'H', 'A', 'C', 'K', 'E', 'D', '!', '!'};
    ASSERT_TRUE(j.plan(alien.id, 0, hacked, sizeof hacked).ok());
    ASSERT_TRUE(j.commit(alien.id, JournalSeal{1, 1, 0}).ok());
    ASSERT_TRUE(j.finish(alien.id, JournalCounts{1, 1, 0}).ok());

    JournalPass level;
    std::snprintf(level.edit, sizeof level.edit, "level");
    std::snprintf(level.action, sizeof level.action, "set");
    ASSERT_TRUE(j.begin(level).ok());
    std::vector<uint8_t> bytes;
    JournalSeal seal{3, 0, 0};
    // Entries as this program would write them, checksums and seal included.
    auto entry = [&](int16_t record, uint32_t fingerprint, uint16_t before, uint16_t after) {
        JournalChange c;
        c.record = record;
        c.fingerprint = fingerprint;
        c.before[0] = static_cast<uint8_t>(before);
        c.before[1] = static_cast<uint8_t>(before >> 8);
        c.after[0] = static_cast<uint8_t>(after);
        c.after[1] = static_cast<uint8_t>(after >> 8);
        c.check = entriesChecksum(level.id, Edits[EditSecurityLevel], c);
        ++seal.entries;
        seal.sum += c.check;
        uint8_t packed[journalChangeBytes(2)];
        packChange(c, 2, packed);
        bytes.insert(bytes.end(), packed, packed + sizeof packed);
    };
    const auto at = [](int r) { return static_cast<size_t>(r) * UsersBbsRecordSize; };
    const uint32_t user3 = userFingerprint(EditFile::UsersBbs, reinterpret_cast<const uint8_t*>(bbs.data() + at(3)),
                                           JournalLayout::Entries);
    entry(2, 0x12345678, 0x2121, le16(bbs, at(3) + UsersBbsSecurityLevelOffset));  // not this user
    entry(3, user3, 5, le16(bbs, at(3) + UsersBbsSecurityLevelOffset));            // the true one
    entry(900, user3, 5, le16(bbs, at(3) + UsersBbsSecurityLevelOffset));          // past the end
    ASSERT_TRUE(j.plan(level.id, 0, bytes.data(), bytes.size()).ok());
    ASSERT_TRUE(j.commit(level.id, seal).ok());
    ASSERT_TRUE(j.finish(level.id, JournalCounts{3, 3, 0}).ok());

    EXPECT_EQ(command(CommandKind::Undo, 0, alien.id), 1);
    EXPECT_NE(output.err.find("names no edit of this program ('name')"), std::string::npos) << output.err;
    EXPECT_EQ(command(CommandKind::Undo, 0, level.id), 1);
    EXPECT_EQ(undoCounts(output.out), "restored 1, already back 0, left 2");
    std::string expected = bbs;
    sample::putLe16(expected, at(3) + UsersBbsSecurityLevelOffset, 5);
    EXPECT_TRUE(sameBytes(usersBbs(), expected)) << "the one true entry, in its field alone";
    EXPECT_TRUE(sameBytes(usersTx(), tx));
}

// A journal that turns a fault of the DOS layer on as the pass begins, so
// that the fault strikes the plan's reads.
class FaultAtBegin final : public ForwardingJournal {
public:
    FaultAtBegin(Journal& real, DosFault fault) : ForwardingJournal(real), fault_(fault) {}
    // begin comes after the selection has been scanned. A fault set earlier would strike the scan,
    // and the pass would not get as far as its plan.
    Outcome begin(JournalPass& pass) override {
        dosHooks().fault(DosCall::Read) = fault_;
        return ForwardingJournal::begin(pass);
    }

private:
    // Kept until begin and only then given to the DOS layer.
    DosFault fault_;
};

TEST_F(JournalTest, ARecordThePlanCouldNotReadIsNotWritten) {
    // The plan reads the 40 users in one piece; that read and each one's
    // read on its own fail (an I/O error), then the disk reads again.
    resetDosHooks();
    FaultAtBegin faulty(journal.journal(), DosFault{0, 1 + 40, EIO});
    host.data().journal = &faulty;
    EXPECT_EQ(command(CommandKind::Set, 55), 1);
    host.data().journal = &journal.journal();
    resetDosHooks();
    EXPECT_TRUE(sameBytes(usersBbs(), bbs)) << "nothing the journal does not hold is written";
    EXPECT_NE(output.err.find("record 1 (User 0) could not be read"), std::string::npos) << output.err;
    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 0, already back 0, left 0");
}

// A journal that lets another program write the user file as a pass
// begins: after the selection's scan, before the pass reads a record.
class WriteAtBegin final : public ForwardingJournal {
public:
    // Takes the write as a function so that the test decides what changes. What that function
    // captures by reference must live as long as the pass.
    WriteAtBegin(Journal& real, std::function<void()> write) : ForwardingJournal(real), write_(std::move(write)) {}
    Outcome begin(JournalPass& pass) override {
        // Runs before the call is handed on, so the file has already changed when the pass starts
        // to plan.
        write_();
        return ForwardingJournal::begin(pass);
    }

private:
    std::function<void()> write_;
};

// The old value in the journal has to be the one the write replaces. Had the pass journalled what
// the scan saw, the undo would set record 2 to 20 and lose the other program's 21.
TEST_F(JournalTest, ARecordChangedAfterTheScanIsJournalledAsThePassFindsIt) {
    // The scan of level 20 keeps what the plan needs; then a node sets
    // record 2's level to 21 before the pass reads it.
    const size_t at = 2 * UsersBbsRecordSize + UsersBbsSecurityLevelOffset;
    WriteAtBegin node(journal.journal(), [&] {
        std::string image = usersBbs();
        sample::putLe16(image, at, 21);
        // An ASSERT inside a lambda leaves the lambda alone; the pass would go on after it.
        ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));
    });
    host.data().journal = &node;
    Command c;
    c.kind = CommandKind::Set;
    c.edit = &Edits[EditSecurityLevel];
    c.value.number = 55;
    // Limits the pass to the even records, among them record 2, which is at 20 when the scan reads
    // it.
    c.level = 20;
    EXPECT_EQ(command(c), 0) << output.err;
    host.data().journal = &journal.journal();
    // The choice made by the scan stands: record 2 is written although its level was no longer 20
    // when the pass read it.
    ASSERT_EQ(le16(usersBbs(), at), 55);
    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    std::string expected = bbs;
    sample::putLe16(expected, at, 21);
    EXPECT_TRUE(sameBytes(usersBbs(), expected)) << "the level the node gave it, not the one the scan saw";
}

// A journal whose passes never get to their end, as if each run were
// killed just before.
class NoEnd final : public ForwardingJournal {
public:
    using ForwardingJournal::ForwardingJournal;
    Outcome finish(uint32_t, const JournalCounts&, std::vector<JournalDrop>*) override { return Outcome::success(); }
};

TEST_F(JournalTest, APassCutShortKeepsNoCountsOnceUndone) {
    {
        NoEnd noEnd(journal.journal());
        host.data().journal = &noEnd;
        command(CommandKind::Set, 77);
        host.data().journal = &journal.journal();
    }
    journal.reopen(journalDir, dir.path());  // lets go of the pass's mark
    ASSERT_EQ(command(CommandKind::History), 0) << output.err;
    const std::string cutShort = output.out;
    EXPECT_NE(cutShort.find("cut short"), std::string::npos) << cutShort;
    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    ASSERT_EQ(command(CommandKind::History), 0) << output.err;
    // Pass 1's row as it was but its state: what the pass wrote is not known.
    auto cells = [](const std::string& listing) {
        const std::string last = listing.substr(listing.rfind('\n', listing.size() - 2) + 1);
        std::vector<std::string> words;
        std::istringstream in(last);
        for (std::string word; in >> word;) words.push_back(word);
        return words;
    };
    std::vector<std::string> want = cells(cutShort);
    want.erase(want.end() - 2, want.end());  // "cut short"
    want.push_back("undone");
    EXPECT_EQ(cells(output.out), want) << output.out;
}

// A journal whose file system tells its directory by path alone.
class KnownByPath final : public ForwardingJournal {
public:
    using ForwardingJournal::ForwardingJournal;
    Outcome passes(bool all, FunctionRef<bool(const JournalPass&)> each) override {
        return ForwardingJournal::passes(all, [&](const JournalPass& pass) {
            JournalPass byPath = pass;
            byPath.knownByPathOnly = true;
            return each(byPath);
        });
    }
};

TEST_F(JournalTest, HistorySaysWhenItsDirectoryIsKnownByPathOnly) {
    ASSERT_EQ(command(CommandKind::Set, 77), 0) << output.err;
    ASSERT_EQ(command(CommandKind::History), 0) << output.err;
    EXPECT_EQ(output.err, "");
    const std::string listed = output.out;
    KnownByPath byPath(journal.journal());
    host.data().journal = &byPath;
    EXPECT_EQ(command(CommandKind::History), 0) << output.err;
    host.data().journal = &journal.journal();
    EXPECT_EQ(output.out, listed) << "the listing is the same";
    EXPECT_NE(output.err.find("this directory is known by path only"), std::string::npos) << output.err;
}

// A Users.Bbs image with its first two records swapped, as a node that
// moves two users leaves it.
std::string swappedFirstTwo(std::string image) {
    const std::string first = image.substr(0, UsersBbsRecordSize);
    image.replace(0, UsersBbsRecordSize, image, UsersBbsRecordSize, UsersBbsRecordSize);
    image.replace(UsersBbsRecordSize, UsersBbsRecordSize, first);
    return image;
}

// A node swaps the first two users while the undo runs: after the undo
// found them, before it locks their records. Under each lock the undo finds
// another user than the one it came for and leaves both; undone again, it
// finds each where the user stands now.
TEST_F(JournalTest, UndoChecksItsUserUnderTheLockWhileANodeMovesTwoUsers) {
    ASSERT_EQ(command(CommandKind::Set, 55), 0) << output.err;
    const std::string set = usersBbs();
    const auto swapped = swappedFirstTwo;
    ASSERT_NE(le16(bbs, UsersBbsSecurityLevelOffset), le16(bbs, UsersBbsRecordSize + UsersBbsSecurityLevelOffset));
    WriteAtBegin node(journal.journal(), [&] { ASSERT_TRUE(sample::writeFile(usersBbsPath(), swapped(usersBbs()))); });
    host.data().journal = &node;
    EXPECT_EQ(command(CommandKind::Undo), 1);
    host.data().journal = &journal.journal();
    EXPECT_NE(output.out.find(", left 2"), std::string::npos) << output.out;
    std::string want = swapped(bbs);
    for (size_t r : {0u, 1u}) {
        want.replace(r * UsersBbsRecordSize, UsersBbsRecordSize, swapped(set), r * UsersBbsRecordSize, UsersBbsRecordSize);
    }
    EXPECT_TRUE(sameBytes(usersBbs(), want)) << "the two users keep the pass's level, each its own record";

    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), swapped(bbs)));
}

// The same with two users of one name and sex, told apart only by the rest
// of their records: under each lock the fingerprint holds, and the whole
// record's hash is what shows that the other twin stands there now.
TEST_F(JournalTest, UndoChecksATwinsWholeRecordUnderTheLockWhileANodeMovesThem) {
    std::vector<FixtureUser> twins = users(4);
    twins[0] = user("John Smith", 10, 1);
    twins[1] = user("John Smith", 20, 1);
    base(twins);
    const size_t size = UsersBbsRecordSize;
    std::string image = usersBbs();
    image[size + 0x300] = 'x';
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));
    bbs = usersBbs();
    ASSERT_EQ(command(CommandKind::Set, 55), 0) << output.err;
    const std::string set = usersBbs();
    const auto swapped = swappedFirstTwo;
    WriteAtBegin node(journal.journal(), [&] { ASSERT_TRUE(sample::writeFile(usersBbsPath(), swapped(usersBbs()))); });
    host.data().journal = &node;
    EXPECT_EQ(command(CommandKind::Undo), 1);
    host.data().journal = &journal.journal();
    // The two others come back; the twins keep the pass's level, each in the
    // record it stands in now.
    std::string want = swapped(set);
    want.replace(2 * size, 2 * size, bbs, 2 * size, 2 * size);
    EXPECT_TRUE(sameBytes(usersBbs(), want)) << "neither twin is given the other's level";

    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), swapped(bbs)));
}

TEST_F(JournalTest, ADirectoryMadeAnewInThePlaceOfAnotherInheritsNothing) {
    namespace fs = std::filesystem;
    const std::string board = dir.file("board");
    fs::create_directories(board);
    ASSERT_TRUE(sample::writeFixtureBase(board, users(10)));
    const std::string before = sample::readFile(board + "/Users.Bbs");
    host.setUserDirectory(board);
    host.setUserCount(10);
    journal.reopen(journalDir, board);
    ASSERT_EQ(command(CommandKind::Set, 77), 0) << output.err;
    const std::string edited = sample::readFile(board + "/Users.Bbs");
    // The board goes; another is made in its place (on ext4 often with the
    // inode of the old one), holding a copy of the old board's files.
    fs::remove_all(board);
    fs::create_directories(board);
    ASSERT_TRUE(sample::writeFile(board + "/Users.Bbs", edited));
    ASSERT_TRUE(sample::writeFile(board + "/UsersTx.Bbs", tx.substr(0, 10 * UsersTxRecordSize)));
    journal.reopen(journalDir, board);
    EXPECT_EQ(command(CommandKind::Undo), 1);
    EXPECT_NE(output.err.find("nothing to undo"), std::string::npos) << output.err;
    EXPECT_TRUE(sameBytes(sample::readFile(board + "/Users.Bbs"), edited));
    ASSERT_EQ(command(CommandKind::History), 0);
    EXPECT_EQ(output.out.find('\n'), output.out.size() - 1) << "a header alone: " << output.out;
    EXPECT_NE(output.err.find("holds no pass of this directory"), std::string::npos) << output.err;
    (void)before;
}

TEST_F(JournalTest, TwoUsersOfOneNameAreNeverGivenEachOthersValues) {
    std::vector<FixtureUser> base6 = users(8);
    base6[5] = user("John Smith", 10, 1);
    base6[6] = user("John Smith", 20, 1);
    base(base6);
    // The two differ in a byte of their records beside the name: as two
    // people's records do.
    const size_t size = UsersBbsRecordSize;
    const size_t other = 0x300;
    std::string image = usersBbs();
    image[6 * size + other] = 'x';
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));
    bbs = usersBbs();
    ASSERT_EQ(command(CommandKind::Set, 99), 0) << output.err;
    auto swapped = [&](std::string file) {
        std::string five = file.substr(5 * size, size);
        file.replace(5 * size, size, file.substr(6 * size, size));
        file.replace(6 * size, size, five);
        return file;
    };
    const std::string edited = usersBbs();

    // The host sorts the file: the two change places, and each is known by
    // the whole of his record.
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), swapped(edited)));
    EXPECT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 8, already back 0, left 0");
    EXPECT_TRUE(sameBytes(usersBbs(), swapped(bbs))) << "each has his own level";

    // Once one of them has called (a byte of his changed) and they changed
    // places, the other is still known; he is not, and keeps what he holds.
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), bbs));
    ASSERT_EQ(command(CommandKind::Set, 98), 0) << output.err;
    std::string called = usersBbs();
    called[6 * size + other] = 'y';
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), swapped(called)));
    EXPECT_EQ(command(CommandKind::Undo), 1);
    EXPECT_EQ(undoCounts(output.out), "restored 7, already back 0, left 1");
    EXPECT_NE(output.err.find("left record 7 (John Smith): its user cannot be told from another of the same name"),
              std::string::npos)
        << output.err;
    std::string expected = swapped(bbs);
    expected.replace(5 * size, size, swapped(called).substr(5 * size, size));
    EXPECT_TRUE(sameBytes(usersBbs(), expected)) << "the one who called keeps 98";

    // Where both had the same old value, who is who does not matter.
    base6[6] = user("John Smith", 10, 1);
    base(base6);
    bbs = usersBbs();
    ASSERT_EQ(command(CommandKind::Set, 98), 0) << output.err;
    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
}

// Setting or clearing a flag concerns one bit, so undoing it may touch that bit alone, however the
// rest of the field has changed since. A level is different: there a later change makes the undo
// leave the record.
TEST_F(JournalTest, FlagsAreUndoneFlagByFlag) {
    // Users of level 10 are the odd ones; some have A already.
    std::vector<FixtureUser> some = users(20);
    // Records 0, 3, 6 and so on up to 18 start with A and C. Of the users at level 10 these are 3,
    // 9 and 15, for whom enabling A changes nothing.
    for (size_t i = 0; i < some.size(); i += 3) some[i].accessFlags = "AC";
    base(some);
    bbs = usersBbs();
    ASSERT_EQ(flags(true, "A", 10), 0) << output.err;
    ASSERT_EQ(flags(true, "B", 10), 0) << output.err;
    const std::string withB = usersBbs();
    // The BBS takes C from one user and gives D to another meanwhile.
    std::string image = withB;
    const size_t at3 = 3 * UsersBbsRecordSize + UsersBbsAccessFlagsOffset;
    const size_t at5 = 5 * UsersBbsRecordSize + UsersBbsAccessFlagsOffset;
    // Record 3 now has A and B, and record 5 has A, B and D. Neither field equals what pass 1 or
    // pass 2 wrote.
    sample::putLe32(image, at3, le32(image, at3) & ~sample::accessFlagBits("C"));
    sample::putLe32(image, at5, le32(image, at5) | sample::accessFlagBits("D"));
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));

    // Undoes the older pass while the newer one stays in force.
    ASSERT_EQ(command(CommandKind::Undo, 0, 1), 0) << output.err;
    // Each level 10 user loses A where pass 1 gave it, keeps B, C and D.
    std::string expected = image;
    for (int r = 1; r < 20; r += 2) {
        // Leaves seven records that lose A: 1, 5, 7, 11, 13, 17 and 19. Record 5 ends with B and
        // D, while record 3 keeps its A.
        if (r % 3 == 0) continue;  // had A before pass 1
        const size_t at = static_cast<size_t>(r) * UsersBbsRecordSize + UsersBbsAccessFlagsOffset;
        sample::putLe32(expected, at, le32(expected, at) & ~sample::accessFlagBits("A"));
    }
    EXPECT_TRUE(sameBytes(usersBbs(), expected));
}

TEST_F(JournalTest, AnUndoLeftOffIsFinishedOnceTheLaterPassIsUndone) {
    ASSERT_EQ(command(CommandKind::Set, 30), 0);
    ASSERT_EQ(command(CommandKind::Set, 40), 0);
    EXPECT_EQ(command(CommandKind::Undo, 0, 1), 1) << "pass 2 changed every record since";
    EXPECT_EQ(undoCounts(output.out), "restored 0, already back 0, left 40");
    EXPECT_NE(output.err.find("and 32 more records left\n"), std::string::npos) << output.err;
    ASSERT_EQ(command(CommandKind::Undo, 0, 2), 0) << output.err;
    ASSERT_EQ(command(CommandKind::Undo, 0, 1), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 40, already back 0, left 0");
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
    ASSERT_EQ(command(CommandKind::History), 0);
    // The newest first: the two undos of pass 1 count 0 and 40, as they wrote.
    std::vector<std::string> rows;
    for (size_t at = 0, end; (end = output.out.find('\n', at)) != std::string::npos; at = end + 1) {
        rows.push_back(output.out.substr(at, end - at));
    }
    ASSERT_EQ(rows.size(), 6u) << output.out;
    EXPECT_NE(rows[1].find("undo of pass 1"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("  40  "), std::string::npos) << rows[1];
    EXPECT_NE(rows[3].find("undo of pass 1"), std::string::npos) << rows[3];
    EXPECT_NE(rows[3].find(" 0        0            0  done"), std::string::npos) << rows[3];
    EXPECT_NE(rows[5].find("undone"), std::string::npos) << rows[5];
}

// Every case makes a sound pass, damages it with one statement, and expects the undo to refuse the
// pass as a whole, not to restore the entries that still look right.
TEST_F(JournalTest, ADamagedJournalIsRefusedAndNothingWritten) {
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 tool";
    const struct {
        const char* damage;
        // SQLite's substr counts from 1, so the second statement replaces byte 7 of the stretch
        // and the third byte 14, with the lengths unchanged. The last cases leave the entries
        // alone and alter the row of the pass, which must be covered as well.
        const char* statement;
    } cases[] = {
        {"an entry row deleted", "DELETE FROM entries WHERE rowid = (SELECT MIN(rowid) FROM entries)"},
        {"the new value altered",
         "UPDATE entries SET data = substr(data, 1, 6) || X'D6' || substr(data, 8) "
         "WHERE rowid = (SELECT MIN(rowid) FROM entries)"},
        {"an old value altered",
         "UPDATE entries SET data = substr(data, 1, 13) || X'D6' || substr(data, 15) "
         "WHERE rowid = (SELECT MIN(rowid) FROM entries)"},
        {"a stretch moved", "UPDATE entries SET first_record = first_record + 1"},
        {"the edit renamed", "UPDATE passes SET edit = 'log'"},
        {"the action changed", "UPDATE passes SET action = 'enable'"},
        {"the seal changed", "UPDATE passes SET seal = seal + 1"},
        {"the count changed", "UPDATE passes SET entries = entries - 1"},
    };
    for (const auto& c : cases) {
        // A fresh journal for each case makes its pass number 1 again, the id that the undo and
        // the message use.
        std::filesystem::remove_all(journalDir);
        base(users(40));
        journal.reopen(journalDir, dir.path());
        ASSERT_EQ(command(CommandKind::Set, 77), 0) << output.err;
        const std::string edited = usersBbs();
        // Ends the connection that wrote the pass before the tool changes the database from
        // outside.
        journal.reopen(journalDir, dir.path());
        ASSERT_EQ(sql(c.statement), 0) << c.damage;
        EXPECT_EQ(command(CommandKind::Undo, 0, 1), 1) << c.damage;
        EXPECT_NE(output.err.find("pass 1's journal is damaged"), std::string::npos) << c.damage << ": " << output.err;
        EXPECT_TRUE(sameBytes(usersBbs(), edited)) << c.damage;
    }
}

TEST_F(JournalTest, ALogThatLostPassesIsToldByHistoryUndoAndEditsAndNothingIsWritten) {
    for (uint16_t level = 11; level <= 14; ++level) ASSERT_EQ(command(CommandKind::Set, level), 0) << output.err;
    const std::string edited = usersBbs();
    journal.reopen(journalDir, dir.path());
    // A byte of the log's first page changed: SQLite takes nothing of the
    // log, which holds all but the first pass's plan.
    const std::string log = journalDir + "/journal.sqlite-wal";
    std::string bytes = sample::readFile(log);
    ASSERT_GT(bytes.size(), 32u + 24 + 100);
    bytes[32 + 24 + 100] ^= 0x20;
    ASSERT_TRUE(sample::writeFile(log, bytes));
    for (const CommandKind kind : {CommandKind::History, CommandKind::Undo, CommandKind::Set}) {
        EXPECT_EQ(command(kind, 15), 1) << static_cast<int>(kind);
        EXPECT_EQ(output.err, "the journal's log is damaged: passes after 1 are lost\n") << static_cast<int>(kind);
        EXPECT_TRUE(sameBytes(usersBbs(), edited)) << static_cast<int>(kind);
    }
    EXPECT_EQ(sample::readFile(log), bytes) << "the log is left as it is";
}

// finish and markUndone may arrive in an unusual order, because an undo can overtake a pass whose
// process seems to be gone. The state Undone has to win in both orders.
TEST_F(JournalTest, StatesOnlyMoveForward) {
    // A pass undone while its process was taken for gone: its finish, when
    // it comes, leaves it undone.
    Journal& j = journal.journal();
    JournalPass pass;
    std::snprintf(pass.edit, sizeof pass.edit, "level");
    std::snprintf(pass.action, sizeof pass.action, "set");
    ASSERT_TRUE(j.begin(pass).ok());
    ASSERT_TRUE(j.commit(pass.id, JournalSeal{}).ok());
    // The last argument says that the undo was complete, which makes the state Undone.
    ASSERT_TRUE(j.markUndone(pass.id, 0, 0, true).ok());
    ASSERT_TRUE(j.finish(pass.id, JournalCounts{1, 1, 0}).ok());
    JournalPass read;
    ASSERT_TRUE(j.pass(pass.id, read).ok());
    EXPECT_EQ(read.state, JournalPass::State::Undone);
    // Nor does a later undo that left records take "undone" back.
    ASSERT_TRUE(j.markUndone(pass.id, 0, 3, false).ok());
    ASSERT_TRUE(j.pass(pass.id, read).ok());
    EXPECT_EQ(read.state, JournalPass::State::Undone);
}

// Such a journal has no checksums, seals or fingerprint rules to go by, so its passes can be shown
// but not undone. New passes in the same database still work.
TEST_F(JournalTest, AJournalOfTheFirstVersionIsListedButNotUndone) {
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 tool";
    std::filesystem::create_directories(journalDir);
    // The journal refuses a directory that others can write to, and what create_directories sets
    // depends on the umask; the same holds for the database file the tool makes below.
    chmod(journalDir.c_str(), 0700);
    struct stat board;
    ASSERT_EQ(stat(dir.path().c_str(), &board), 0);
    // Device, inode and canonical path as the old table keeps them, so that the row stands for
    // this very directory and its pass appears in the history.
    const std::string row = std::to_string(board.st_dev) + ", " + std::to_string(board.st_ino) + ", '" +
                            std::filesystem::canonical(dir.path()).string() + "'";
    // Builds the old tables by hand, with one finished pass and no entries. The user_version at
    // the end is what marks the schema.
    ASSERT_EQ(sql("CREATE TABLE directories (id INTEGER PRIMARY KEY, device INTEGER NOT NULL, inode INTEGER NOT "
                  "NULL, path TEXT NOT NULL, UNIQUE (device, inode)); CREATE TABLE passes (id INTEGER PRIMARY KEY "
                  "AUTOINCREMENT, directory INTEGER NOT NULL, started INTEGER NOT NULL, edit TEXT NOT NULL, action "
                  "TEXT NOT NULL, value TEXT NOT NULL, selection TEXT NOT NULL, undo_of INTEGER, state TEXT NOT "
                  "NULL, matched INTEGER NOT NULL DEFAULT 0, changed INTEGER NOT NULL DEFAULT 0, not_written "
                  "INTEGER NOT NULL DEFAULT 0, restored INTEGER NOT NULL DEFAULT 0, left_count INTEGER NOT NULL "
                  "DEFAULT 0); CREATE TABLE entries (pass INTEGER NOT NULL, first_record INTEGER NOT NULL, data "
                  "BLOB NOT NULL, UNIQUE (pass, first_record)); INSERT INTO directories VALUES (1, " + row + "); "
                  "INSERT INTO passes (directory, started, edit, action, value, selection, state, matched, "
                  "changed) VALUES (1, 0, 'level', 'set', '5', 'all', 'done', 3, 3); PRAGMA user_version = 1;"),
              0);
    chmod((journalDir + "/journal.sqlite").c_str(), 0600);
    journal.reopen(journalDir, dir.path());
    // Becomes pass 2, as the inserted row took id 1.
    ASSERT_EQ(command(CommandKind::Set, 77), 0) << output.err;
    EXPECT_EQ(command(CommandKind::Undo, 0, 1), 1);
    EXPECT_NE(output.err.find("pass 1 was kept by an earlier version of rosterix"), std::string::npos) << output.err;
    ASSERT_EQ(command(CommandKind::Undo, 0, 2), 0) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
    Command all;
    all.kind = CommandKind::History;
    all.all = true;
    ASSERT_EQ(command(all), 0);
    EXPECT_NE(output.out.find("set level 5"), std::string::npos) << "the old pass is listed: " << output.out;
}

// The fingerprint is stored in journals, so it must keep its exact definition: the CRC of the
// length byte, the name and the sex in one run.
TEST(UserFingerprint, IsTheLayoutsCrcOfTheNameAndTheSexAtEveryLength) {
    // Names of usual lengths and longer ones, up to the most the length byte
    // can count, each against the CRC of the same bytes laid end to end.
    for (int length : {0, 5, 47, 48, 60, 255}) {
        std::vector<uint8_t> record(UsersBbsRecordSize, 0);
        record[UsersBbsNameOffset] = static_cast<uint8_t>(length);
        for (int i = 0; i < length; ++i) record[UsersBbsNameOffset + 1 + i] = static_cast<uint8_t>('a' + i % 26);
        // Set after the name, so that it holds 2 even if a very long name runs over it. The bytes
        // for comparison are copied after both writes and so see the same record as the function.
        record[UsersBbsSexOffset] = 2;
        std::string bytes(reinterpret_cast<const char*>(record.data()) + UsersBbsNameOffset, 1 + length);
        bytes += '\2';
        // The two layouts take the same bytes and differ in the CRC: CRC-32C for RuleCrc32c,
        // CRC-32 for Rule.
        EXPECT_EQ(userFingerprint(EditFile::UsersBbs, record.data(), JournalLayout::RuleCrc32c),
                  crc32c(bytes.data(), bytes.size()))
            << length;
        EXPECT_EQ(userFingerprint(EditFile::UsersBbs, record.data(), JournalLayout::Rule),
                  crc32(bytes.data(), bytes.size()))
            << length;
    }
}

// Schema 4 kept no identity of the journal, no token of a directory, no
// proof of a seal and no process of a pass; schemas 2 and 3 kept the entries
// under an index of pass and first record.
constexpr const char* EntriesOfSchema3 =
    "DROP TABLE journal; ALTER TABLE directories DROP COLUMN token; ALTER TABLE directories DROP COLUMN marked; "
    "ALTER TABLE directories DROP COLUMN by_path; ALTER TABLE passes DROP COLUMN proof; ALTER TABLE passes DROP "
    "COLUMN pid; ALTER TABLE passes DROP COLUMN pid_start; ALTER TABLE passes DROP COLUMN boot; ALTER TABLE passes DROP COLUMN ended; "
    "CREATE TABLE old (pass INTEGER NOT NULL, first_record INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE (pass, "
    "first_record)); INSERT INTO old SELECT pass, first_record, data FROM entries; DROP TABLE entries; ALTER TABLE "
    "old RENAME TO entries; ";

TEST_F(JournalTest, APassKeptBySchema3IsUndoneAfterTheUpgrade) {
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 tool";
    ASSERT_EQ(command(CommandKind::Set, 77), 0) << output.err;
    const std::string changed = usersBbs();
    journal.reopen(dir.file("elsewhere"), dir.path());  // lets go of the database
    // The journal's identity, its directory's token and the pass's proof are
    // kept aside and given back after the upgrade, as if the pass had been
    // made by schema 3 with them.
    constexpr const char* KeptAside =
        "CREATE TABLE kept AS SELECT id, secret FROM journal; CREATE TABLE kept_dirs AS SELECT id, token, marked, "
        "by_path FROM directories; CREATE TABLE kept_proofs AS SELECT id, proof FROM passes; ";
    constexpr const char* GivenBack =
        "UPDATE journal SET id = (SELECT id FROM kept), secret = (SELECT secret FROM kept); UPDATE directories SET "
        "token = (SELECT token FROM kept_dirs k WHERE k.id = directories.id), marked = (SELECT marked FROM kept_dirs "
        "k WHERE k.id = directories.id), by_path = (SELECT by_path FROM kept_dirs k WHERE k.id = directories.id); "
        "UPDATE passes SET proof = (SELECT proof FROM kept_proofs k WHERE k.id = passes.id); DROP TABLE kept; DROP "
        "TABLE kept_dirs; DROP TABLE kept_proofs;";
    ASSERT_EQ(sql(std::string(KeptAside) + EntriesOfSchema3 + "PRAGMA user_version = 3;"), 0);
    journal.reopen(journalDir, dir.path());
    ASSERT_EQ(journal.passes().size(), 1u);  // brought up to this version
    journal.reopen(dir.file("elsewhere"), dir.path());
    ASSERT_EQ(sql(GivenBack), 0);
    journal.reopen(journalDir, dir.path());

    ASSERT_EQ(command(CommandKind::Set, 78), 0) << output.err;
    ASSERT_EQ(command(CommandKind::Undo, 0, 2), 0) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), changed));
    ASSERT_EQ(command(CommandKind::Undo, 0, 1), 0) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
}

TEST_F(JournalTest, APassOfTheRuleLayoutWithCrc32IsUndone) {
    // Pass 1 is kept as the version before kept an edit's pass (layout 2,
    // every CRC a CRC-32), its stretch built here byte by byte: it set
    // record 3 from 10 to 88. Pass 2 is this version's.
    const size_t record3 = 3 * UsersBbsRecordSize;
    ASSERT_EQ(le16(bbs, record3 + UsersBbsSecurityLevelOffset), 10);
    std::string image = bbs;
    sample::putLe16(image, record3 + UsersBbsSecurityLevelOffset, 88);
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));
    Journal& j = journal.journal();
    JournalPass old;
    ASSERT_TRUE(beginOldPass(JournalLayout::Rule, old));
    auto le = [](std::string& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    };
    std::string user(image, record3 + UsersBbsNameOffset, 1 + static_cast<uint8_t>(image[record3]));
    user += image[record3 + UsersBbsSexOffset];
    std::string stretch;
    le(stretch, 0, 4);  // the checksum, below
    le(stretch, 0, 1);  // the rule: set the field to
    le(stretch, 88, 2);
    le(stretch, 3, 2);  // record 3, whose user is this, held 10
    le(stretch, crc32(user.data(), user.size()), 4);
    le(stretch, 10, 2);
    std::string prefix;
    le(prefix, old.id, 4);
    prefix += std::string("level").append(11, '\0');
    std::string first;
    le(first, 3, 2);
    const uint32_t check =
        crc32(stretch.data() + 4, stretch.size() - 4,
              crc32(first.data(), first.size(), crc32(prefix.data(), prefix.size())));
    for (int i = 0; i < 4; ++i) stretch[static_cast<size_t>(i)] = static_cast<char>(check >> (8 * i));
    ASSERT_TRUE(j.plan(old.id, 3, reinterpret_cast<const uint8_t*>(stretch.data()), stretch.size()).ok());
    ASSERT_TRUE(j.commit(old.id, JournalSeal{1, 1, check}).ok());
    ASSERT_TRUE(j.finish(old.id, JournalCounts{1, 1, 0}).ok());

    undoThisVersionsPassThenTheOld(old.id, image, "restored 1, already back 0, left 0");
}

TEST_F(JournalTest, APassOfTheKeyedRuleLayoutIsUndone) {
    // Pass 1 is kept as the version before the runs layout kept an edit's
    // pass (layout 4: each change its record, 64-bit keyed fingerprint,
    // whole-record hash and field before): it set records 3 and 4 to 88.
    // Pass 2 is this version's.
    std::string image = bbs;
    for (size_t r : {3u, 4u}) sample::putLe16(image, r * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, 88);
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));
    Journal& j = journal.journal();
    JournalPass old;
    ASSERT_TRUE(beginOldPass(JournalLayout::KeyedRule, old));
    JournalIdentity identity;
    ASSERT_TRUE(j.identity(identity).ok());
    const PassKeys keys = passKeys(identity, old.directoryToken);
    const EditKind& edit = Edits[EditSecurityLevel];
    std::vector<uint8_t> stretch = {0, 0, 0, 0, 0, 88, 0};  // the checksum, below; set the field to 88
    for (uint16_t r : {3, 4}) {
        const auto* record = reinterpret_cast<const uint8_t*>(image.data() + r * UsersBbsRecordSize);
        uint8_t change[16];
        putLittle(change, r, 2);
        putLittle(change + 2, userFingerprint(EditFile::UsersBbs, record, JournalLayout::KeyedRule, &keys.key), 8);
        putLittle(change + 10, wholeRecordHash(edit, record), 4);
        putLittle(change + 14, le16(bbs, r * UsersBbsRecordSize + UsersBbsSecurityLevelOffset), 2);
        stretch.insert(stretch.end(), change, change + sizeof change);
    }
    const uint32_t check = stretchChecksum(JournalLayout::KeyedRule,
                                           checksumPrefix(old.id, edit, JournalLayout::KeyedRule, &keys), 3,
                                           stretch.data() + 4, stretch.size() - 4);
    putLittle(stretch.data(), check, 4);
    ASSERT_TRUE(j.plan(old.id, 3, stretch.data(), stretch.size()).ok());
    JournalSeal seal{2, 2, check, 0};
    seal.proof = sealProof(keys, old, seal);
    ASSERT_TRUE(j.commit(old.id, seal).ok());
    ASSERT_TRUE(j.finish(old.id, JournalCounts{2, 2, 0}).ok());

    undoThisVersionsPassThenTheOld(old.id, image, "restored 2, already back 0, left 0");
}

TEST(KeyedFingerprint, IsTheSipHashOfTheDomainTheNameAndTheSexAtEveryLengthOfName) {
    // The passes journalled before keep these values: the bytes hashed may
    // never change, however they are gathered.
    const SipKey key{0x0706050403020100u, 0x0F0E0D0C0B0A0908u};
    std::vector<uint8_t> record(UsersBbsRecordSize, 0);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7 + 3);
    for (uint8_t length : {0, 1, 6, 7, 8, 15, 20, 35}) {
        record[UsersBbsNameOffset] = length;
        SipHash hash(key);
        const uint64_t print = hash.addByte(1)
                                   .add(record.data() + UsersBbsNameOffset, length + 1u)
                                   .addByte(record[UsersBbsSexOffset])
                                   .value();
        EXPECT_EQ(userFingerprint(EditFile::UsersBbs, record.data(), JournalLayout::KeyedRule, &key), print) << +length;
        EXPECT_EQ(userFingerprint(EditFile::UsersBbs, record.data(), JournalLayout::KeyedRuns, &key), print & 0xFFFFFFFFFFFFu)
            << +length;
    }
}

TEST(RunsLayout, AStretchReadsBackAsItsRunsAndNothingButAWholeStretchIsRead) {
    // Records 5 and 6 held 10, record 9 held 10 too (a run that says so),
    // record 10 held 20: set to 30.
    JournalPass pass;
    pass.id = 7;
    pass.layout = static_cast<uint8_t>(JournalLayout::KeyedRuns);
    const EditKind& edit = Edits[EditSecurityLevel];
    PassKeys keys;
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0, 30, 0};
    auto add = [&bytes](std::initializer_list<uint64_t> values, int width) {
        for (uint64_t v : values) {
            for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    // A record of a run: its user's fingerprint (6 bytes) and whole-record hash (4).
    auto record = [&add](uint64_t fingerprint, uint32_t whole) {
        add({fingerprint}, 6);
        add({whole}, 4);
    };
    bytes.push_back(5);  // from record 0 to 5
    add({2}, 2);         // two records, each their field
    add({10}, 2);
    record(0xA1, 0xB1);
    record(0xA2, 0xB2);
    bytes.push_back(2);          // from record 7 to 9
    add({1 | RunSameBefore}, 2);  // one record, 10 as the run before
    record(0xA3, 0xB3);
    bytes.push_back(0);  // record 10
    add({1}, 2);
    add({20}, 2);
    record(0xA4, 0xB4);
    const uint32_t prefix = checksumPrefix(pass.id, edit, JournalLayout::KeyedRuns, &keys);
    putLittle(bytes.data(), stretchChecksum(JournalLayout::KeyedRuns, prefix, 5, bytes.data() + 4, bytes.size() - 4),
              4);
    std::vector<JournalChange> read;
    StretchProof proof;
    auto each = [&read](const JournalChange& c) { read.push_back(c); };
    ASSERT_TRUE(unpackStretch(pass, edit, 5, bytes.data(), bytes.size(), proof, each, &keys));
    EXPECT_TRUE(proof.checksHold);
    ASSERT_EQ(read.size(), 4u);
    const int16_t records[] = {5, 6, 9, 10};
    const uint8_t befores[] = {10, 10, 10, 20};
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].record, records[i]);
        EXPECT_EQ(read[i].fingerprint, 0xA1 + i);
        EXPECT_EQ(read[i].whole, 0xB1 + i);
        EXPECT_EQ(read[i].before[0], befores[i]);
        EXPECT_EQ(read[i].after[0], 30);
    }
    // Cut anywhere short of its end, a stretch is no stretch.
    for (size_t n = 8; n < bytes.size(); ++n) {
        if (n == 32 || n == 45) continue;  // where a run ends
        StretchProof cut;
        EXPECT_FALSE(unpackStretch(pass, edit, 5, bytes.data(), n, cut, [](const JournalChange&) {}, &keys)) << n;
    }
    // A run of no records, the first run's field said to be the one before,
    // a run past the last record, a distance of four bytes.
    std::vector<std::vector<uint8_t>> bad = {{0, 0, 0}, {0, 1, 0x80, 1, 2, 3, 4, 5, 6, 7, 8}};
    bad.push_back({0xFF, 0xFF, 0x01, 2, 0, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8});
    bad.push_back({0x80, 0x80, 0x80, 0, 1, 0, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    for (const auto& runs : bad) {
        std::vector<uint8_t> stretch(bytes.begin(), bytes.begin() + 7);
        stretch.insert(stretch.end(), runs.begin(), runs.end());
        StretchProof wrong;
        EXPECT_FALSE(unpackStretch(pass, edit, 0, stretch.data(), stretch.size(), wrong, [](const JournalChange&) {},
                                   &keys));
    }
}

TEST_F(JournalTest, APassKeptBySchema2IsUndoneAfterTheUpgrade) {
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 tool";
    // Pass 1 is kept as schema 2 kept every pass, each entry with its own
    // checksum: it set record 3 from 10 to 88. Pass 2 is this version's.
    const size_t level3 = 3 * UsersBbsRecordSize + UsersBbsSecurityLevelOffset;
    ASSERT_EQ(le16(bbs, level3), 10);
    std::string image = bbs;
    sample::putLe16(image, level3, 88);
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));
    Journal& j = journal.journal();
    JournalPass old;
    std::snprintf(old.edit, sizeof old.edit, "level");
    std::snprintf(old.action, sizeof old.action, "set");
    old.layout = static_cast<uint8_t>(JournalLayout::Entries);
    ASSERT_TRUE(j.begin(old).ok());
    JournalChange c;
    c.record = 3;
    c.fingerprint = userFingerprint(EditFile::UsersBbs,
                                    reinterpret_cast<const uint8_t*>(image.data() + 3 * UsersBbsRecordSize),
                                    JournalLayout::Entries);
    c.before[0] = 10;
    c.after[0] = 88;
    c.check = entriesChecksum(old.id, Edits[EditSecurityLevel], c);
    uint8_t packed[journalChangeBytes(2)];
    packChange(c, 2, packed);
    ASSERT_TRUE(j.plan(old.id, 3, packed, sizeof packed).ok());
    ASSERT_TRUE(j.commit(old.id, JournalSeal{1, 1, c.check}).ok());
    ASSERT_TRUE(j.finish(old.id, JournalCounts{1, 1, 0}).ok());
    journal.reopen(dir.file("elsewhere"), dir.path());  // lets go of the database
    ASSERT_EQ(sql(std::string("ALTER TABLE passes DROP COLUMN layout; ") + EntriesOfSchema3 +
                  "PRAGMA user_version = 2;"),
              0);
    journal.reopen(journalDir, dir.path());

    ASSERT_EQ(command(CommandKind::Set, 77), 0) << output.err;
    ASSERT_EQ(command(CommandKind::Undo, 0, 2), 0) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), image));
    ASSERT_EQ(command(CommandKind::Undo, 0, old.id), 0) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
    EXPECT_TRUE(sameBytes(usersTx(), tx));
}

TEST_F(JournalTest, AJournalPlaceOthersCouldChangeIsRefused) {
    namespace fs = std::filesystem;
    fs::create_directories(dir.file("real"));
    fs::create_directory_symlink(dir.file("real"), dir.file("link"));
    fs::create_directories(dir.file("open"));
    chmod(dir.file("open").c_str(), 0777);
    fs::create_directories(dir.file("dbopen"));
    chmod(dir.file("dbopen").c_str(), 0700);
    ASSERT_TRUE(sample::writeFile(dir.file("dbopen/journal.sqlite"), ""));
    chmod(dir.file("dbopen/journal.sqlite").c_str(), 0666);
    fs::create_directories(dir.file("dblink"));
    chmod(dir.file("dblink").c_str(), 0700);
    fs::create_symlink(dir.file("elsewhere.sqlite"), dir.file("dblink/journal.sqlite"));
    const struct {
        std::string directory;
        std::string message;
    } cases[] = {
        {dir.file("link"), dir.file("link") + " is a symbolic link"},
        {dir.file("open"), dir.file("open") + " can be written by others"},
        {dir.file("dbopen"), dir.file("dbopen/journal.sqlite") + " can be written by others"},
        {dir.file("dblink"), dir.file("dblink/journal.sqlite") + " is a symbolic link"},
    };
    for (const auto& c : cases) {
        journal.reopen(c.directory, dir.path());
        EXPECT_EQ(command(CommandKind::Set, 44), 1) << c.directory;
        EXPECT_EQ(output.err, "the journal cannot be kept: " + c.message + "\n");
        EXPECT_TRUE(sameBytes(usersBbs(), bbs)) << c.directory;
    }
    EXPECT_FALSE(fs::exists(dir.file("elsewhere.sqlite"))) << "nothing is made through the link";
    if (geteuid() == 0) {
        // Only root can give a directory away.
        fs::create_directories(dir.file("theirs"));
        chmod(dir.file("theirs").c_str(), 0700);
        ASSERT_EQ(chown(dir.file("theirs").c_str(), 12345, 12345), 0);
        journal.reopen(dir.file("theirs"), dir.path());
        EXPECT_EQ(command(CommandKind::Set, 44), 1);
        EXPECT_EQ(output.err, "the journal cannot be kept: " + dir.file("theirs") + " belongs to another user\n");
        EXPECT_TRUE(sameBytes(usersBbs(), bbs));
        // A group's directory: shared when the user is of the group, else
        // refused for that group's writing.
        fs::create_directories(dir.file("strangers"));
        chmod(dir.file("strangers").c_str(), 02770);
        ASSERT_EQ(chown(dir.file("strangers").c_str(), geteuid(), 12345), 0);
        journal.reopen(dir.file("strangers"), dir.path());
        EXPECT_EQ(command(CommandKind::Set, 44), 1);
        EXPECT_EQ(output.err, "the journal cannot be kept: " + dir.file("strangers") +
                                  " can be written by a group this user is not in\n");
        fs::create_directories(dir.file("bbs"));
        ASSERT_EQ(chown(dir.file("bbs").c_str(), 12345, getegid()), 0);
        chmod(dir.file("bbs").c_str(), 02770);
        journal.reopen(dir.file("bbs"), dir.path());
        EXPECT_EQ(command(CommandKind::Set, 44), 0) << "the BBS account's directory, of the user's group: "
                                                    << output.err;
        ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
        EXPECT_TRUE(sameBytes(usersBbs(), bbs));
    }

    // A directory shared with the user's group: the journal's files are the
    // group's to read and write too.
    fs::create_directories(dir.file("shared"));
    chmod(dir.file("shared").c_str(), 02770);
    journal.reopen(dir.file("shared"), dir.path());
    ASSERT_EQ(command(CommandKind::Set, 44), 0) << output.err;
    for (const char* name : {"journal.sqlite", "journal.sqlite-wal", "journal.sqlite-shm"}) {
        struct stat file;
        ASSERT_EQ(stat((dir.file("shared") + "/" + name).c_str(), &file), 0) << name;
        EXPECT_EQ(file.st_mode & 0777, 0660u) << name;
    }
    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;

    // A journal made here is the user's alone; what a run that died making
    // one left behind goes.
    fs::create_directories(dir.file("made/state"));
    chmod(dir.file("made/state").c_str(), 0700);
    ASSERT_TRUE(sample::writeFile(dir.file("made/state/journal.sqlite.new-99999"), "half made"));
    journal.reopen(dir.file("made/state"), dir.path());
    ASSERT_EQ(command(CommandKind::Set, 44), 0) << output.err;
    struct stat st;
    ASSERT_EQ(stat(dir.file("made/state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(dir.file("made/state/journal.sqlite").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(dir.file("made/state/journal.sqlite.new-99999")));
}

// A pass whose end drops the passes of another board that is there says
// so on standard error, once, with the board and how many.
TEST_F(JournalTest, APassThatDropsAnotherBoardsPassesSaysSo) {
    namespace fs = std::filesystem;
    const std::string boards[] = {dir.file("live"), dir.file("scratch")};
    for (const std::string& board : boards) {
        fs::create_directories(board);
        ASSERT_TRUE(sample::writeFixtureBase(board, users(3)));
    }
    auto pass = [&](int board, uint16_t level) {
        host.setUserDirectory(boards[board]);
        host.setUserCount(3);
        journal.reopen(journalDir, boards[board], JournalBounds{4, int64_t{1} << 30, 1});
        ASSERT_EQ(command(CommandKind::Set, level), 0) << output.err;
    };
    for (uint16_t level = 100; level < 104; ++level) pass(0, level);
    EXPECT_EQ(output.err, "");
    pass(1, 50);
    EXPECT_EQ(output.err, "to keep within its bound the journal dropped the oldest 1 pass of " +
                              fs::canonical(boards[0]).string() + "\n");
    EXPECT_EQ(output.out, "matched 3, changed 3, not written 0\n");
}

TEST_F(JournalTest, OneBoundForEveryDirectoryAndTheGoneOnesFirst) {
    namespace fs = std::filesystem;
    // A bound of ten passes beyond each board's newest three: two boards,
    // and one that is gone.
    const std::string boards[] = {dir.file("one"), dir.file("two"), dir.file("gone")};
    for (const std::string& board : boards) {
        fs::create_directories(board);
        ASSERT_TRUE(sample::writeFixtureBase(board, users(3)));
    }
    int id = 0;
    std::vector<int> of[3];
    auto pass = [&](int board) {
        host.setUserDirectory(boards[board]);
        host.setUserCount(3);
        journal.reopen(journalDir, boards[board], JournalBounds{10, int64_t{1} << 30, 3});
        ASSERT_EQ(command(CommandKind::Set, static_cast<uint16_t>(100 + id)), 0) << output.err;
        of[board].push_back(++id);
    };
    for (int i = 0; i < 3; ++i) pass(2);
    fs::remove_all(boards[2]);
    for (int i = 0; i < 12; ++i) pass(i % 2);
    // Also one that changes nothing stays, with its id.
    pass(0);
    ASSERT_EQ(command(CommandKind::Set, static_cast<uint16_t>(100 + id - 1)), 0);
    ++id;
    const std::vector<JournalledPass> kept = journal.passes();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back().pass.id, static_cast<uint32_t>(id));
    EXPECT_EQ(kept.back().pass.changed, 0u);
    std::unique_ptr<Journal> all = openSqliteJournal(journalDir, boards[0]);
    std::vector<uint32_t> ids;
    std::vector<std::string> places;
    ASSERT_TRUE(all->passes(true, [&](const JournalPass& p) {
        ids.insert(ids.begin(), p.id);
        places.push_back(p.directory);
        return true;
    }));
    ASSERT_EQ(ids.size(), 10u) << "the bound holds for all directories together";
    EXPECT_EQ(ids.front(), static_cast<uint32_t>(id - 9)) << "the oldest went";
    for (uint32_t pid : ids) {
        for (int gone : of[2]) EXPECT_NE(pid, static_cast<uint32_t>(gone)) << "the gone board's passes went first";
    }
    EXPECT_NE(std::find(places.begin(), places.end(), fs::canonical(boards[1]).string()), places.end());
}

TEST_F(JournalTest, ARenamedDirectoryIsNotTakenForGoneByTheBound) {
    namespace fs = std::filesystem;
    const std::string b = dir.file("b");
    const std::string a = dir.file("a");
    for (const std::string& board : {b, a}) {
        fs::create_directories(board);
        ASSERT_TRUE(sample::writeFixtureBase(board, users(3)));
    }
    auto on = [&](const std::string& board) {
        host.setUserDirectory(board);
        host.setUserCount(3);
        journal.reopen(journalDir, board, JournalBounds{4, int64_t{1} << 30, 1});
    };
    uint16_t level = 100;
    for (const std::string& board : {b, b, a, a}) {
        on(board);
        ASSERT_EQ(command(CommandKind::Set, level++), 0) << output.err;
    }
    // Board a is renamed; its first pass there is an undo, which reads the
    // journal before it writes its own pass.
    fs::rename(a, dir.file("a2"));
    on(dir.file("a2"));
    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    std::unique_ptr<Journal> all = openSqliteJournal(journalDir, b);
    std::vector<uint32_t> ids;
    ASSERT_TRUE(all->passes(true, [&](const JournalPass& p) {
        ids.insert(ids.begin(), p.id);
        return true;
    }));
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 4, 5})) << "the oldest pass went, not one of the renamed board";
}

TEST_F(JournalTest, HistoryOfAPassNamesItsUsersAndValues) {
    ASSERT_EQ(command(CommandKind::Set, 77), 0);
    ASSERT_EQ(command(CommandKind::History, 0, 1), 0);
    const std::string first = output.out.substr(0, output.out.find('\n'));
    EXPECT_EQ(first.rfind("pass 1, 2026-12-2", 0), 0u) << first;   // the time is local
    EXPECT_NE(first.find(": set level 77, all levels, sex all, done"), std::string::npos) << first;
    EXPECT_NE(output.out.find("\nrecord  name     old  new\n     1  User 0    20   77\n"), std::string::npos)
        << output.out;
    EXPECT_NE(output.out.find("\n    40  User 39   10   77\n"), std::string::npos) << output.out;
    EXPECT_EQ(command(CommandKind::History, 0, 9), 1);
    EXPECT_EQ(output.err, "the journal holds no pass 9 of this directory\n");
}

TEST_F(JournalTest, HistoryShowsNamesAndTheJournalsTextsSafely) {
    // The length is given because the name holds a zero byte, at which a plain C string would end:
    // two letters, the zero, the escape, three characters and six letters make 13.
    base({user(std::string("Jo\0\x1B[2JBloggs", 13), 10, 1), user("Ann", 10, 1)});
    ASSERT_EQ(command(CommandKind::Set, 77), 0);
    ASSERT_EQ(command(CommandKind::History, 0, 1), 0);
    // The zero and the escape each become a question mark, while the printable rest of the
    // sequence stays, so the terminal does not act on it.
    EXPECT_NE(output.out.find("     1  Jo??[2JBloggs "), std::string::npos) << output.out;
    EXPECT_EQ(output.out.find('\x1B'), std::string::npos);

    // A journal changed by someone else: its texts reach the terminal safe.
    Journal& j = journal.journal();
    JournalPass odd;
    std::snprintf(odd.edit, sizeof odd.edit, "level");
    // A sequence that would set a terminal's title, ended by the bell character; hence the search
    // for both control characters below.
    std::snprintf(odd.action, sizeof odd.action, "set\x1B]0;x\x07");
    std::snprintf(odd.selection, sizeof odd.selection, "\x1B[31mred");
    ASSERT_TRUE(j.begin(odd).ok());
    ASSERT_TRUE(j.commit(odd.id, JournalSeal{}).ok());
    ASSERT_TRUE(j.finish(odd.id, JournalCounts{0, 1, 0}).ok());
    ASSERT_EQ(command(CommandKind::History), 0);
    EXPECT_EQ(output.out.find('\x1B'), std::string::npos) << output.out;
    EXPECT_EQ(output.out.find('\x07'), std::string::npos) << output.out;
    // The text must still be shown with its control character replaced; leaving the whole field
    // out would pass the two checks above as well.
    EXPECT_NE(output.out.find("?[31mred"), std::string::npos) << output.out;
}

}  // namespace
}  // namespace rosterix::testing
