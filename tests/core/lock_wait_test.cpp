// A record that another program holds locked while a pass waits for it:
// after about a second the menu says so on the line under its percentage
// and takes the line back when the wait is over, and a command says so once
// on standard error. The wait runs on the scripted host's clock.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/UpdatePass.h"
#include "tests/core/EditFixture.h"
#include "tests/core/TestJournal.h"

namespace rosterix::testing {
namespace {

// A record of a user file locked through an open file description of the
// test's own, as another program would hold it; closing it lets go.
class HeldRecord {
public:
    // The lock covers one whole record and nothing beside it: record 1 gives a range that starts
    // at recordSize and is recordSize bytes long, so records 0 and 2 stay free. Zeroing the flock
    // matters too, since the F_OFD commands require l_pid to be 0.
    HeldRecord(const std::string& path, int record, size_t recordSize) : fd_(::open(path.c_str(), O_RDWR)) {
        flock range{};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = static_cast<off_t>(record) * static_cast<off_t>(recordSize);
        range.l_len = static_cast<off_t>(recordSize);
        // An F_OFD lock belongs to the open file description, so it stands against other
        // descriptions even inside this same process; a plain F_SETLK lock belongs to the process
        // and would not hold up the pass under test. F_OFD_SETLK does not block: a failed open or
        // a lock already there leaves held_ false.
        held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &range) == 0;
    }
    ~HeldRecord() { release(); }
    HeldRecord(const HeldRecord&) = delete;
    HeldRecord& operator=(const HeldRecord&) = delete;

    // The outcome of the constructor, which release() does not reset; whether the lock is still in
    // place is told by released().
    bool held() const { return held_; }
    bool released() const { return fd_ < 0; }
    // Setting fd_ to -1 makes a second call harmless, which is needed because the clock hook may
    // release first and the destructor follows.
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool held_ = false;
};

// Counted from zero, as file offsets and selections are; the messages count from one, so this is
// their "record 2".
constexpr int Locked = 1;
// How many reads of the clock the other program holds the record for; every
// read is a tick later. Never: longer than the pass waits.
constexpr int Never = -1;

class LockWaitTest : public EditFixture {
protected:
    // Three users; the second one's record of `file` is held locked for
    // `reads` reads of the clock.
    void holdSecondUser(const std::string& name, int reads, EditFile file = EditFile::UsersBbs) {
        base({user("Sam", 10, 1), user(name, 20, 2), user("Bob", 30, 1)});
        // Assigning alone would construct the new HeldRecord while the old one still lives, and
        // after a Never case the old lock could make the new one fail.
        record.reset();  // the lock of a case before goes first
        record = file == EditFile::UsersBbs ? std::make_unique<HeldRecord>(usersBbsPath(), Locked, UsersBbsRecordSize)
                                            : std::make_unique<HeldRecord>(usersTxPath(), Locked, UsersTxRecordSize);
        ASSERT_TRUE(record->held());
        // The hook both moves the scripted clock and ends the lock: with reads at 40 the fortieth
        // read closes the descriptor. The count goes up from 0, so it does not meet Never, which
        // is -1, and the pass has to give up by itself.
        host.onTickRead = [this, reads](ScriptedHost& h) {
            ++h.ticks;
            if (++tickReads == reads) record->release();
        };
    }

