// Update passes beside the BBS: real second processes change the same
// records while a pass runs, as the nodes of a live BBS do, and nothing that
// either side wrote may be lost.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "core/menu/EditMenu.h"
#include "core/engine/UpdatePass.h"
#include "tests/core/EditFixture.h"
#include "tests/core/TestJournal.h"
#include "userfiles/UsersBbs.h"

namespace rosterix::testing {
namespace {

constexpr int FullBase = MaxRecordCount;
constexpr size_t Record = UsersBbsRecordSize;
// Four bytes of a record that Rosterix never interprets; the node keeps a
// count of its own there.
constexpr size_t NodeStretch = 0x300;

enum class NodeLock { Classic, OpenFileDescription, None };

const char* lockName(NodeLock kind) {
    switch (kind) {
        case NodeLock::Classic: return "Classic";
        case NodeLock::OpenFileDescription: return "OpenFileDescription";
        case NodeLock::None: return "None";
    }
    return "";
}

// A record lock as another program takes it: classic (what DOS emulators map
// the DOS record lock onto) or on the open file description.
bool lockRecord(int fd, NodeLock kind, short type, int record, bool wait) {
    if (kind == NodeLock::None) return true;
    flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(record) * static_cast<off_t>(Record);
    range.l_len = static_cast<off_t>(Record);
    int command = kind == NodeLock::Classic ? (wait ? F_SETLKW : F_SETLK) : (wait ? F_OFD_SETLKW : F_OFD_SETLK);
    int r;
    while ((r = fcntl(fd, command, &range)) == -1 && errno == EINTR) {}
    return r == 0;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint32_t le32(const std::string& image, size_t at) { return le32(reinterpret_cast<const uint8_t*>(&image[at])); }
uint16_t le16(const std::string& image, size_t at) { return le16(reinterpret_cast<const uint8_t*>(&image[at])); }

// The BIOS count of the real clock, for runs that wait on other processes.
uint32_t realTicks() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()) * 182 / 10000);
}

// The real clock as the scripted host's: a read that finds it where it was
// (a wait for the next tick) first gives the processor away, so that a wait
// of a whole tick reads the clock far fewer times than the host's limit for
// a clock that never moves.
void readRealTicks(ScriptedHost& host) {
    uint32_t now = realTicks();
    if (now == host.ticks) {
        std::this_thread::yield();
        now = realTicks();
    }
    host.ticks = now;
}

// Memory that a forked process shares with this one.
template <typename T> T* sharedObject() {
    void* block = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    return new (block) T();
}
template <typename T> void releaseShared(T* object) {
    object->~T();
    munmap(object, sizeof(T));
}

// What the node and the test share: the level the running pass sets (the
// node follows the pass by it), a stop sign, and the node's own count of its
// writes to each record.
struct NodeBoard {
    std::atomic<int> stop{0};
    std::atomic<int> generation{0};
    std::atomic<uint16_t> passLevel{0};
    uint32_t writes[FullBase] = {};
    uint64_t total = 0;
};

// A node of the BBS: over and over it finds how far the pass has got, picks
// one of the records just ahead of it, and under its lock reads the whole
// record, adds one to its count and writes the record back.
[[noreturn]] void runNode(const std::string& path, NodeLock kind, NodeBoard& board) {
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) _exit(3);
    uint32_t seed = 12345;
    int seen = -1;
    int p = 0;
    uint8_t record[Record];
    while (board.stop.load() == 0) {
        int generation = board.generation.load();
        if (generation != seen) {
            seen = generation;
            p = 0;
        }
        const uint16_t passLevel = board.passLevel.load();
        for (int step = 0; step < 64 && p < FullBase; ++step, ++p) {
            uint8_t level[2];
            if (pread(fd, level, 2, static_cast<off_t>(p) * Record + UsersBbsSecurityLevelOffset) != 2) _exit(4);
            if (le16(level) != passLevel) break;
        }
        seed = seed * 1103515245 + 12345;
        const int target = p + static_cast<int>((seed >> 16) % 48);
        if (target >= FullBase) continue;
        const off_t at = static_cast<off_t>(target) * Record;
        if (!lockRecord(fd, kind, F_WRLCK, target, true)) _exit(5);
        if (pread(fd, record, Record, at) != static_cast<ssize_t>(Record)) _exit(6);
        uint32_t count = le32(record + NodeStretch) + 1;
        for (int b = 0; b < 4; ++b) record[NodeStretch + static_cast<size_t>(b)] = static_cast<uint8_t>(count >> (8 * b));
        if (pwrite(fd, record, Record, at) != static_cast<ssize_t>(Record)) _exit(7);
        if (!lockRecord(fd, kind, F_UNLCK, target, true)) _exit(8);
        ++board.writes[target];
        ++board.total;
    }
    _exit(0);
}

int exitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string paramName(const ::testing::TestParamInfo<NodeLock>& param) { return lockName(param.param); }

void PrintTo(NodeLock kind, std::ostream* out) { *out << lockName(kind); }

class SharedPassTest : public EditFixture {
protected:
    // The passes keep their journal, as they do for a sysop.
    SharedPassTest() : journal(host.data(), dir.file("journal"), dir.path()) {}

    // The entries of each pass in the journal, in the order the passes began.
    std::vector<int> journalEntries() {
        std::vector<int> entries;
        for (const JournalledPass& p : journal.passes()) entries.push_back(static_cast<int>(p.changes.size()));
        return entries;
    }

    TestJournal journal;

    void fullBase() {
        std::vector<FixtureUser> users(FullBase, user("", 10, 1));
        for (int i = 0; i < FullBase; ++i) users[static_cast<size_t>(i)].name = "User " + std::to_string(i);
        base(users);
    }

    // Modify in the security level sub-menu for every user: all levels, all
    // sexes, the new level, yes, and Enter at the closing pause. Gives true
    // when the pass ended on its 100%.
    bool setEveryLevel(uint16_t level) {
        host.output.clear();
        script("A\r", {"0", std::to_string(level)}, {true});
        EditMenu menu(Edits[EditSecurityLevel]);
        run([&] {
            if (menu.prepareUpdate("User Level")) menu.update();
        });
        return host.output.find("100%") != std::string::npos && host.output.find(CC1) == std::string::npos;
    }

    // Enable in the access flags sub-menu for every user.
    bool enableEveryFlag(const std::string& flags) {
        host.output.clear();
        script("A\r", {flags, "0"}, {true});
        EditMenu menu(Edits[EditAccessFlags]);
        run([&] {
            if (menu.prepareUpdate("Access Flags", true)) menu.update();
        });
        return host.output.find("100%") != std::string::npos && host.output.find(CC1) == std::string::npos;
    }
};

class NodeBesideThePass : public SharedPassTest, public ::testing::WithParamInterface<NodeLock> {};

