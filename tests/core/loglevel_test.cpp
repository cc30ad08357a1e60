// The log level edit: sub-menu, listing by name, the log level menu and the
// bytes it changes in "UsersTx.Bbs".
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/core/EditFixture.h"
#include "userfiles/UsersTx.h"

namespace rosterix::testing {
namespace {

// Sam (10, male, Normal), Ann (10, female, Suspicious), Bob (20, male, Normal).
const std::vector<FixtureUser> threeUsers = {user("Sam", 10, 1, 1), user("Ann", 10, 2, 2), user("Bob", 20, 1, 1)};

// Each test gives runEdit a key script, the lines typed at prompts and the yes/no answers, then
// compares the whole screen text. The last \x1B of a script leaves the sub-menu, so a script that
// is one key short or long does not line up with the dialogue.
class LogLevelEditTest : public EditMenuFixture {
protected:
    LogLevelEditTest() : EditMenuFixture(EditLogLevel, "Log Level") {}
};

TEST_F(LogLevelEditTest, ListingShowsEachLevelByNameAndOthersByNumber) {
    // Levels 0 and 3 have names and 7 has none, so 7 is printed as a number. The long name is cut
    // to 36 characters, and "100% Pure" must come out unchanged even though it holds a percent
    // sign.
    base({user("Sam", 10, 1, 0), user("Maximilian Alexander Montgomery-Smythe X", 10, 1, 3),
          user("100% Pure", 10, 1, 2), user("Odd", 10, 1, 7)});
    runEdit("L\r\x1B");
    EXPECT_EQ(host.output,
              logLevelMenu() + chosen('L') + listing(1, "Sam", "Friend") +
                  listing(2, "Maximilian Alexander Montgomery-Smyt", "Extensive") +
                  listing(3, "100% Pure", "Suspicious") + listing(4, "Odd", "7") + pause + logLevelMenu());
}

TEST_F(LogLevelEditTest, ListingShowsControlBytesInANameAsQuestionMarks) {
    base({user("Bo\bb\r\nX\x1b[2J\x02\x11\x7F", 10, 1, 0)});
    runEdit("L\r\x1B");
    EXPECT_EQ(host.output,
              logLevelMenu() + chosen('L') + listing(1, "Bo?b??X?[2J???", "Friend") + pause + logLevelMenu());
}

TEST_F(LogLevelEditTest, ListingStoppedAtTheMorePromptReturnsWithoutPause) {
    base(threeUsers);
    // The refusal comes after the first record, so Ann and Bob are not listed. No pause follows,
    // which is why the script has no \r before the \x1B.
    host.moreAnswer(false);
    runEdit("L\x1B");
    EXPECT_EQ(host.output, logLevelMenu() + chosen('L') + listing(1, "Sam", "Normal") + logLevelMenu());
}

TEST_F(LogLevelEditTest, ModifyRewritesOnlyTheLogLevelOfMatchingRecords) {
    base(threeUsers);
    // M opens the dialogue, "10" is the level filter, A takes all sexes and 3 picks the third
    // choice, stored as 2. The \r answers the pause after the pass.
    runEdit("MA3\r\x1B", {"10"}, {true});
    EXPECT_EQ(host.output,
              logLevelMenu() + chosen('M') + header("Log Level", "Modify") + levelPrompt + "\n" + sexPrompt +
                  CC2 "A\n" + logLevelChoices + logLevelSummary("10", "ALL", "Suspicious") + confirmPrompt + "\n" +
                  scanning + updatePass(2, {0, 50, 100}) + logLevelMenu());
    EXPECT_TRUE(sameBytes(usersTx(), withLogLevel(txBefore, {0}, 2)));   // Ann had Suspicious already
    EXPECT_EQ(dosHooks().writes, 1);
    EXPECT_TRUE(sameBytes(usersBbs(), bbsBefore));
}

TEST_F(LogLevelEditTest, EveryAbortAtTheLogLevelMenuOrConfirmationWritesNothing) {
    const struct {
        const char* why;
        std::string keys;
        std::vector<bool> answers;
        std::string tail;
    } cases[] = {
        {"Q at the log level menu", "MAq\x1B", {}, logLevelChoices},
        {"Enter at the log level menu", "MA\r\x1B", {}, logLevelChoices},
        {"Esc at the log level menu", "MA\x1B\x1B", {}, logLevelChoices},
        {"No at the confirmation", "MA1\x1B", {false}, confirmPrompt + "\n"},
    };
    for (const auto& c : cases) {
        base(threeUsers);
        host.output.clear();
        // Hook counters and screen output carry over from case to case, so both are cleared to
        // make the checks below speak of this run alone.
        resetDosHooks();
        runEdit(c.keys, {"0"}, c.answers);
        EXPECT_TRUE(host.output.ends_with(c.tail + logLevelMenu())) << c.why;
        // No file is opened at all, so the scan for matching users must wait until after the
        // confirmation.
        EXPECT_EQ(dosHooks().opens, 0) << c.why;
        EXPECT_TRUE(sameBytes(usersTx(), txBefore)) << c.why;
    }
}

TEST_F(LogLevelEditTest, SelectedUserBeyondTheEndOfUsersTxIsReportedNotAdded) {
    std::vector<FixtureUser> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(user("User " + std::to_string(i), i == 9 ? 77 : 10, 1, 1));
    base(ten);
    // The only user of level 77 is record 9, and cutting the file to eight records puts that
    // record past its end.
    const std::string eight = usersTx().substr(0, 8 * UsersTxRecordSize);
    ASSERT_TRUE(sample::writeFile(usersTxPath(), eight));
    runEdit("MA4\r\x1B", {"77"}, {true});
    EXPECT_NE(host.output.find(updatePassMissing("UsersTx.Bbs", 1, {0}, 1)), std::string::npos);
    EXPECT_TRUE(sameBytes(usersTx(), eight));
}

TEST_F(LogLevelEditTest, AllUsersAreUpdatedWithoutReadingUsersBbs) {
    base(threeUsers);
    // Level "0" with all sexes selects everyone, so no scan is needed and the pass works without
    // Users.Bbs.
    ASSERT_EQ(unlink(usersBbsPath().c_str()), 0);
    runEdit("MA1\r\x1B", {"0"}, {true});
    // Percentages are rounded down: one of three records gives 33, two give 66.
    EXPECT_NE(host.output.find(confirmPrompt + "\n" + progress(3, {0, 33, 66, 100})), std::string::npos);
    EXPECT_TRUE(sameBytes(usersTx(), withLogLevel(txBefore, {0, 1, 2}, 0)));
}

TEST_F(LogLevelEditTest, SettingTheLevelUsersAlreadyHaveWritesNothing) {
    base(threeUsers);
    runEdit("MM2\r\x1B", {"0"}, {true});   // the two male users are Normal already
    EXPECT_NE(host.output.find(updatePass(2, {0, 50, 100})), std::string::npos);
    // Both matching records are still counted and shown in the progress, but equal values cause no
    // write.
    EXPECT_EQ(dosHooks().writes, 0);
    EXPECT_TRUE(sameBytes(usersTx(), txBefore));
}

}  // namespace
}  // namespace rosterix::testing
