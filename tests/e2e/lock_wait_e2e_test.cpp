// The real program while another program holds a record locked: after about
// a second of waiting the menu, on a pseudo-terminal, says so on the line
// under its percentage, and when the record is let go the line goes and the
// percentage line ends on its 100%; a command says so once on standard
// error. The wait is the program's own, on the real clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/PtySession.h"
#include "tests/e2e/TerminalScreen.h"
#include "tests/e2e/TmuxSession.h"
#include "tests/scripted/ScreenTexts.h"
#include "tools/SampleBase.h"

namespace rosterix::e2e {
namespace {

namespace shown = testing::shown;

constexpr int Users = 60;
constexpr int Held = 4;  // record 5 as the program numbers records
constexpr off_t UsersBbsRecord = 1016;

// Another program holds the record: a lock on an open file description of
// the test's own (not handed to the program); closing it lets go.
int holdRecord(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    flock range{};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = Held * UsersBbsRecord;
    range.l_len = UsersBbsRecord;
    if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &range) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// The sample users in `base`, the held one Alice Lindqvist of level 20, as
// every pass of these tests selects.
std::vector<sample::FixtureUser> heldBase(const TempDir& base) {
    std::vector<sample::FixtureUser> users = sample::sampleUsers(Users, 7);
    users[Held].name = "Alice Lindqvist";
    users[Held].securityLevel = 20;
    EXPECT_TRUE(sample::writeFixtureBase(base.path(), users));
    return users;
}

TEST(LockWaitEndToEnd, MenuShowsTheWaitUnderThePercentageUntilTheRecordIsLetGo) {
    TempDir base;
    const std::vector<sample::FixtureUser> users = heldBase(base);
    const auto selected = std::count_if(users.begin(), users.end(), [](const auto& u) { return u.securityLevel == 20; });

    int other = holdRecord(base.file("Users.Bbs"));
    ASSERT_GE(other, 0);

    PtySession session({"--dir", base.path()});
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitForText(shown::menuPrompt)) << session.text();
    ASSERT_TRUE(session.send("5"));
    ASSERT_TRUE(session.waitForText(shown::modifyLevels)) << session.text();
    ASSERT_TRUE(session.send("m"));
    ASSERT_TRUE(session.waitForText(shown::levelPrompt)) << session.text();
    ASSERT_TRUE(session.send("20\r"));
    ASSERT_TRUE(session.waitForText(shown::sexPrompt)) << session.text();
    ASSERT_TRUE(session.send("a"));
    ASSERT_TRUE(session.waitForText("New security level [ENTER to abort]:")) << session.text();
    ASSERT_TRUE(session.send("30\r"));
    ASSERT_TRUE(session.waitForText("[Y/n]? ")) << session.text();
    const size_t asked = session.output().size();
    ASSERT_TRUE(session.send("y"));

    const std::string wait = "waiting for record 5 (Alice Lindqvist), locked by another program";
    ASSERT_TRUE(session.waitForText(wait, asked)) << session.text(asked);
    // The program goes back up and draws the percentage line again, to its
    // "%", after the wait line: the screen is checked once it has done so,
    // not while that part may still be on its way.
    const size_t waitShown = session.output().find(wait, asked);
    ASSERT_NE(waitShown, std::string::npos) << session.text(asked);
    ASSERT_TRUE(session.waitForText("%", waitShown + wait.size())) << session.text(asked);
    TerminalScreen waiting(25, 80);
    waiting.feed(session.output());
    const int line = waiting.find("Updating userlist (");
    ASSERT_GE(line, 0) << session.text(asked);
    EXPECT_EQ(waiting.row(line + 1), wait) << "the line under the percentage";
    EXPECT_EQ(waiting.cursorRow(), line) << "the cursor back on the percentage line";
    EXPECT_EQ(waiting.row(line).find("100%"), std::string::npos) << waiting.row(line);

    ::close(other);  // lets go of the record
    ASSERT_TRUE(session.waitForText(shown::pause, asked)) << session.text(asked);
    TerminalScreen after(25, 80);
    after.feed(session.output());
    // The pause below may have scrolled the screen.
    const int done = after.find("Updating userlist (");
    ASSERT_GE(done, 0) << session.text(asked);
    EXPECT_EQ(after.row(done), "Updating userlist (" + std::to_string(selected) + " records): 100%");
    EXPECT_EQ(after.row(done + 1), "") << "the wait line is gone";
    EXPECT_EQ(after.find(wait), -1);
    EXPECT_NE(after.row(done + 2).find(shown::pause), std::string::npos) << after.row(done + 2);

    const size_t paused = session.output().size();
    ASSERT_TRUE(session.send("\r"));
    ASSERT_TRUE(session.waitForText(shown::listLevels, paused)) << session.text(asked);
    const size_t back = session.output().size();
    ASSERT_TRUE(session.send("\x1b"));
    ASSERT_TRUE(session.waitForText(shown::mainMenuTitle, back)) << session.text(asked);
    ASSERT_TRUE(session.send("q"));
    EXPECT_EQ(session.waitForExit(), 0) << session.text(asked);
    std::vector<sample::FixtureUser> expected = users;
    for (auto& u : expected) {
        if (u.securityLevel == 20) u.securityLevel = 30;
    }
    EXPECT_TRUE(base.read("Users.Bbs") == sample::usersBbsImage(expected, 1)) << "every user of level 20 set to 30";
}

// A command says it once on standard error, and goes on when the record is
// let go.
TEST(LockWaitEndToEnd, CommandSaysOnceOnStandardErrorThatItWaits) {
    TempDir base;
    const std::vector<sample::FixtureUser> users = heldBase(base);
    const auto selected = std::count_if(users.begin(), users.end(), [](const auto& u) { return u.securityLevel == 20; });
    int other = holdRecord(base.file("Users.Bbs"));
    ASSERT_GE(other, 0);

    const std::string wait = "rosterix: waiting for record 5 (Alice Lindqvist), locked by another program\n";
    ProgramOptions options;
    options.environment = {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE", "NO_COLOR"};
    auto letGo = [&](const ProgramResult& soFar) {
        if (other >= 0 && soFar.err.find(wait) != std::string::npos) {
            ::close(other);
            other = -1;
        }
    };
    ProgramResult set =
        runProgram({rosterixBinary(), "set", "level", "30", "--level", "20", "--dir", base.path()}, options, letGo);
    if (other >= 0) ::close(other);
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.err, wait);
    EXPECT_EQ(set.out, "matched " + std::to_string(selected) + ", changed " + std::to_string(selected) +
                           ", not written 0\n");
    std::vector<sample::FixtureUser> expected = users;
    for (auto& u : expected) {
        if (u.securityLevel == 20) u.securityLevel = 30;
    }
    EXPECT_TRUE(base.read("Users.Bbs") == sample::usersBbsImage(expected, 1)) << "every user of level 20 set to 30";
}

}  // namespace
}  // namespace rosterix::e2e
