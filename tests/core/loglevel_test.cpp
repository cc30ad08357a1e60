// The log level edit: sub-menu, listing by name, the log level menu and the
// bytes it changes in "UsersTx.Bbs".
#include <unistd.h>

#include <string>
#include <vector>

#include "core/LogLevelEdit.h"
#include "tests/core/EditFixture.h"
#include "userfiles/UsersTx.h"

namespace rosterix::testing {
namespace {

using sample::putLe16;

const std::string subMenu = banner() + header("Log Level") +
                            "                             " CC7 "[" CC2 "L" CC7 "]  " CC6 "List Log Levels\n"
                            "                             " CC7 "[" CC2 "M" CC7 "]  " CC6 "Modify Log Levels\n"
                            "\n" CC6 "        Select " CC7 "(" CC2 "L" CC7 ", " CC2 "M " CC7 "or " CC2 "ESC " CC7
                            "to cancel): " CC2;

const std::string logLevelMenu = "\n"
                                 "    " CC7 "[" CC2 "1" CC7 "] " CC6 "Friend\n"
                                 "    " CC7 "[" CC2 "2" CC7 "] " CC6 "Normal\n"
                                 "    " CC7 "[" CC2 "3" CC7 "] " CC6 "Suspicious\n"
                                 "    " CC7 "[" CC2 "4" CC7 "] " CC6 "Extensive\n"
                                 "\n        " CC6 "Select " CC7 "(" CC2 "ESC " CC7 "to cancel): " CC2 "\n";

// Sam (10, male, Normal), Ann (10, female, Suspicious), Bob (20, male, Normal).
const std::vector<FixtureUser> threeUsers = {user("Sam", 10, 1, 1), user("Ann", 10, 2, 2), user("Bob", 20, 1, 1)};

class LogLevelEditTest : public EditFixture {
protected:
    void runEdit(const std::string& keys, const std::vector<std::string>& lines = {},
                 const std::vector<bool>& answers = {}) {
        script(keys, lines, answers);
        run([] {
            LogLevelEdit edit;
            edit.run("Log Level");
        });
    }

