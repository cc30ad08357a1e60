// The real program on a pseudo-terminal while another program holds a
// record locked: after about a second of waiting the menu says so on the
// line under its percentage, and when the record is let go the line goes and
// the percentage line ends on its 100%. The wait is the program's own, on
// the real clock.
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

TEST(LockWaitEndToEnd, MenuShowsTheWaitUnderThePercentageUntilTheRecordIsLetGo) {
    TempDir base;
    std::vector<sample::FixtureUser> users = sample::sampleUsers(Users, 7);
    users[Held].name = "Alice Lindqvist";
    users[Held].securityLevel = 20;
    ASSERT_TRUE(sample::writeFixtureBase(base.path(), users));
    const auto selected = std::count_if(users.begin(), users.end(), [](const auto& u) { return u.securityLevel == 20; });

    // Another program holds the record: a lock on its open file description.
    int other = ::open(base.file("Users.Bbs").c_str(), O_RDWR | O_CLOEXEC);  // not the program's too
    ASSERT_GE(other, 0);
    flock range{};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = Held * UsersBbsRecord;
    range.l_len = UsersBbsRecord;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &range), 0);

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

}  // namespace
}  // namespace rosterix::e2e
