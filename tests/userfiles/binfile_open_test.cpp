// BinFile open: refusals, the retry while a sharing conflict or another
// program's lease lasts (run against the scripted clocks), creation and
// append modes, sharing defaults and a buffer that cannot be had.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/userfiles/BinFileFixture.h"

namespace rosterix {
namespace {

using sample::readFile;
using sample::writeFile;
namespace fs = std::filesystem;

// Drives BinFile::open against a scripted host whose tick count and seconds are moved by a hook
// that runs when the ticks are read, so ten seconds of retrying pass without a real wait. A test
// lays out files in the temporary directory, starts the clocks where a wait may come, opens, and
// then judges by lastError, the call counters of dosHooks and the bytes left on disk. Direct
// dosOpen calls and those made by BinFile reach the same hooks, so a conflicting holder is opened
// before recording starts. Cases that change the user or the mounts run in forked children, since
// neither change can be undone.
class BinFileOpenTest : public BinFileTest {
protected:
    // The tick count at each try of dosOpen.
    std::vector<uint32_t> triesAt;
    // The hook hears of other primitives too, so it filters for Open; a dosClose made while a
    // retry runs adds no entry. It reads host.ticks at the moment of the call, which makes the
    // gaps between entries the lengths of the pauses.
    void recordTries() {
        dosHooks().onCall = [this](DosCall call) {
            if (call == DosCall::Open) triesAt.push_back(host.ticks);
        };
    }
};

TEST_F(BinFileOpenTest, RefusedOpensLeaveTheObjectClosed) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "x"));
    fs::create_directory(at("Bbs"));
    // A pause ends when the tick count changes, so the clocks run here as well: a refusal that was
    // retried by mistake would then show up as a wrong count of opens.
    runClocks();

    struct Case {
        std::string path;
        uint16_t mode;
        uint16_t error;
        bool retried;
        const char* why;
    } cases[] = {
        {at("missing.bbs"), ModeReadOnly, DosErrorFileNotFound, false, "a missing file"},
        {at("nodir\\users.bbs"), ModeReadWrite, DosErrorPathNotFound, false, "a missing directory"},
        {at("users.bbs") + "\\users.bbs", ModeReadOnly, DosErrorPathNotFound, false, "a file as the directory"},
        {at("BBS"), ModeReadOnly, DosErrorAccessDenied, false, "a directory where the file should be"},
        {at("users.bbs"), 0x0003, DosErrorInvalidAccessCode, false, "access code 3"},
    };
    // The hooks are reset for each case because the count of opens is compared with 1, not with a
    // running total.
    for (const Case& c : cases) {
        resetDosHooks();
        BinFile file;
        EXPECT_FALSE(file.open(c.path.c_str(), c.mode, 16384)) << c.why;
        EXPECT_EQ(file.lastError(), c.error) << c.why;
        EXPECT_FALSE(file.isOpen()) << c.why;
        EXPECT_FALSE(file.hasBuffer()) << c.why;
        if (c.retried) {
            EXPECT_GT(dosHooks().opens, 50) << c.why;
        } else {
            EXPECT_EQ(dosHooks().opens, 1) << c.why;
        }
    }
    // Each case asked for a buffer of 16384 bytes, yet nothing was allocated: the buffer is
    // obtained only after the file itself has been opened.
    EXPECT_EQ(host.allocations, 0);
}

// Where a child process opens the file: as it is, as an unprivileged user (the
// tests may run as root, who passes every permission check), or with the test
// directory seen through a read-only mount of its own.
enum class Seen { AsIs, Unprivileged, ReadOnly };

// Crosses the pipe as raw bytes from a forked copy of the same program, so it must hold plain
// values and no pointers or strings. It is small enough for one write to arrive whole in one read.
struct ChildOpen {
    bool arranged = false;   // the child could see the file as the case needs
    bool opened = false;
    uint16_t error = 0;
    int tries = 0;
    uint32_t seconds = 0;    // of the host's clock, while the open ran
};

