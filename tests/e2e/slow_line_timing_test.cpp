// Text that a slow remote line delivers a key at a time, 30 ms apart, into
// the real program on a pseudo-terminal: the keys that are still coming
// when a confirmation or the pause after a pass is due are dropped until the
// line has been quiet for a while, so that they never answer; a key typed
// once the question stands is its answer. The keys take the real time they
// take to arrive (a program of its own, label timing: a loaded machine may
// stretch the gaps past the quiet time).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/MenuWalk.h"
#include "tests/e2e/PtySession.h"
#include "tests/e2e/TmuxSession.h"
#include "tests/scripted/ScreenTexts.h"
#include "tools/SampleBase.h"

namespace rosterix::e2e {
namespace {

namespace shown = testing::shown;

constexpr size_t Users = 200;
constexpr Milliseconds KeyGap = 30ms;

class SlowLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sample::writeSampleBase(base.path(), Users, 11));
        usersBbs = base.read("Users.Bbs");
        session.emplace(std::vector<std::string>{"--dir", base.path()});
        ASSERT_TRUE(session->started());
        openLevelEdit(*session);
    }

    void leave(size_t from) { leaveFromSubMenu(*session, from); }

    TempDir base;
    std::string usersBbs;
    std::optional<PtySession> session;
};

// The text fills the level prompt (20), the sex prompt (a) and the new level
// (30); the line ends streaming in behind it would say yes to the question.
TEST_F(SlowLineTest, KeysStillComingNeverAnswerTheConfirmation) {
    const size_t before = session->output().size();
    ASSERT_TRUE(session->sendSlowly("20\ra30\r\r\r\r\r\r\r\r\r", KeyGap));
    ASSERT_TRUE(session->waitForText("[Y/n]? ", before)) << session->text(before);
    EXPECT_NE(session->text(before).find("New security level .: 30"), std::string::npos) << session->text(before);
    EXPECT_EQ(session->text(before).find("Yes"), std::string::npos) << session->text(before);
    // The question waits for a key typed now.
    const size_t asked = session->output().size();
    ASSERT_TRUE(session->send("n"));
    ASSERT_TRUE(session->waitForText("No", asked)) << session->text(before);
    EXPECT_EQ(session->text(before).find("Updating userlist"), std::string::npos) << session->text(before);
    leave(asked);
    EXPECT_TRUE(base.read("Users.Bbs") == usersBbs) << "Users.Bbs changed";
}

// "y" with line ends streaming in behind it: the y confirms, the line ends
// are dropped before the pause, and the pause waits for ENTER pressed at it.
TEST_F(SlowLineTest, KeysStillComingNeverPassThePauseAfterThePass) {
    const std::string expected = withLevel(usersBbs, 20, 30);
    ASSERT_NE(expected, usersBbs);
    ASSERT_TRUE(session->send("20\r"));
    ASSERT_TRUE(session->waitForText(shown::sexPrompt)) << session->text();
    ASSERT_TRUE(session->send("a"));
    ASSERT_TRUE(session->waitForText("New security level [ENTER to abort]:")) << session->text();
    ASSERT_TRUE(session->send("30\r"));
    ASSERT_TRUE(session->waitForText("[Y/n]? ")) << session->text();
    const size_t before = session->output().size();
    ASSERT_TRUE(session->sendSlowly("y\r\r\r\r\r\r\r\r\r\r", KeyGap));
    ASSERT_TRUE(session->waitForText(shown::pause, before)) << session->text(before);
    EXPECT_NE(session->text(before).find("100%"), std::string::npos) << session->text(before);
    // Past the quiet time the pause still stands.
    session->pause(200ms);
    EXPECT_EQ(session->text(before).find(shown::listLevels), std::string::npos) << session->text(before);
    const size_t paused = session->output().size();
    ASSERT_TRUE(session->send("\r"));
    leave(paused);
    EXPECT_TRUE(base.read("Users.Bbs") == expected) << "Users.Bbs differs from the expected image";
}

}  // namespace
}  // namespace rosterix::e2e