    std::unique_ptr<HeldRecord> record;
    // Set back to 0 after each holdSecondUser, so that a case counts from its own start and not
    // from where the last one stopped.
    int tickReads = 0;
};

// The cursor going up, in its place among the bytes.
void markCursorUp() { ScriptedHost::current().output += "<up>"; }
uint8_t cursorUpMarked() {
    markCursorUp();
    return 1;
}

TEST_F(LockWaitTest, MenuShowsTheWaitUnderItsPercentageAndTakesItBack) {
    const std::string wait = CC6 "waiting for record 2 (Ann), locked by another program";
    const std::string blank = std::string(53, ' ');
    const std::string again = progress(3, {33});  // the percentage line drawn again
    const std::string longName(60, 'L');
    const std::string cut = CC6 "waiting for record 2 (" + std::string(26, 'L') + "...), locked by another program";
    const struct {
        const char* why;
        std::string name;
        int reads;
        bool cursorUp;
        std::string shown;
    } cases[] = {
        {"a wait of under a second shows nothing", "Ann", 10, true, updatePass(3, {0, 33, 66, 100})},
        {"a longer one: the line under, then the cursor back up on the percentage line", "Ann", 40, true,
         progress(3, {0, 33}) + "\n" + wait + "<up>" + again + "\n\r" + blank + "<up>" + again +
             CC7 "\b\b\b\b 66%" CC7 "\b\b\b\b100%\n\n" + pause},
        {"without cursor control the percentage goes on on the cleared line", "Ann", 40, false,
         progress(3, {0, 33}) + "\n" + wait + "\r" + blank + again + CC7 "\b\b\b\b 66%" CC7 "\b\b\b\b100%\n\n" +
             pause},
        {"the name as the menu shows it: code page 437, control bytes as ?", "J\x81rgen\x01", 40, true,
         progress(3, {0, 33}) + "\n" CC6 "waiting for record 2 (J\x81rgen?), locked by another program" + "<up>" +
             again + "\n\r" + std::string(57, ' ') + "<up>" + again + CC7 "\b\b\b\b 66%" CC7 "\b\b\b\b100%\n\n" +
             pause},
        {"a long name is cut so that the line fits 79 columns", longName, 40, true,
         progress(3, {0, 33}) + "\n" + cut + "<up>" + again + "\n\r" + std::string(79, ' ') + "<up>" + again +
             CC7 "\b\b\b\b 66%" CC7 "\b\b\b\b100%\n\n" + pause},
        {"a record that stays locked: the line goes before the report", "Ann", Never, true,
         progress(3, {0, 33}) + "\n" + wait + "<up>" + again + "\n\r" + blank + "<up>" + again +
             CC7 "\b\b\b\b 66%\n\n" + writeFailed("Users.Bbs", 1, 3) +
             CC1 "Record 2 (Ann) stayed locked by another program!\n\n" + pause},
        {"the report names the record as the menu shows names: code page 437", "J\x81rgen\x01", Never, true,
         progress(3, {0, 33}) + "\n" CC6 "waiting for record 2 (J\x81rgen?), locked by another program" + "<up>" +
             again + "\n\r" + std::string(57, ' ') + "<up>" + again + CC7 "\b\b\b\b 66%\n\n" +
             writeFailed("Users.Bbs", 1, 3) + CC1 "Record 2 (J\x81rgen?) stayed locked by another program!\n\n" + pause},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        holdSecondUser(c.name, c.reads);
        tickReads = 0;
        host.output.clear();
        host.calls.clear();
        host.cursorControl = c.cursorUp;
        if (c.cursorUp) {
            host.services().set<SvcCursorUp>(cursorUpMarked);
        } else {
            host.services().set<SvcCursorUp>(nullptr);
        }
        BatchEdit batch;
        batch.selectAll();
        ASSERT_TRUE(batch.selectNumbers(std::vector<int16_t>{0, 1, 2}.data(), 3));
        host.typeAtPrompts("\r");
        bool written = false;
        run([&] { written = runUpdatePass(batch, Edits[EditSecurityLevel], EditValue{FlagSet(), true, 99}); });
        EXPECT_EQ(written, c.reads != Never);
        EXPECT_EQ(host.output, c.shown);
        EXPECT_TRUE(sameBytes(usersBbs(), withSecurityLevel(bbsBefore, c.reads != Never ? std::vector<int>{0, 1, 2}
                                                                                        : std::vector<int>{0, 2},
                                                            99)));
    }
}

TEST_F(LockWaitTest, CommandSaysOnceOnStandardErrorThatItWaits) {
    const struct {
        const char* why;
        EditId edit;
        std::string name;
        int reads;
        std::string out, err;
    } cases[] = {
        {"a short wait says nothing", EditSecurityLevel, "Ann", 10, "matched 3, changed 3, not written 0\n", ""},
        {"a longer one says it once", EditSecurityLevel, "Ann", 40, "matched 3, changed 3, not written 0\n",
         "waiting for record 2 (Ann), locked by another program\n"},
        {"the name as UTF-8, a control byte as ?", EditSecurityLevel, "J\x81rgen\x01", 40,
         "matched 3, changed 3, not written 0\n", "waiting for record 2 (J\xC3\xBCrgen?), locked by another program\n"},
        {"a record of UsersTx.Bbs, with the name that file holds", EditLogLevel, "Ann", 40,
         "matched 3, changed 3, not written 0\n", "waiting for record 2 (Tx Ann), locked by another program\n"},
        {"a record that stays locked: once, then why it was not written", EditSecurityLevel, "Ann", Never,
         "matched 3, changed 2, not written 1\n",
         "waiting for record 2 (Ann), locked by another program\nrecord 2 (Ann) stayed locked by another program\n"},
    };
    // Both streams are compared in full, so a notice said twice, or one that strayed to standard
    // output, fails the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const EditKind& edit = Edits[c.edit];
        holdSecondUser(c.name, c.reads, edit.file);
        if (edit.file == EditFile::UsersTx) {
            std::string tx = usersTx();
            // The prefix makes the names in the two files differ, so "Tx Ann" in the message can
            // come only from UsersTx.Bbs.
            const std::string name = "Tx " + c.name;
            // Both lengths include the closing NUL, 7 bytes for "Tx Ann", so the text is
            // overwritten in place and later records do not shift.
            tx.replace(UsersTxRecordSize + UsersTxNameOffset, name.size() + 1, name.c_str(), name.size() + 1);
            // The record is already locked here, but fcntl locks are advisory and do not stop this
            // write. Closing another descriptor of the file does not drop the lock either, as it
            // belongs to its own description.
            sample::writeFile(usersTxPath(), tx);
        }
        tickReads = 0;
        Command command;
        command.kind = CommandKind::Set;
        command.edit = &edit;
        command.value.number = c.edit == EditLogLevel ? LogExtensive : 99;
        CapturedOutput output;
        // Neither of the expected results, so a run that does not reach the assignment fails in
        // all cases.
        int status = -1;
        run([&] { status = moduleCommandEntry(command, output); });
        EXPECT_EQ(status, c.reads == Never ? 1 : 0);
        EXPECT_EQ(output.out, c.out);
        EXPECT_EQ(output.err, c.err);
    }
}