// Changes the mounts of the calling process for good, so it is called in a child. A new mount
// namespace needs administrator rights; a user other than root gets them by entering a new user
// namespace in the same call. Any step the system refuses gives false, and the case then counts as
// not arranged.
bool seeReadOnly(const std::string& dir) {
    if (unshare(CLONE_NEWNS | (geteuid() == 0 ? 0 : CLONE_NEWUSER)) != 0) return false;
    // Private first, so that the mounts below never reach the test process.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // Binding the directory onto itself turns it into a mount point, which the next call needs in
    // order to change this one mount.
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    // A bind mount takes its read-only flag from a remount, not from the first bind. With MS_BIND
    // kept in the flags, only this mount becomes read-only, not the whole file system below it.
    return mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// Refusals that waiting cannot cure fail at the first try, before the clock
// moves; only another open's sharing mode is waited out.
TEST_F(BinFileOpenTest, OnlyASharingConflictIsRetried) {
    fs::create_directory(at("dir.bbs"));
    ASSERT_EQ(mkfifo(at("fifo.bbs").c_str(), 0644), 0);
    // A symbolic link stands in for a device node, because making a real one needs privileges the
    // tests may not have.
    fs::create_symlink("/dev/null", at("device.bbs"));
    ASSERT_TRUE(writeFile(at("unreadable.bbs"), "x"));
    ASSERT_TRUE(writeFile(at("readonly.bbs"), "x"));
    ASSERT_TRUE(writeFile(at("users.bbs"), "x"));
    ASSERT_TRUE(writeFile(at("held.bbs"), "x"));
    // The child that gives up root is neither owner nor group member here, so others must be able
    // to search the directory; otherwise the refusal would come from the directory and not from
    // the file.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    // Owner, group and others get the same bits, since the child may be the file's owner (tests
    // not run as root) or a stranger to it (root stepping down). Either way reading is refused.
    fs::permissions(at("unreadable.bbs"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    fs::permissions(at("readonly.bbs"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Full permissions leave the read-only mount as the one reason for refusing a write.
    fs::permissions(at("users.bbs"), fs::perms::all);
    // Opened before the forks and closed after the last child has reported. A child inherits the
    // descriptor, but its BinFile makes an open of its own, and that one meets the conflict.
    int16_t holder = dosOpen(at("held.bbs").c_str(), DosAccessRead | DosShareDenyAll);
    ASSERT_GT(holder, 0);

    struct Case {
        const char* why;
        Seen seen;
        std::string path;
        uint16_t mode;
        uint16_t error;
        bool retried;
    } cases[] = {
        {"a directory in the file's place", Seen::AsIs, at("dir.bbs"), ModeReadOnly, DosErrorAccessDenied, false},
        {"a directory opened read-write", Seen::AsIs, at("DIR.BBS"), ModeReadWrite, DosErrorAccessDenied, false},
        {"a FIFO in the file's place", Seen::AsIs, at("fifo.bbs"), ModeReadWrite, DosErrorAccessDenied, false},
        {"a device in the file's place", Seen::AsIs, at("device.bbs"), ModeReadWrite, DosErrorAccessDenied, false},
        {"no permission to read", Seen::Unprivileged, at("unreadable.bbs"), ModeReadOnly, DosErrorAccessDenied,
         false},
        {"no permission to write", Seen::Unprivileged, at("readonly.bbs"), ModeReadWrite, DosErrorAccessDenied,
         false},
        {"a read-only file system", Seen::ReadOnly, at("users.bbs"), ModeReadWrite, DosErrorAccessDenied, false},
        {"another open denying all", Seen::AsIs, at("held.bbs"), ModeReadOnly, DosErrorSharingViolation, true},
    };
    // Cases the system would not let the child set up are gathered here, so the others are still
    // checked before the test reports itself as skipped.
    std::vector<std::string> notArranged;
    for (const Case& c : cases) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        // A fresh process for each case keeps a dropped user or a private mount from reaching the
        // next one. The child works on its own copy of the host and the hooks.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ChildOpen outcome;
            switch (c.seen) {
                case Seen::AsIs: outcome.arranged = true; break;
                case Seen::Unprivileged:
                    // The group is changed first, because after setuid the process no longer has
                    // the right to change it. A process that is not root needs no change.
                    outcome.arranged = geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
                    break;
                case Seen::ReadOnly: outcome.arranged = seeReadOnly(dir.path()); break;
            }
            // Without the arrangement no open is tried, but the report is still written, with
            // arranged false, so the parent does not mistake the case for a crashed child.
            if (outcome.arranged) {
                // The copied counters already include the parent's open of held.bbs, so they start
                // again before this case is counted.
                resetDosHooks();
                runClocks();
                BinFile file;
                outcome.opened = file.open(c.path.c_str(), c.mode, 16384);
                outcome.error = file.lastError();
                outcome.tries = dosHooks().opens;
                outcome.seconds = host.seconds - StartSeconds;
            }
            (void)!::write(report[1], &outcome, sizeof outcome);
            // Leaves at once, without returning into the test framework and without flushing
            // output that the parent had buffered before the fork.
            _exit(0);
        }
        ::close(report[1]);
        ChildOpen outcome;
        // The parent has closed its own write end by now. A child that dies without reporting
        // therefore gives end of file and a short count here, not a read that blocks.
        const ssize_t got = ::read(report[0], &outcome, sizeof outcome);
        ::close(report[0]);
        int status = 0;
        // The child is reaped before the check on its report, which may leave the test.
        waitpid(child, &status, 0);
        ASSERT_EQ(got, static_cast<ssize_t>(sizeof outcome)) << c.why;
        if (!outcome.arranged) {
            notArranged.push_back(c.why);
            continue;
        }
        EXPECT_FALSE(outcome.opened) << c.why;
        EXPECT_EQ(outcome.error, c.error) << c.why;
        if (c.retried) {
            EXPECT_GT(outcome.tries, 50) << c.why;
            EXPECT_EQ(outcome.seconds, OpenRetrySeconds) << c.why;
        } else {
            // One try and no second gone by: the refusal was returned straight away, not after a
            // pause.
            EXPECT_EQ(outcome.tries, 1) << c.why;
            EXPECT_EQ(outcome.seconds, 0u) << c.why;
        }
    }
    dosClose(holder);
    if (!notArranged.empty()) GTEST_SKIP() << "could not arrange: " << notArranged.front();
}

// End of file is not an error: read gives 0 and leaves lastError at 0, so a caller tells the end
// from a failure by that code. For getc the end is -1, a value no byte can have.
TEST_F(BinFileOpenTest, EmptyFileOpensWithNothingToRead) {
    ASSERT_TRUE(writeFile(at("users.bbs"), ""));
    BinFile file;
    ASSERT_TRUE(file.open(at("users.bbs").c_str(), ModeReadOnly, 16384));
    EXPECT_EQ(file.size(), 0);
    char byte;
    EXPECT_EQ(file.read(&byte, 1), 0);
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.lastError(), 0);
    EXPECT_EQ(file.getc(), -1);
}

TEST_F(BinFileOpenTest, OpenOnAnOpenObjectFailsAndKeepsTheFile) {
    ASSERT_TRUE(writeFile(at("first.bbs"), "first"));
    ASSERT_TRUE(writeFile(at("second.bbs"), "second"));
    BinFile file;
    ASSERT_TRUE(file.open(at("first.bbs").c_str(), ModeReadOnly, 16));
    int16_t handle = file.dosHandle();
    uint16_t mode = file.modeWord();

    // Path, access and buffer size all differ from the first open, so any part of the object that
    // was overwritten would show in the checks below.
    EXPECT_FALSE(file.open(at("second.bbs").c_str(), ModeReadWrite, 0));
    EXPECT_EQ(file.dosHandle(), handle);
    EXPECT_EQ(file.modeWord(), mode);
    char text[8] = {};
    // Five bytes land in a zeroed array of eight, which leaves the terminator that the string
    // comparison needs.
    EXPECT_EQ(file.read(text, sizeof text), 5);
    EXPECT_STREQ(text, "first");
    // The second call was turned down before it reached dosOpen.
    EXPECT_EQ(dosHooks().opens, 1);
}

TEST_F(BinFileOpenTest, SharingConflictOutlastingTenSecondsFailsWithSharingViolation) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "held"));
    // The holder is opened before recordTries, so its own open is not taken for the first try.
    int16_t holder = dosOpen(at("users.bbs").c_str(), DosAccessRead | DosShareDenyAll);
    ASSERT_GT(holder, 0);
    runClocks();
    recordTries();

    BinFile file;
    EXPECT_FALSE(file.open(at("users.bbs").c_str(), ModeReadOnly, 16384));
    EXPECT_EQ(file.lastError(), DosErrorSharingViolation);
    EXPECT_FALSE(file.isOpen());
    EXPECT_GE(host.seconds - StartSeconds, 10u);
    // The clock counts whole seconds, so the two bounds together allow exactly ten.
    EXPECT_LT(host.seconds - StartSeconds, 11u);
    ASSERT_GT(triesAt.size(), 50u);
    // The first change of the count may come the moment a pause begins; waiting for the second
    // makes the pause last at least one full tick.
    for (size_t i = 1; i < triesAt.size(); ++i)
        ASSERT_EQ(triesAt[i] - triesAt[i - 1], 2u) << "each pause waits for two changes of the count, try " << i;

    char text[4];
    EXPECT_EQ(dosRead(holder, text, 4), 4) << "the holder is untouched";
    dosClose(holder);
}

