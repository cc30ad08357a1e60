// Two batch edits typed into the real program on a terminal, as a sysop types
// them: the result is checked on the screen and, byte for byte, in the files.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/e2e/TmuxSession.h"
#include "tests/scripted/ScreenTexts.h"
#include "tools/SampleBase.h"

namespace rosterix::e2e {
namespace {

namespace shown = testing::shown;

constexpr size_t UsersBbsRecord = 1016;
constexpr size_t AccessFlagsAt = 0x1B4;
constexpr size_t SecurityLevelAt = 0x1C2;
constexpr size_t SexAt = 0x3C1;

uint16_t levelOf(const std::string& image, size_t record) {
    size_t at = record * UsersBbsRecord + SecurityLevelAt;
    return static_cast<uint16_t>(static_cast<uint8_t>(image[at]) | static_cast<uint8_t>(image[at + 1]) << 8);
}
uint8_t sexOf(const std::string& image, size_t record) {
    return static_cast<uint8_t>(image[record * UsersBbsRecord + SexAt]);
}

class EditsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(sample::writeSampleBase(base.path(), Users, 11));
        usersBbs = base.read("Users.Bbs");
        usersTx = base.read("UsersTx.Bbs");
    }

    // Male users (sex byte 1) of level 10 and all users of level 10.
    size_t count(bool maleOnly) const {
        size_t n = 0;
        for (size_t r = 0; r < Users; ++r) {
            if (levelOf(usersBbs, r) == 10 && (!maleOnly || sexOf(usersBbs, r) == 1)) ++n;
        }
        return n;
    }

    // From the main menu to the confirmation of a security level edit.
    void askLevelEdit(TmuxSession& session, const std::string& level, const std::string& sexKey,
                      const std::string& newLevel) {
        ASSERT_TRUE(session.waitForText(shown::menuPrompt)) << session.screen();
        session.type("5");
        ASSERT_TRUE(session.waitForText(shown::modifyLevels)) << session.screen();
        session.type("m");
        ASSERT_TRUE(session.waitForText(shown::levelPrompt)) << session.screen();
        session.typeLine(level);
        ASSERT_TRUE(session.waitForText(shown::sexPrompt)) << session.screen();
        session.type(sexKey);
        ASSERT_TRUE(session.waitForText("New security level [ENTER to abort]:")) << session.screen();
        session.typeLine(newLevel);
        ASSERT_TRUE(session.waitForText(shown::confirmPrompt)) << session.screen();
    }

    // Leaves the sub-menu and the program, which must end normally.
    void leave(TmuxSession& session) {
        session.press("Escape");
        ASSERT_TRUE(session.waitForText(shown::mainMenuTitle)) << session.screen();
        session.type("q");
        ASSERT_TRUE(session.waitForExit()) << session.screen();
        EXPECT_EQ(session.paneExitStatus(), 0);
    }

    static constexpr size_t Users = 200;
    TempDir base;
    std::string usersBbs, usersTx;
};

TEST_F(EditsEndToEnd, AccessFlagsBAndDForMaleUsersOfLevel10) {
    const size_t matches = count(true);
    ASSERT_GT(matches, 0u);
    std::string expected = usersBbs;
    for (size_t r = 0; r < Users; ++r) {
        // Users.Bbs keeps flag k at bit k - 1: B is 0x02 and D 0x08 of the first byte.
        if (levelOf(usersBbs, r) == 10 && sexOf(usersBbs, r) == 1) {
            expected[r * UsersBbsRecord + AccessFlagsAt] |= 0x0A;
        }
    }

    TmuxSession session(TmuxSession::rosterix({"--dir", base.path()}));
    ASSERT_TRUE(session.waitForText(shown::menuPrompt)) << session.screen();
    session.type("1");
    ASSERT_TRUE(session.waitForText("Enable flags")) << session.screen();
    session.type("e");
    ASSERT_TRUE(session.waitForText("Flags to Enable [ENTER to abort]:")) << session.screen();
    session.typeLine("b d");
    ASSERT_TRUE(session.waitForText(shown::levelPrompt)) << session.screen();
    session.typeLine("10");
    ASSERT_TRUE(session.waitForText(shown::sexPrompt)) << session.screen();
    session.type("m");
    ASSERT_TRUE(session.waitForText(shown::confirmPrompt)) << session.screen();
    EXPECT_TRUE(session.showsText("Flags to Enable ...: -B-D----------------------------")) << session.screen();
    EXPECT_TRUE(session.showsText("Security level .....: 10")) << session.screen();
    EXPECT_TRUE(session.showsText("Sex ................: Male only")) << session.screen();
    session.type("y");
    const std::string done = "Updating userlist (" + std::to_string(matches) + " records): 100%";
    ASSERT_TRUE(session.waitForText(done)) << session.screen();
    ASSERT_TRUE(session.waitForText(shown::pause)) << session.screen();
    session.press("Enter");
    ASSERT_TRUE(session.waitForText("List flags")) << session.screen();
    leave(session);

    EXPECT_TRUE(base.read("Users.Bbs") == expected) << "Users.Bbs differs from the expected image";
    EXPECT_TRUE(base.read("UsersTx.Bbs") == usersTx) << "UsersTx.Bbs changed";
}

