// A pass killed at any moment (SIGKILL: no handler runs, nothing is tidied
// up) leaves both files at their sizes and every record as it was or as the
// pass makes it; every record it changed is in its journal, and undo puts
// the file back as it was.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/commands/Commands.h"
#include "core/menu/EditMenu.h"
#include "tests/core/EditFixture.h"
#include "tests/core/TestJournal.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::testing {
namespace {

constexpr int Users = 10000;
constexpr int Kills = 100;

using Clock = std::chrono::steady_clock;

class CrashTest : public EditFixture {
protected:
    CrashTest() : journal(host.data(), dir.file("journal-0"), dir.path()) {}

    // A journal of its own for the next pass, not yet opened, so that the
    // child that runs the pass opens its own connection.
    void freshJournal() { journal.reopen(dir.file("journal-" + std::to_string(++journals)), dir.path()); }

    int undo() {
        Command command;
        command.kind = CommandKind::Undo;
        CapturedOutput output;
        int status = -1;
        try {
            status = moduleCommandEntry(command, output);
        } catch (const RunEnd&) {
        }
        return status;
    }

    TestJournal journal;
    int journals = 0;

    // Runs the edit in a child process; gives its pid. Level edit on
    // Users.Bbs, or log level edit on UsersTx.Bbs: every user changes.
    // With killAtWrite, the child kills itself as it makes that write of a
    // record (counting from 1), so that the kill lands inside the writes.
    pid_t startEdit(bool usersTx, int killAtWrite = 0) {
        pid_t child = fork();
        if (child != 0) return child;
        int writes = 0;
        if (killAtWrite > 0) {
            dosHooks().onCall = [&](DosCall call) {
                if (call == DosCall::Write && ++writes == killAtWrite) raise(SIGKILL);
            };
        }
        if (usersTx) {
            script("A4\r", {"0"}, {true});
            EditMenu menu(Edits[EditLogLevel]);
            if (menu.prepareUpdate("Log Level")) menu.update();
        } else {
            script("A\r", {"0", "20"}, {true});
            EditMenu menu(Edits[EditSecurityLevel]);
            if (menu.prepareUpdate("User Level")) menu.update();
        }
        _exit(host.output.find("100%") != std::string::npos ? 0 : 1);
    }
};

TEST_F(CrashTest, KilledPassLeavesEveryRecordOldOrNew) {
    std::vector<FixtureUser> users;
    for (int i = 0; i < Users; ++i) users.push_back(user("Crash user " + std::to_string(i), 10, 1, 1));
    base(users);
    const std::string bbs = usersBbs();
    const std::string tx = usersTx();

    // The whole passes, once each, for their new images and their length.
    std::string edited[2];
    double seconds[2];
    for (int tx2 = 0; tx2 < 2; ++tx2) {
        freshJournal();
        const auto start = Clock::now();
        int status = 0;
        waitpid(startEdit(tx2 != 0), &status, 0);
        seconds[tx2] = std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        edited[tx2] = tx2 ? usersTx() : usersBbs();
        ASSERT_TRUE(sample::writeFile(usersBbsPath(), bbs) && sample::writeFile(usersTxPath(), tx));
    }

    std::mt19937 random(2026);
    int killedHalfWay = 0;
    for (int kill = 0; kill < Kills; ++kill) {
        const int onTx = kill % 2;
        const std::string& original = onTx ? tx : bbs;
        const size_t recordSize = onTx ? UsersTxRecordSize : UsersBbsRecordSize;
        std::uniform_real_distribution<double> moment(0.0, seconds[onTx]);
        freshJournal();
        // Every other kill at a random moment, the others at a random
        // record write (a pass of these users writes more than 100 times).
        const bool atAWrite = kill % 4 >= 2;
        std::uniform_int_distribution<int> write(1, 100);
        pid_t child = startEdit(onTx != 0, atAWrite ? write(random) : 0);
        if (!atAWrite) {
            std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);

        const std::string after = onTx ? usersTx() : usersBbs();
        ASSERT_EQ(after.size(), original.size()) << "kill " << kill;
        ASSERT_TRUE(sameBytes(onTx ? usersBbs() : usersTx(), onTx ? bbs : tx)) << "kill " << kill;
        int changed = 0;
        const std::vector<bool> journalled = journal.named(Users);
        for (int r = 0; r < Users; ++r) {
            const size_t at = r * recordSize;
            const bool isOld = after.compare(at, recordSize, original, at, recordSize) == 0;
            const bool isNew = after.compare(at, recordSize, edited[onTx], at, recordSize) == 0;
            ASSERT_TRUE(isOld || isNew) << "kill " << kill << ": record " << r << " is neither";
            ASSERT_TRUE(isOld || journalled[static_cast<size_t>(r)])
                << "kill " << kill << ": record " << r << " was written before its journal";
            if (isNew) ++changed;
        }
        if (changed > 0 && changed < Users) ++killedHalfWay;
        // Undo of the pass cut short: nothing to undo only where nothing changed.
        const int undone = undo();
        ASSERT_TRUE(undone == 0 || (undone == 1 && changed == 0)) << "kill " << kill << ": undo gave " << undone;
        ASSERT_TRUE(sameBytes(onTx ? usersTx() : usersBbs(), original)) << "kill " << kill << ": undo";
    }
    std::printf("[ crash ] %d kills, %d of them half way through a pass\n", Kills, killedHalfWay);
    EXPECT_GE(killedHalfWay, Kills / 10) << "the kills should land inside the passes";
}

}  // namespace
}  // namespace rosterix::testing