// With a journal, a record that stays locked but already holds what the
// edit gives it needs no write: it is not counted as not written.
TEST_F(LockWaitTest, ALockedRecordThatNeedsNoChangeIsNotCountedAsNotWritten) {
    holdSecondUser("Ann", Never);  // Ann is at level 20 already
    TestJournal journal(host.data(), dir.file("journal"), dir.path());
    Command command;
    command.kind = CommandKind::Set;
    command.edit = &Edits[EditSecurityLevel];
    command.value.number = 20;
    CapturedOutput output;
    int status = -1;
    run([&] { status = moduleCommandEntry(command, output); });
    EXPECT_EQ(status, 0) << output.err;
    EXPECT_EQ(output.out, "matched 3, changed 2, not written 0\n");
    EXPECT_EQ(output.err.find("stayed locked"), std::string::npos) << output.err;
    host.data().journal = nullptr;
}

// Whether a record of Users.Bbs is locked by anyone, as another program asks.
bool recordLocked(const std::string& path, int number) {
    // A description of its own makes the query see locks held elsewhere in this process, the
    // pass's included.
    const int fd = ::open(path.c_str(), O_RDWR);
    flock range{};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(number) * static_cast<off_t>(UsersBbsRecordSize);
    range.l_len = static_cast<off_t>(UsersBbsRecordSize);
    // F_OFD_GETLK places no lock: it sets l_type to F_UNLCK if the range is free and otherwise
    // describes the lock in the way. Asking for a write lock makes a read lock count as well. A
    // failed open or query reads as not locked.
    const bool locked = fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// The observer is told once that the pass waits and once that the wait is
// over, with no lock of the pass's held at either call.
TEST_F(LockWaitTest, ObserverHearsOfTheWaitOnceEachWayWithNothingLocked) {
    // Asks about the locks from inside the callback, the moment at which the pass must hold none,
    // and adds the answer to the text so that one comparison covers both order and locking.
    struct Observer final : UpdateObserver {
        std::vector<std::string> told;
        std::string path;
        const HeldRecord* other = nullptr;
        void waiting(int16_t number, bool on) override {
            bool passHolds = recordLocked(path, 0) || recordLocked(path, 2);
            // Until the test lets go, a lock on this record is the test's own and says nothing
            // about the pass, so it is asked about only after the release.
            if (other->released() && recordLocked(path, Locked)) passHolds = true;
            told.push_back(std::to_string(number) + (on ? " on" : " off") + (passHolds ? " (under a lock)" : ""));
        }
    };
    for (int reads : {10, 40, Never}) {
        SCOPED_TRACE(reads);
        holdSecondUser("Ann", reads);
        tickReads = 0;
        BatchEdit batch;
        ASSERT_TRUE(batch.selectNumbers(std::vector<int16_t>{0, 1, 2}.data(), 3));
        UsersBbsFile users(dir.path().c_str(), UsersBbsFileName);
        ASSERT_TRUE(users.open(ModeReadWrite, 0));
        Observer observer;
        observer.path = usersBbsPath();
        // Borrowed from the fixture, which replaces the record on the next round; the observer is
        // gone by then.
        observer.other = record.get();
        UpdatePass pass(batch, users, [] { return true; }, UsersBbsSecurityLevelOffset, 2);
        // Set before the first step, since the calls come while the pass is being stepped.
        pass.setObserver(&observer);
        while (!pass.done()) pass.step();
        users.close();
        // Giving up also ends the wait, so Never expects "1 off" just as 40 does; 10 reads end
        // before the wait is long enough to be told.
        const std::vector<std::string> expected =
            reads == 10 ? std::vector<std::string>{} : std::vector<std::string>{"1 on", "1 off"};
        EXPECT_EQ(observer.told, expected);
        EXPECT_EQ(pass.notWritten(), reads == Never ? 1u : 0u);
    }
}

}  // namespace
}  // namespace rosterix::testing