TEST_F(BinFileOpenTest, SharingConflictEndingDuringTheRetryOpens) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "held"));
    int16_t holder = dosOpen(at("users.bbs").c_str(), DosAccessReadWrite | DosShareDenyWrite);
    ASSERT_GT(holder, 0);
    runClocks();
    // The hook that runClocks left is copied before it is replaced, and the new one calls it
    // first, so the comparison below sees the count already moved on.
    auto tick = host.onTickRead;
    host.onTickRead = [&](ScriptedHost& h) {
        tick(h);
        // The count is read several times at one value, so holder is set to -1 to keep the close
        // from happening twice. Tries come two ticks apart, so 40 is a tick at which one is due:
        // the try at 38 still fails.
        if (h.ticks == 40 && holder > 0) {
            dosClose(holder);
            holder = -1;
        }
    };
    recordTries();

    BinFile file;
    EXPECT_TRUE(file.open(at("users.bbs").c_str(), ModeReadWrite, 16384));
    EXPECT_EQ(file.lastError(), 0);
    EXPECT_EQ(holder, -1);
    EXPECT_EQ(triesAt.back(), 40u) << "the first try after the conflict ended";
    EXPECT_LT(host.seconds - StartSeconds, 10u);
}

// Another program (a file server with oplocks, say) holds a read lease on
// the file in a process of its own, until told to give it back.
class LeaseHolder {
public:
    // Forks the holder and waits for its first answer, so held() is settled when the constructor
    // returns. If a pipe or the fork fails, held_ stays false.
    explicit LeaseHolder(const std::string& path) {
        if (pipe(toChild_) != 0 || pipe(toParent_) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            ::close(toChild_[1]);
            ::close(toParent_[0]);
            // A lease break is told by SIGIO, which would end the holder.
            signal(SIGIO, SIG_IGN);
            // A read lease is granted only on a descriptor opened for reading only. If the open
            // fails, the lease call fails on -1 and the answer is 'n'.
            int fd = ::open(path.c_str(), O_RDONLY);
            char answer = fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
            // Each round sends the last answer and then blocks until an order comes. The value of
            // the order is not looked at; any byte means to give the lease back. End of file on
            // the pipe ends the loop, which is why the child first closed its own copy of the
            // writing end.
            for (char order = 0; ::write(toParent_[1], &answer, 1) == 1 && ::read(toChild_[0], &order, 1) == 1;) {
                answer = fcntl(fd, F_SETLEASE, F_UNLCK) == 0 ? 'r' : 'n';
            }
            _exit(0);
        }
        char answer = 0;
        held_ = child_ > 0 && ::read(toParent_[0], &answer, 1) == 1 && answer == 'y';
    }
    // The ends are closed before the wait, since the child leaves only when its order pipe reaches
    // end of file. Ends that were never opened are -1, and closing those merely fails.
    ~LeaseHolder() {
        // The holder ends when its orders run out.
        for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) ::close(fd);
        // The check matters because waitpid with -1 would wait for any child of the process.
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }
    bool held() const { return held_; }
    // Gives the lease back; true once it is.
    bool release() {
        // Blocks until the holder has answered, so the lease is gone before the caller makes its
        // next try.
        char answer = 0;
        return ::write(toChild_[1], "u", 1) == 1 && ::read(toParent_[0], &answer, 1) == 1 && answer == 'r';
    }