    std::string withLogLevel(std::string image, const std::vector<int>& records, uint16_t level) {
        for (int r : records) putLe16(image, r * UsersTxRecordSize + UsersTxLogLevelOffset, level);
        return image;
    }
};

TEST_F(LogLevelEditTest, ListingShowsEachLevelByNameAndOthersByNumber) {
    base({user("Sam", 10, 1, 0), user("Maximilian Alexander Montgomery-Smythe X", 10, 1, 3),
          user("100% Pure", 10, 1, 2), user("Odd", 10, 1, 7)});
    runEdit("L\r\x1B");
    EXPECT_EQ(host.output,
              subMenu + CC2 "L\n\n"
              CC3 "    1 " CC7 BAR " " CC6 "Sam                                  " CC7 BAR " " CC2 "Friend\n"
              CC3 "    2 " CC7 BAR " " CC6 "Maximilian Alexander Montgomery-Smyt " CC7 BAR " " CC2 "Extensive\n"
              CC3 "    3 " CC7 BAR " " CC6 "100% Pure                            " CC7 BAR " " CC2 "Suspicious\n"
              CC3 "    4 " CC7 BAR " " CC6 "Odd                                  " CC7 BAR " " CC2 "7\n" +
                  pause + subMenu);
}

TEST_F(LogLevelEditTest, ListingShowsControlBytesInANameAsQuestionMarks) {
    base({user("Bo\bb\r\nX\x1b[2J\x02\x11\x7F", 10, 1, 0)});
    runEdit("L\r\x1B");
    EXPECT_EQ(host.output,
              subMenu + CC2 "L\n\n"
              CC3 "    1 " CC7 BAR " " CC6 "Bo?b??X?[2J???                       " CC7 BAR " " CC2 "Friend\n" +
                  pause + subMenu);
}

TEST_F(LogLevelEditTest, ListingStoppedAtTheMorePromptReturnsWithoutPause) {
    base(threeUsers);
    host.moreAnswer(false);
    runEdit("L\x1B");
    EXPECT_EQ(host.output, subMenu + CC2 "L\n\n"
                           CC3 "    1 " CC7 BAR " " CC6 "Sam                                  " CC7 BAR " " CC2
                           "Normal\n" + subMenu);
}

TEST_F(LogLevelEditTest, ModifyRewritesOnlyTheLogLevelOfMatchingRecords) {
    base(threeUsers);
    const std::string before = usersBbs();
    const std::string beforeTx = usersTx();
    runEdit("MA3\r\x1B", {"10"}, {true});
    EXPECT_EQ(host.output,
              subMenu + CC2 "M\n\n" + header("Log Level", "Modify") + levelPrompt + "\n" + sexPrompt + CC2 "A\n" +
                  logLevelMenu +
                  "\n\n" CC6 "Security level " CC7 ".....: " CC2 "10\n"
                  CC6 "Sex " CC7 "................: " CC2 "ALL"
                  "\n" CC6 "New log level " CC7 "......: " CC2 "Suspicious\n\n\n" +
                  confirmPrompt + "\n" CC6 "Scanning userlist:  " CC7 + progress(2, {0, 50, 100}) + "\n\n" + pause +
                  subMenu);
    EXPECT_TRUE(sameBytes(usersTx(), withLogLevel(beforeTx, {0}, 2)));   // Ann had Suspicious already
    EXPECT_EQ(dosHooks().writes, 1);
    EXPECT_TRUE(sameBytes(usersBbs(), before));
}

TEST_F(LogLevelEditTest, EveryAbortAtTheLogLevelMenuOrConfirmationWritesNothing) {
    const struct {
        const char* why;
        std::string keys;
        std::vector<bool> answers;
        std::string tail;
    } cases[] = {
        {"Q at the log level menu", "MAq\x1B", {}, logLevelMenu},
        {"Enter at the log level menu", "MA\r\x1B", {}, logLevelMenu},
        {"Esc at the log level menu", "MA\x1B\x1B", {}, logLevelMenu},
        {"No at the confirmation", "MA1\x1B", {false}, confirmPrompt + "\n"},
    };
    for (const auto& c : cases) {
        base(threeUsers);
        const std::string beforeTx = usersTx();
        host.output.clear();
        resetDosHooks();
        runEdit(c.keys, {"0"}, c.answers);
        EXPECT_TRUE(host.output.ends_with(c.tail + subMenu)) << c.why;
        EXPECT_EQ(dosHooks().opens, 0) << c.why;
        EXPECT_TRUE(sameBytes(usersTx(), beforeTx)) << c.why;
    }
}

TEST_F(LogLevelEditTest, SelectedUserBeyondTheEndOfUsersTxIsReportedNotAdded) {
    std::vector<FixtureUser> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(user("User " + std::to_string(i), i == 9 ? 77 : 10, 1, 1));
    base(ten);
    const std::string eight = usersTx().substr(0, 8 * UsersTxRecordSize);
    ASSERT_TRUE(sample::writeFile(usersTxPath(), eight));
    runEdit("MA4\r\x1B", {"77"}, {true});
    EXPECT_NE(host.output.find(progress(1, {0}) + "\n\n" CC1 "Could not write UsersTx.Bbs! Selected records not written: 1\n" CC1
                               "UsersTx.Bbs holds no record for 1 of the selected users!\n\n" + pause),
              std::string::npos);
    EXPECT_TRUE(sameBytes(usersTx(), eight));
}

TEST_F(LogLevelEditTest, AllUsersAreUpdatedWithoutReadingUsersBbs) {
    base(threeUsers);
    const std::string beforeTx = usersTx();
    ASSERT_EQ(unlink(usersBbsPath().c_str()), 0);
    runEdit("MA1\r\x1B", {"0"}, {true});
    EXPECT_NE(host.output.find(confirmPrompt + "\n" + progress(3, {0, 33, 66, 100})), std::string::npos);
    EXPECT_TRUE(sameBytes(usersTx(), withLogLevel(beforeTx, {0, 1, 2}, 0)));
}

TEST_F(LogLevelEditTest, SettingTheLevelUsersAlreadyHaveWritesNothing) {
    base(threeUsers);
    const std::string beforeTx = usersTx();
    runEdit("MM2\r\x1B", {"0"}, {true});   // the two male users are Normal already
    EXPECT_NE(host.output.find(progress(2, {0, 50, 100}) + "\n\n" + pause), std::string::npos);
    EXPECT_EQ(dosHooks().writes, 0);
    EXPECT_TRUE(sameBytes(usersTx(), beforeTx));
}

}  // namespace
}  // namespace rosterix::testing
