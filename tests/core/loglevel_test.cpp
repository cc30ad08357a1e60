// The log level edit: the log level menu and the bytes it changes in
// "UsersTx.Bbs". Its listing and aborts are in edit_menus_test.cpp.
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/core/EditFixture.h"
#include "userfiles/UsersTx.h"

namespace rosterix::testing {
namespace {

// Sam (10, male, Normal), Ann (10, female, Suspicious), Bob (20, male, Normal).
const std::vector<FixtureUser> threeUsers = {user("Sam", 10, 1, 1), user("Ann", 10, 2, 2), user("Bob", 20, 1, 1)};

// Each case writes its users with base(), scripts a whole dialogue through runEdit(), then checks
// the screen output or the bytes of the files.
class LogLevelEditTest : public EditMenuFixture {
protected:
    LogLevelEditTest() : EditMenuFixture(EditLogLevel, "Log Level") {}
};

TEST_F(LogLevelEditTest, ModifyRewritesOnlyTheLogLevelOfMatchingRecords) {
    base(threeUsers);
    // Key 3 picks level 2, Suspicious: the menu keys count from 1, the stored levels from 0.
    // Security level 10 with sex A matches Sam and Ann but not Bob, so the pass covers two records
    // and steps 0, 50, 100.
    runEdit("MA3\r\x1B", {"10"}, {true});
    EXPECT_EQ(host.output,
              logLevelMenu() + chosen('M') + header("Log Level", "Modify") + levelPrompt + "\n" + sexPrompt +
                  CC2 "A\n" + logLevelChoices + logLevelSummary("10", "ALL", "Suspicious") + confirmPrompt + "\n" +
                  scanning + updatePass(2, {0, 50, 100}) + logLevelMenu());
    EXPECT_TRUE(sameBytes(usersTx(), withLogLevel(txBefore, {0}, 2)));   // Ann had Suspicious already
    // Ann matches and counts towards the percentage, but her record needs no write.
    EXPECT_EQ(dosHooks().writes, 1);
    EXPECT_TRUE(sameBytes(usersBbs(), bbsBefore));
}

TEST_F(LogLevelEditTest, SelectedUserBeyondTheEndOfUsersTxIsReportedNotAdded) {
    std::vector<FixtureUser> ten;
    // Only the last user, record index 9, has level 77, so the selection is that one alone.
    for (int i = 0; i < 10; ++i) ten.push_back(user("User " + std::to_string(i), i == 9 ? 77 : 10, 1, 1));
    base(ten);
    // Eight records end at index 7, which leaves the selected user without one; the file must keep
    // this length.
    const std::string eight = usersTx().substr(0, 8 * UsersTxRecordSize);
    ASSERT_TRUE(sample::writeFile(usersTxPath(), eight));
    runEdit("MA4\r\x1B", {"77"}, {true});
    EXPECT_NE(host.output.find(updatePassMissing("UsersTx.Bbs", 1, {0}, 1)), std::string::npos);
    EXPECT_TRUE(sameBytes(usersTx(), eight));
}

TEST_F(LogLevelEditTest, AllUsersAreUpdatedWithoutReadingUsersBbs) {
    base(threeUsers);
    // With Users.Bbs gone, a pass that had to look up levels or sexes there could not select
    // anybody.
    ASSERT_EQ(unlink(usersBbsPath().c_str()), 0);
    runEdit("MA1\r\x1B", {"0"}, {true});
    // Level 0 with sex A takes all three users, and the progress follows the confirmation
    // directly, with no scanning text between.
    EXPECT_NE(host.output.find(confirmPrompt + "\n" + progress(3, {0, 33, 66, 100})), std::string::npos);
    EXPECT_TRUE(sameBytes(usersTx(), withLogLevel(txBefore, {0, 1, 2}, 0)));
}

}  // namespace
}  // namespace rosterix::testing