private:
    // Index 0 is the reading end and 1 the writing end, as pipe fills them; -1 marks an end that
    // was not opened.
    int toChild_[2] = {-1, -1};
    int toParent_[2] = {-1, -1};
    pid_t child_ = -1;
    bool held_ = false;
};

// An open for writing would break the lease: it is refused at once, as a
// sharing conflict, and waited out like one.
TEST_F(BinFileOpenTest, LeaseOfAnotherProgramIsWaitedOutAsASharingConflict) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "leased"));
    LeaseHolder lease(at("users.bbs"));
    if (!lease.held()) GTEST_SKIP() << "no lease on this file system or for this user";

    // The primitive is asked directly first, to show that the conflict comes from dosOpen itself
    // and that BinFile only adds the waiting.
    EXPECT_EQ(dosOpen(at("users.bbs").c_str(), DosAccessReadWrite), -1);
    EXPECT_EQ(dosError, DosErrorSharingViolation);
    int16_t reader = dosOpen(at("users.bbs").c_str(), DosAccessRead);
    EXPECT_GT(reader, 0) << "a read lease keeps no reader out";
    dosClose(reader);

    runClocks();
    recordTries();
    {
        BinFile file;
        EXPECT_FALSE(file.open(at("users.bbs").c_str(), ModeReadWrite, 16384));
        EXPECT_EQ(file.lastError(), DosErrorSharingViolation);
        EXPECT_EQ(host.seconds - StartSeconds, OpenRetrySeconds);
        EXPECT_GT(triesAt.size(), 50u);
    }

    triesAt.clear();
    // Only the seconds go back for the second run; the ticks keep counting, so the release is set
    // relative to their present value.
    host.seconds = StartSeconds;
    // The distance is even because tries come every two ticks, so one falls exactly on the tick of
    // the release.
    const uint32_t releaseAt = host.ticks + 40;
    bool released = false;
    auto tick = host.onTickRead;
    host.onTickRead = [&](ScriptedHost& h) {
        tick(h);
        if (h.ticks == releaseAt && !released) released = lease.release();
        // Set after the copied hook has run, so that this value stands. It counts from the start
        // of the second run: at the release it is 40 * 10 / 182 = 2 seconds, well inside the
        // limit.
        h.seconds = StartSeconds + (h.ticks - (releaseAt - 40)) * 10 / 182;
    };
    BinFile file;
    EXPECT_TRUE(file.open(at("users.bbs").c_str(), ModeReadWrite, 16384)) << "error " << file.lastError();
    EXPECT_TRUE(released);
    EXPECT_EQ(triesAt.back(), releaseAt) << "the first try after the lease was given back";
    // Tries at every second tick from 0 to 40 make 21, so the open did wait through the conflict.
    EXPECT_GT(triesAt.size(), 10u);
}