// Passes over every record run one after another while the node works just
// ahead of each; both sides' writes are counted afterwards. With the node
// taking no lock the losses are measured, not judged: nothing can keep an
// unlocked read-change-write from undoing a write it overlaps.
TEST_P(NodeBesideThePass, LosesNoWriteOfEitherSide) {
    const NodeLock kind = GetParam();
    fullBase();
    host.onTickRead = readRealTicks;
    const std::string before = usersBbs();
    NodeBoard* board = sharedObject<NodeBoard>();
    ASSERT_NE(board, nullptr);

    uint16_t level = 10;
    board->passLevel = 20;
    pid_t node = fork();
    if (node == 0) runNode(usersBbsPath(), kind, *board);
    ASSERT_GT(node, 0);

    long passChangesLost = 0;
    int passes = 0;
    bool allEnded = true;
    // Passes until the node has written enough; a loaded machine gives it
    // fewer writes a pass, so the bound is a minute rather than a count.
    const auto start = std::chrono::steady_clock::now();
    while (passes < 2 || board->total < 10000) {
        level = level == 10 ? 20 : 10;
        board->passLevel = level;
        ++board->generation;
        allEnded = setEveryLevel(level) && allEnded;
        ++passes;
        const std::string after = usersBbs();
        for (int r = 0; r < FullBase; ++r) {
            if (le16(after, static_cast<size_t>(r) * Record + UsersBbsSecurityLevelOffset) != level) ++passChangesLost;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) break;
    }
    board->stop = 1;
    EXPECT_EQ(exitStatus(node), 0);

    const std::string after = usersBbs();
    ASSERT_EQ(after.size(), before.size());
    long nodeWritesLost = 0;
    for (int r = 0; r < FullBase; ++r) {
        const size_t at = static_cast<size_t>(r) * Record + NodeStretch;
        const uint32_t landed = le32(after, at) - le32(before, at);
        nodeWritesLost += static_cast<long>(board->writes[r]) - static_cast<long>(landed);
    }
    const uint64_t total = board->total;
    std::printf("[ node lock %s ] %d passes over %d records, %llu node writes: %ld node writes lost, %ld pass "
                "changes lost\n",
                lockName(kind), passes, FullBase, static_cast<unsigned long long>(total), nodeWritesLost,
                passChangesLost);
    RecordProperty("node_writes", static_cast<int>(total));
    RecordProperty("node_writes_lost", static_cast<int>(nodeWritesLost));
    RecordProperty("pass_changes_lost", static_cast<int>(passChangesLost));
    releaseShared(board);

    EXPECT_GE(total, 10000u);
    if (kind != NodeLock::None) {
        EXPECT_TRUE(allEnded) << "a pass did not end on its 100%";
        EXPECT_EQ(nodeWritesLost, 0);
        EXPECT_EQ(passChangesLost, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(LockKinds, NodeBesideThePass,
                         ::testing::Values(NodeLock::Classic, NodeLock::OpenFileDescription, NodeLock::None),
                         paramName);

// Two Rosterix runs on one directory, each confirming an edit of another
// field of every record at the same moment: every record ends with both.
TEST_F(SharedPassTest, TwoRunsConfirmedTogetherKeepBothEdits) {
    fullBase();
    host.onTickRead = readRealTicks;
    std::atomic<int>* go = sharedObject<std::atomic<int>>();
    ASSERT_NE(go, nullptr);
    const std::string before = usersBbs();
    const char* flags[] = {"B", "C", "D"};
    const uint16_t levels[] = {20, 30, 40};
    std::string expected = before;
    for (int round = 0; round < 3; ++round) {
        *go = 0;
        pid_t runs[2];
        for (int which = 0; which < 2; ++which) {
            runs[which] = fork();
            if (runs[which] == 0) {
                while (go->load() == 0) {}
                bool ended = which == 0 ? setEveryLevel(levels[round]) : enableEveryFlag(flags[round]);
                _exit(ended ? 0 : 1);
            }
            ASSERT_GT(runs[which], 0);
        }
        *go = 1;
        EXPECT_EQ(exitStatus(runs[0]), 0) << "round " << round;
        EXPECT_EQ(exitStatus(runs[1]), 0) << "round " << round;

        for (int r = 0; r < FullBase; ++r) {
            const size_t at = static_cast<size_t>(r) * Record;
            sample::putLe16(expected, at + UsersBbsSecurityLevelOffset, levels[round]);
            const uint32_t bits = le32(expected, at + UsersBbsAccessFlagsOffset) | sample::accessFlagBits(flags[round]);
            sample::putLe32(expected, at + UsersBbsAccessFlagsOffset, bits);
        }
        ASSERT_TRUE(sameBytes(usersBbs(), expected)) << "round " << round;
        // Both runs appended to the one journal at once: each pass has all its entries.
        EXPECT_EQ(journalEntries(), std::vector<int>(static_cast<size_t>(2 * (round + 1)), FullBase)) << "round " << round;
    }
    releaseShared(go);
}

class LockedRecordTest : public SharedPassTest, public ::testing::WithParamInterface<NodeLock> {};

// Another program keeps one record locked for longer than the pass can wait:
// the pass goes on with the others, waits about ten seconds in all, and says
// that one record was not written.
TEST_P(LockedRecordTest, RecordLockedForLongIsReportedAndTheRestWritten) {
    const int users = 2000;   // spans of several records: the locked one shares one
    const int locked = 1005;
    base(std::vector<FixtureUser>(users, user("Held", 10, 1)));
    const std::string before = usersBbs();
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int fd = ::open(usersBbsPath().c_str(), O_RDWR);
        char byte = lockRecord(fd, GetParam(), F_WRLCK, locked, false) ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1) _exit(2);
        if (read(release[0], &byte, 1) != 1) _exit(2);   // holds until told
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    // Each read of the clock is a tick later: the wait costs no real time.
    host.onTickRead = [](ScriptedHost& h) { ++h.ticks; };
    // The ticks from the pass's open to its close: the prompts around it
    // move the clock too.
    uint32_t passStarted = 0;
    uint32_t passEnded = 0;
    dosHooks().onCall = [&](DosCall call) {
        if (call == DosCall::Open && passStarted == 0) passStarted = host.ticks;
        if (call == DosCall::Close) passEnded = host.ticks;
    };
    bool ended = setEveryLevel(20);
    dosHooks().onCall = nullptr;
    EXPECT_EQ(write(release[1], "x", 1), 1);
    EXPECT_EQ(exitStatus(holder), 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

    EXPECT_FALSE(ended);
    EXPECT_NE(host.output.find("\n\n" CC1 "Not every selected record could be written to Users.Bbs! Selected records "
                               "not written: 1 of 2000\n" CC1
                               "Record 1006 (Held) stayed locked by another program!\n\n" + pause),
              std::string::npos)
        << "the record, its user and why";
    EXPECT_EQ(host.output.find("100%"), std::string::npos);
    EXPECT_GE(passEnded - passStarted, UpdatePass::LockWaitTicks);
    EXPECT_LE(passEnded - passStarted, UpdatePass::LockWaitTicks + 5);
    std::string expected = before;
    for (int r = 0; r < users; ++r) {
        if (r != locked) sample::putLe16(expected, static_cast<size_t>(r) * Record + UsersBbsSecurityLevelOffset, 20);
    }
    EXPECT_TRUE(sameBytes(usersBbs(), expected));
}

INSTANTIATE_TEST_SUITE_P(LockKinds, LockedRecordTest,
                         ::testing::Values(NodeLock::Classic, NodeLock::OpenFileDescription),
                         paramName);

// What other programs see of the pass's locks: while it writes a record they
// find it locked, whichever kind of lock they ask with; while it writes to
// the screen they find nothing locked.
struct LockProbe {
    std::string path;
    int writesSeenLocked = 0;
    int writesSeenUnlocked = 0;
    int printsSeenLocked = 0;
    HostServices::Entry print = nullptr;
};
LockProbe* probe = nullptr;

bool anyRecordLocked(int command) {
    int fd = ::open(probe->path.c_str(), O_RDWR);
    flock range{};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = off_t{1} << 40;   // every record, short of the sharing marks
    bool locked = fcntl(fd, command, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

__attribute__((format(printf, 1, 0))) void probingPrint(const char* format, va_list args) {
    if (anyRecordLocked(F_OFD_GETLK)) ++probe->printsSeenLocked;
    reinterpret_cast<void (*)(const char*, va_list)>(probe->print)(format, args);
}

TEST_F(SharedPassTest, OthersSeeTheRecordLockedWhileItIsWrittenAndNeverDuringOutput) {
    base(std::vector<FixtureUser>(300, user("Probe", 10, 1)));
    host.data().journal = nullptr;   // only the records' writes are looked at
    LockProbe seen;
    seen.path = usersBbsPath();
    seen.print = host.services().entries[SvcPrint];
    probe = &seen;
    host.services().set<SvcPrint>(probingPrint);
    dosHooks().onCall = [](DosCall call) {
        if (call != DosCall::Write) return;
        for (int command : {F_GETLK, F_OFD_GETLK}) {
            (anyRecordLocked(command) ? probe->writesSeenLocked : probe->writesSeenUnlocked) += 1;
        }
    };
    EXPECT_TRUE(setEveryLevel(20));
    dosHooks().onCall = nullptr;
    probe = nullptr;
    EXPECT_GT(seen.writesSeenLocked, 0);
    EXPECT_EQ(seen.writesSeenUnlocked, 0);
    EXPECT_EQ(seen.printsSeenLocked, 0);
}

}  // namespace
}  // namespace rosterix::testing
