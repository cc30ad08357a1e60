// The security level edit: the modify dialogue and the bytes it changes in
// "Users.Bbs". Its listing and aborts are in edit_menus_test.cpp.
#include <string>
#include <vector>

#include "tests/core/EditFixture.h"
#include "userfiles/UsersBbs.h"

namespace rosterix::testing {
namespace {

// Sam (10, male), Ann (20, female), Cid (10, unknown), Dee (10, sex byte 3).
const std::vector<FixtureUser> fourUsers = {
    user("Sam", 10, 1), user("Ann", 20, 2), user("Cid", 10, 0), user("Dee", 10, 3)};

class SecurityLevelEditTest : public EditMenuFixture {
protected:
    // The edit and its title go to the fixture once, so runEdit in the tests below drives this
    // edit.
    SecurityLevelEditTest() : EditMenuFixture(EditSecurityLevel, "Security Level") {}
};

// Sam, Cid and Dee are at level 10, so three records change and the progress runs 0, 33, 66, 100.
// Dee counts although her sex byte is 3: with all sexes chosen the byte is not looked at.
TEST_F(SecurityLevelEditTest, ModifyRewritesOnlyTheLevelOfMatchingRecords) {
    base(fourUsers);
    runEdit("MA\r\x1B", {"10", "20"}, {true});
    EXPECT_EQ(host.output, securityMenu() + chosen('M') + header("Security Level", "Modify") + levelPrompt + "\n" +
                               sexPrompt + CC2 "A\n" + newLevelPrompt + "\n" + securitySummary("10", "ALL", "20") +
                               confirmPrompt + "\n" + scanning + updatePass(3, {0, 33, 66, 100}) +
                               securityMenu());
    EXPECT_TRUE(sameBytes(usersBbs(), withSecurityLevel(bbsBefore, {0, 2, 3}, 20)));
    // The level is kept in Users.Bbs alone, so the other file must not change by a byte.
    EXPECT_TRUE(sameBytes(usersTx(), txBefore));
}

TEST_F(SecurityLevelEditTest, SummaryNamesTheChosenSex) {
    const struct {
        char key;
        const char* text;
    } sexes[] = {{'M', "Male only"}, {'F', "Female only"}, {'U', "Unknown"}};
    for (const auto& sex : sexes) {
        base(fourUsers);
        // The output adds up over the runs; without clearing it, a summary from an earlier sex
        // could satisfy the search.
        host.output.clear();
        // Level 0 stands for all levels in the summary, and the confirmation is refused.
        runEdit(std::string("M") + sex.key + "\x1B", {"0", "5"}, {false});
        EXPECT_NE(host.output.find(securitySummary("ALL", sex.text, "5")), std::string::npos) << sex.text;
    }
}

TEST_F(SecurityLevelEditTest, AllLevelsAndAllSexesTakeEveryRecordWithoutAScan) {
    base(fourUsers);
    runEdit("MA\r\x1B", {"0", "7"}, {true});
    EXPECT_EQ(host.output.find("Scanning"), std::string::npos);
    EXPECT_NE(host.output.find(confirmPrompt + "\n" + progress(4, {0, 25, 50, 75, 100})), std::string::npos);
    EXPECT_EQ(dosHooks().opens, 1);   // only the update pass opened Users.Bbs
    EXPECT_TRUE(sameBytes(usersBbs(), withSecurityLevel(bbsBefore, {0, 1, 2, 3}, 7)));
}

// In 16 bits 70000 would wrap to 4464. The alert must come instead, and the 20 typed next is the
// level written, to Sam only: Cid and Dee share his level but are not male.
TEST_F(SecurityLevelEditTest, NewLevelAbove65535IsAskedAgainInsteadOfWrapping) {
    base(fourUsers);
    runEdit("MM\r\x1B", {"10", "70000", "20"}, {true});
    EXPECT_NE(host.output.find(newLevelPrompt + "\n" + levelAlert + newLevelPrompt + "\n" +
                               securitySummary("10", "Male only", "20")),
              std::string::npos);
    EXPECT_TRUE(sameBytes(usersBbs(), withSecurityLevel(bbsBefore, {0}, 20)));
}

}  // namespace
}  // namespace rosterix::testing