TEST_F(BinFileOpenTest, ClockSetBackStartsTheTenSecondsAfresh) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "held"));
    int16_t holder = dosOpen(at("users.bbs").c_str(), DosAccessRead | DosShareDenyAll);
    ASSERT_GT(holder, 0);
    // Five seconds in, the host's clock goes back an hour.
    host.onTickRead = [reads = 0](ScriptedHost& h) mutable {
        // The tick count moves on every third reading, so a loop that polls it sees the same value
        // several times before a change.
        if (++reads % 3 != 0) return;
        ++h.ticks;
        // 182 ticks make ten seconds. At tick 91 elapsed reaches 5 and the seconds drop to 3595
        // below the start.
        uint32_t elapsed = h.ticks * 10 / 182;
        h.seconds = elapsed < 5 ? StartSeconds + elapsed : StartSeconds - 3600 + elapsed;
    };

    BinFile file;
    EXPECT_FALSE(file.open(at("users.bbs").c_str(), ModeReadOnly, 16384));
    EXPECT_EQ(file.lastError(), DosErrorSharingViolation);
    // The retry takes the lower time as a new start, so it gives up when elapsed reaches 15, at
    // about tick 273. The tick count gives the true duration here, because the seconds were moved.
    EXPECT_EQ(host.ticks * 10 / 182, 15u) << "five seconds before the jump, ten after";
    dosClose(holder);
}

TEST_F(BinFileOpenTest, DefaultSharingIsDenyNone) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "both"));
    BinFile node1, node2;
    ASSERT_TRUE(node1.open(at("users.bbs").c_str(), ModeReadWrite, 16384));
    ASSERT_TRUE(node2.open(at("users.bbs").c_str(), ModeReadWrite, 16384));
    // Neither open named a sharing mode; the mode word shows the one that open filled in.
    EXPECT_EQ(node1.modeWord() & ShareMask, ShareDenyNone);
    EXPECT_EQ(dosHooks().opens, 2) << "no retry";
    BinFile exclusive;
    // The clocks start only now, since the next open conflicts with two writers and has to wait
    // out its full time.
    runClocks();
    EXPECT_FALSE(exclusive.open(at("users.bbs").c_str(), ModeReadOnly | ShareDenyWrite, 0));
}

