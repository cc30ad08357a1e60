// The security level edit: sub-menu, listing, the modify dialogue and the
// bytes it changes in "Users.Bbs".
#include <string>
#include <vector>

#include "tests/core/EditFixture.h"
#include "userfiles/UsersBbs.h"

namespace rosterix::testing {
namespace {

// Sam (10, male), Ann (20, female), Cid (10, unknown), Dee (10, sex byte 3).
const std::vector<FixtureUser> fourUsers = {
    user("Sam", 10, 1), user("Ann", 20, 2), user("Cid", 10, 0), user("Dee", 10, 3)};

// These tests follow the log level tests, but the level typed first is a filter and the one typed
// second is the new value. The two treat 0 differently: as a filter it means all levels, as a new
// level it ends the dialogue.
class SecurityLevelEditTest : public EditMenuFixture {
protected:
    SecurityLevelEditTest() : EditMenuFixture(EditSecurityLevel, "Security Level") {}
};

TEST_F(SecurityLevelEditTest, ListingShowsEveryUserAndPausesAtTheEnd) {
    // Levels are right-aligned in five columns, which the largest 16-bit value, 65535, fills
    // exactly.
    base({user("Sam", 10, 1), user("Maximilian Alexander Montgomery-Smythe X", 255, 2), user("100% Pure", 65535, 0)});
    runEdit("L\r\x1B");
    EXPECT_EQ(host.output,
              securityMenu() + chosen('L') + listing(1, "Sam", "   10") +
                  listing(2, "Maximilian Alexander Montgomery-Smyt", "  255") + listing(3, "100% Pure", "65535") +
                  pause + securityMenu());
    // The line counter is reset once before the listing and checked after each user, the last one
    // included.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"MoreReset", "MoreCheck -> 1", "MoreCheck -> 1", "MoreCheck -> 1"}));
}

TEST_F(SecurityLevelEditTest, ListingShowsControlBytesInANameAsQuestionMarks) {
    // Each control byte turns into one question mark, so \r\n gives two, and Ann's line after it
    // shows that the listing goes on undisturbed.
    base({user("Bo\bb\r\nX\x1b[2J\x02\x11\x7F", 10, 1), user("Ann", 20, 2)});
    runEdit("L\r\x1B");
    EXPECT_EQ(host.output,
              securityMenu() + chosen('L') + listing(1, "Bo?b??X?[2J???", "   10") + listing(2, "Ann", "   20") +
                  pause + securityMenu());
}

TEST_F(SecurityLevelEditTest, ListingShowsANulInsideANameAsAQuestionMark) {
    // The explicit length of 4 is needed, because building the string from the literal alone would
    // stop at the NUL and drop the final b.
    base({user(std::string("Bo\0b", 4), 10, 1), user("Ann", 20, 2)});
    runEdit("L\r\x1B");
    EXPECT_EQ(host.output,
              securityMenu() + chosen('L') + listing(1, "Bo?b", "   10") + listing(2, "Ann", "   20") + pause +
                  securityMenu());
}

TEST_F(SecurityLevelEditTest, ListingStoppedAtTheMorePromptReturnsWithoutPause) {
    base(fourUsers);
    host.moreAnswer(true);
    // The second answer stops the listing after Ann, so Cid and Dee are not shown and no pause is
    // drawn.
    host.moreAnswer(false);
    runEdit("L\x1B");
    EXPECT_EQ(host.output,
              securityMenu() + chosen('L') + listing(1, "Sam", "   10") + listing(2, "Ann", "   20") + securityMenu());
}

TEST_F(SecurityLevelEditTest, ModifyRewritesOnlyTheLevelOfMatchingRecords) {
    base(fourUsers);
    runEdit("MA\r\x1B", {"10", "20"}, {true});
    EXPECT_EQ(host.output, securityMenu() + chosen('M') + header("Security Level", "Modify") + levelPrompt + "\n" +
                               sexPrompt + CC2 "A\n" + newLevelPrompt + "\n" + securitySummary("10", "ALL", "20") +
                               confirmPrompt + "\n" + scanning + updatePass(3, {0, 33, 66, 100}) +
                               securityMenu());
    // Sex "all" also takes the unknown sex of Cid and the odd sex byte 3 of Dee. Only Ann, at
    // level 20, stays out, which leaves records 0, 2 and 3.
    EXPECT_TRUE(sameBytes(usersBbs(), withSecurityLevel(bbsBefore, {0, 2, 3}, 20)));
    EXPECT_TRUE(sameBytes(usersTx(), txBefore));
}

TEST_F(SecurityLevelEditTest, SummaryNamesTheChosenSex) {
    const struct {
        char key;
        const char* text;
    } sexes[] = {{'M', "Male only"}, {'F', "Female only"}, {'U', "Unknown"}};
    for (const auto& sex : sexes) {
        base(fourUsers);
        host.output.clear();
        // The summary is drawn before the confirmation, so answering no is enough to see it and
        // the script needs no \r for a pause.
        runEdit(std::string("M") + sex.key + "\x1B", {"0", "5"}, {false});
        EXPECT_NE(host.output.find(securitySummary("ALL", sex.text, "5")), std::string::npos) << sex.text;
    }
}

TEST_F(SecurityLevelEditTest, SettingTheLevelUsersAlreadyHaveWritesNothing) {
    base(fourUsers);
    // Only Sam is both male and at level 10, and his new level equals the old one, so one record
    // is matched and none is written.
    runEdit("MM\r\x1B", {"10", "10"}, {true});
    EXPECT_NE(host.output.find(updatePass(1, {0, 100})), std::string::npos);
    EXPECT_EQ(dosHooks().writes, 0);
    EXPECT_TRUE(sameBytes(usersBbs(), bbsBefore));
}

TEST_F(SecurityLevelEditTest, AllLevelsAndAllSexesTakeEveryRecordWithoutAScan) {
    base(fourUsers);
    runEdit("MA\r\x1B", {"0", "7"}, {true});
    EXPECT_EQ(host.output.find("Scanning"), std::string::npos);
    // With every record selected, the progress follows the confirmation directly, in steps of 25
    // for four users.
    EXPECT_NE(host.output.find(confirmPrompt + "\n" + progress(4, {0, 25, 50, 75, 100})), std::string::npos);
    EXPECT_EQ(dosHooks().opens, 1);   // only the update pass opened Users.Bbs
    EXPECT_TRUE(sameBytes(usersBbs(), withSecurityLevel(bbsBefore, {0, 1, 2, 3}, 7)));
}

// Each script holds just the keys and lines needed to reach its prompt, so a dialogue that went on
// past the abort would ask for input that is not there.
TEST_F(SecurityLevelEditTest, EveryAbortReturnsToTheSubMenuWithNothingWritten) {
    const struct {
        const char* why;
        std::string keys;
        std::vector<std::string> lines;
        std::vector<bool> answers;
        std::string tail;   // the dialogue from the last prompt on
    } cases[] = {
        {"Enter at the level prompt", "M\x1B", {""}, {}, levelPrompt + "\n"},
        {"Enter at the sex prompt", "M\r\x1B", {"10"}, {}, sexPrompt + "\n"},
        {"Esc at the sex prompt", "M\x1B\x1B", {"10"}, {}, sexPrompt + "\n"},
        {"Enter at the new-level prompt", "MA\x1B", {"10", ""}, {}, newLevelPrompt + "\n"},
        {"0 at the new-level prompt", "MA\x1B", {"10", "0"}, {}, newLevelPrompt + "\n"},
        {"No at the confirmation", "MA\x1B", {"10", "20"}, {false}, confirmPrompt + "\n"},
    };
    for (const auto& c : cases) {
        base(fourUsers);
        host.output.clear();
        resetDosHooks();
        runEdit(c.keys, c.lines, c.answers);
        EXPECT_TRUE(host.output.ends_with(c.tail + securityMenu())) << c.why;
        // Even after a level and a sex have been chosen, no file is opened until the confirmation
        // is given.
        EXPECT_EQ(dosHooks().opens, 0) << c.why;
        EXPECT_TRUE(sameBytes(usersBbs(), bbsBefore)) << c.why;
    }
}

TEST_F(SecurityLevelEditTest, NewLevelAbove65535IsAskedAgainInsteadOfWrapping) {
    base(fourUsers);
    // Kept in 16 bits, 70000 would become 4464 (70000 - 65536). The alert comes instead and the
    // same prompt takes the next line, "20", while the filters already entered stay in force.
    runEdit("MM\r\x1B", {"10", "70000", "20"}, {true});
    EXPECT_NE(host.output.find(newLevelPrompt + "\n" + levelAlert + newLevelPrompt + "\n" +
                               securitySummary("10", "Male only", "20")),
              std::string::npos);
    EXPECT_TRUE(sameBytes(usersBbs(), withSecurityLevel(bbsBefore, {0}, 20)));
}

}  // namespace
}  // namespace rosterix::testing
