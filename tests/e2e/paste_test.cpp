// Text pasted into the real program on a pseudo-terminal, each paste in one
// write: it may run on through the prompts that take text, but it never
// answers a confirmation or the pause after a pass, and the files show it.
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

class PasteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sample::writeSampleBase(base.path(), Users, 11));
        usersBbs = base.read("Users.Bbs");
        usersTx = base.read("UsersTx.Bbs");
        session.emplace(std::vector<std::string>{"--dir", base.path()});
        ASSERT_TRUE(session->started());
    }

    void openLevelEdit() { e2e::openLevelEdit(*session); }

    void leave(size_t from) { leaveFromSubMenu(*session, from); }

    TempDir base;
    std::string usersBbs, usersTx;
    std::optional<PtySession> session;  // started once the files are there
};

// The paste fills the level prompt (20), the sex prompt (the "a" of
// "Thanks") and the new level (10); its line ends must not answer the
// question that follows.
TEST_F(PasteTest, PasteAtTheLevelPromptNeverConfirms) {
    openLevelEdit();
    const size_t before = session->output().size();
    ASSERT_TRUE(session->send("Set level 20 for all users\r\nThanks, see you at 10 pm\r\n\r\n"));
    ASSERT_TRUE(session->waitForText("[Y/n]? ", before)) << session->text(before);
    EXPECT_NE(session->text(before).find("New security level .: 10"), std::string::npos) << session->text(before);
    // The question still waits: the key typed now is the answer it gets.
    const size_t asked = session->output().size();
    ASSERT_TRUE(session->send("n"));
    ASSERT_TRUE(session->waitForText("No", asked)) << session->text(before);
    EXPECT_EQ(session->text(before).find("Yes"), std::string::npos) << session->text(before);
    EXPECT_EQ(session->text(before).find("Updating userlist"), std::string::npos) << session->text(before);
    leave(asked);
    EXPECT_TRUE(base.read("Users.Bbs") == usersBbs) << "Users.Bbs changed";
    EXPECT_TRUE(base.read("UsersTx.Bbs") == usersTx) << "UsersTx.Bbs changed";
}

// "y" typed with line ends behind it in one write: the y confirms, the
// line ends are type-ahead and the pause after the pass still waits.
TEST_F(PasteTest, LineEndsPastedBehindTheAnswerNeverPassThePause) {
    const std::string expected = withLevel(usersBbs, 20, 30);
    ASSERT_NE(expected, usersBbs);
    openLevelEdit();
    ASSERT_TRUE(session->send("20\r"));
    ASSERT_TRUE(session->waitForText(shown::sexPrompt)) << session->text();
    ASSERT_TRUE(session->send("a"));
    ASSERT_TRUE(session->waitForText("New security level [ENTER to abort]:")) << session->text();
    ASSERT_TRUE(session->send("30\r"));
    ASSERT_TRUE(session->waitForText("[Y/n]? ")) << session->text();
    const size_t before = session->output().size();
    ASSERT_TRUE(session->send("y\r\n\r\n\r\n"));
    ASSERT_TRUE(session->waitForText(shown::pause, before)) << session->text(before);
    EXPECT_NE(session->text(before).find("100%"), std::string::npos) << session->text(before);
    const size_t paused = session->output().size();
    ASSERT_TRUE(session->send("\r"));
    leave(paused);
    EXPECT_EQ(session->text(before).find(shown::listLevels), session->text(before).rfind(shown::listLevels))
        << "the sub-menu was drawn once after the pass: " << session->text(before);
    EXPECT_TRUE(base.read("Users.Bbs") == expected) << "Users.Bbs differs from the expected image";
    EXPECT_TRUE(base.read("UsersTx.Bbs") == usersTx) << "UsersTx.Bbs changed";
}

}  // namespace
}  // namespace rosterix::e2e