TEST_F(EditsEndToEnd, SecurityLevel10BecomesLevel20ForAllSexes) {
    const size_t matches = count(false);
    ASSERT_GT(matches, 0u);
    std::string expected = usersBbs;
    for (size_t r = 0; r < Users; ++r) {
        if (levelOf(usersBbs, r) == 10) expected[r * UsersBbsRecord + SecurityLevelAt] = 20;
    }

    TmuxSession session(TmuxSession::rosterix({"--dir", base.path()}));
    askLevelEdit(session, "10", "a", "20");
    EXPECT_TRUE(session.showsText("Old security level .: 10")) << session.screen();
    EXPECT_TRUE(session.showsText("Sex ................: ALL")) << session.screen();
    EXPECT_TRUE(session.showsText("New security level .: 20")) << session.screen();
    session.press("Enter");   // the default answer is yes
    const std::string done = "Updating userlist (" + std::to_string(matches) + " records): 100%";
    ASSERT_TRUE(session.waitForText(done)) << session.screen();
    ASSERT_TRUE(session.waitForText(shown::pause)) << session.screen();
    session.press("Enter");
    ASSERT_TRUE(session.waitForText(shown::listLevels)) << session.screen();
    leave(session);

    EXPECT_TRUE(base.read("Users.Bbs") == expected) << "Users.Bbs differs from the expected image";
    EXPECT_TRUE(base.read("UsersTx.Bbs") == usersTx) << "UsersTx.Bbs changed";
}

// A pass ended by a signal says how far it got. Another program holds one
// record locked, so the pass waits there: every record before it is written,
// none after it, when SIGTERM arrives.
TEST_F(EditsEndToEnd, PassEndedBySigtermSaysHowManyRecordsWereWritten) {
    const size_t held = 150;
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int fd = ::open(base.file("Users.Bbs").c_str(), O_RDWR);
        flock range{};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = static_cast<off_t>(held * UsersBbsRecord);
        range.l_len = static_cast<off_t>(UsersBbsRecord);
        char byte = fcntl(fd, F_SETLK, &range) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    TmuxSession session(TmuxSession::rosterix({"--dir", base.path()}));
    askLevelEdit(session, "0", "a", "777");
    session.type("y");
    // The pass has reached the held record once the one before it is written.
    ASSERT_TRUE(waitUntil([&] { return levelOf(base.read("Users.Bbs"), held - 1) == 777; }, 5000ms, 5ms));
    kill(session.panePid(), SIGTERM);
    ASSERT_TRUE(session.waitForExit()) << session.screen();
    // The message is wider than the terminal: the rows it wraps over, joined.
    std::string screen = session.screen();
    std::erase(screen, '\n');
    EXPECT_NE(screen.find("rosterix: terminated (SIGTERM) in the middle of updating Users.Bbs: " +
                          std::to_string(held) + " of the " + std::to_string(Users) +
                          " selected records written, the others left as they were"),
              std::string::npos)
        << session.screen();
    (void)!::write(release[1], "x", 1);
    waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

    const std::string after = base.read("Users.Bbs");
    for (size_t r = 0; r < Users; ++r) {
        EXPECT_EQ(levelOf(after, r), r < held ? 777 : levelOf(usersBbs, r)) << "record " << r;
    }
}

// Text pasted at the level prompt runs on into the later prompts, but it
// never answers the confirmation: that waits for a key pressed there.
TEST_F(EditsEndToEnd, PastedTextNeverConfirmsAnEdit) {
    TmuxSession session(TmuxSession::rosterix({"--dir", base.path()}));
    ASSERT_TRUE(session.waitForText(shown::menuPrompt)) << session.screen();
    session.type("5");
    ASSERT_TRUE(session.waitForText(shown::modifyLevels)) << session.screen();
    session.type("m");
    ASSERT_TRUE(session.waitForText(shown::levelPrompt)) << session.screen();
    session.type("Set level 20 for all users\r\nThanks, see you at 10 pm\r\n\r\n");
    ASSERT_TRUE(session.waitForText("[Y/n]?")) << session.screen();
    EXPECT_TRUE(session.showsText("New security level .: 10")) << session.screen();
    EXPECT_FALSE(session.waitForText("Yes", 300ms)) << session.screen();
    session.type("n");
    ASSERT_TRUE(session.waitForText(shown::listLevels)) << session.screen();
    EXPECT_FALSE(session.showsText("Updating userlist")) << session.screen();
    leave(session);
    EXPECT_TRUE(base.read("Users.Bbs") == usersBbs) << "Users.Bbs changed";
}

}  // namespace
}  // namespace rosterix::e2e