TEST_F(BinFileOpenTest, CreationModes) {
    // Writing "new" at the start of "old file" tells the outcomes apart: a cut file ends as "new",
    // one opened as it was ends as "new file".
    struct Case {
        bool exists;
        uint16_t mode;
        bool opens;
        const char* after;   // the file after writing "new" and closing; null: missing
        const char* why;
    } cases[] = {
        {true, ModeCreate | ModeWriteOnly, true, "new", "create cuts an existing file"},
        {true, ModeCreate | ModeReadOnly, true, "new", "create with read access opens for writing"},
        {false, ModeCreate | ModeReadWrite, true, "new", "read-write create makes a missing file"},
        {true, ModeCreate | ModeReadWrite, true, "new file", "read-write create opens an existing file as it is"},
        {false, ModeCreateIfMissing | ModeReadOnly, true, "", "created empty, read only"},
        {true, ModeCreateIfMissing | ModeReadWrite, true, "new file", "an existing file is opened"},
        {false, ModeReadWrite, false, nullptr, "no create bit: a missing file stays missing"},
    };
    for (const Case& c : cases) {
        fs::remove(at("users.bbs"));
        if (c.exists) {
            ASSERT_TRUE(writeFile(at("users.bbs"), "old file"));
        }
        BinFile file;
        // Write and close run even when the open failed or gave read access only. Their results
        // are not checked, because the file's final content shows whether anything got through.
        EXPECT_EQ(file.open(at("users.bbs").c_str(), c.mode, 16), c.opens) << c.why;
        file.write("new", 3);
        file.close();
        if (c.after == nullptr) {
            EXPECT_FALSE(fs::exists(at("users.bbs"))) << c.why;
        } else {
            EXPECT_EQ(readFile(at("users.bbs")), c.after) << c.why;
        }
    }
}

// Only a missing file is created: a file that exists but cannot be opened
// keeps its bytes.
TEST_F(BinFileOpenTest, CreateIfMissingNeverCutsAFileThatExists) {
    struct Case {
        uint16_t mode;
        uint16_t error;
        const char* why;
    } cases[] = {
        {ModeCreateIfMissing | 0x0003, DosErrorInvalidAccessCode, "access code 3"},
        {ModeCreate | 0x0003, DosErrorInvalidAccessCode, "create with access code 3"},
        {ModeCreateIfMissing | ModeReadWrite | 0x0050, DosErrorInvalidAccessCode, "sharing mode 0x50"},
    };
    for (const Case& c : cases) {
        // Written afresh for each case, so a file cut in one case cannot disturb the next.
        ASSERT_TRUE(writeFile(at("users.bbs"), "old file"));
        BinFile file;
        EXPECT_FALSE(file.open(at("users.bbs").c_str(), c.mode, 16)) << c.why;
        EXPECT_EQ(file.lastError(), c.error) << c.why;
        EXPECT_FALSE(file.isOpen()) << c.why;
        EXPECT_EQ(readFile(at("users.bbs")), "old file") << c.why;
    }
}

TEST_F(BinFileOpenTest, AppendStartsAtTheEnd) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "abc"));
    BinFile file;
    ASSERT_TRUE(file.open(at("users.bbs").c_str(), ModeReadWrite | ModeAppend, 16));
    // The position is already 3 before anything is written, so append moves to the end during the
    // open.
    EXPECT_EQ(file.tell(), 3);
    EXPECT_EQ(file.write("d", 1), 1);
    EXPECT_TRUE(file.close());
    EXPECT_EQ(readFile(at("users.bbs")), "abcd");
}

TEST_F(BinFileOpenTest, BufferThatCannotBeAllocatedLeavesTheFileUnbuffered) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "abcdef"));
    // Refuses requests of any size, so a smaller buffer cannot be had either.
    host.failAllocation = [](size_t) { return true; };
    BinFile file;
    // The buffered bit of a caller's mode is no promise of a buffer.
    ASSERT_TRUE(file.open(at("users.bbs").c_str(), ModeReadWrite | ModeBuffered, 16384));
    EXPECT_EQ(file.lastError(), 0);
    EXPECT_FALSE(file.hasBuffer());
    // The mode word tells what the object really has: the bit the caller passed is cleared when
    // there is no buffer.
    EXPECT_EQ(file.modeWord() & ModeBuffered, 0);
    char text[3] = {};
    EXPECT_EQ(file.read(text, 2), 2);
    EXPECT_EQ(file.write("XY", 2), 2);
    // Counted before close, so a write held back until then would be missing here.
    EXPECT_EQ(dosHooks().reads, 1);
    EXPECT_EQ(dosHooks().writes, 1) << "straight to the file";
    EXPECT_STREQ(text, "ab");
    EXPECT_TRUE(file.close());
    // The write went on where the read stopped: "ab" was read, so "XY" replaced bytes 2 and 3.
    EXPECT_EQ(readFile(at("users.bbs")), "abXYef");
}

}  // namespace
}  // namespace rosterix
