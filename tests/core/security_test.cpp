// The security level edit: sub-menu, listing, the modify dialogue and the
// bytes it changes in "Users.Bbs".
#include <string>
#include <vector>

#include "core/SecurityLevelEdit.h"
#include "tests/core/EditFixture.h"
#include "userfiles/UsersBbs.h"

namespace rosterix::testing {
namespace {

using sample::putLe16;

const std::string subMenu = banner() + header("Security Level") +
                            "                               " CC7 "[" CC2 "L" CC7 "]  " CC6 "List Levels\n"
                            "                               " CC7 "[" CC2 "M" CC7 "]  " CC6 "Modify Levels\n"
                            "\n" CC6 "        Select " CC7 "(" CC2 "L" CC7 ", " CC2 "M " CC7 "or " CC2 "ESC " CC7
                            "to cancel): " CC2;

const std::string newLevelPrompt = CC7 "New security level " CC6 "[ENTER to abort]: ";

std::string summary(const std::string& level, const std::string& sex, const std::string& newLevel) {
    return "\n\n" CC6 "Old security level " CC7 ".: " CC2 + level + "\n" CC6 "Sex " CC7 "................: " CC2 + sex +
           "\n" CC6 "New security level " CC7 ".: " CC2 + newLevel + "\n\n\n";
}

// Sam (10, male), Ann (20, female), Cid (10, unknown), Dee (10, sex byte 3).
const std::vector<FixtureUser> fourUsers = {
    user("Sam", 10, 1), user("Ann", 20, 2), user("Cid", 10, 0), user("Dee", 10, 3)};

class SecurityLevelEditTest : public EditFixture {
protected:
    void runEdit(const std::string& keys, const std::vector<std::string>& lines = {},
                 const std::vector<bool>& answers = {}) {
        script(keys, lines, answers);
        run([] {
            SecurityLevelEdit edit;
            edit.run("Security Level");
        });
    }

    // The Users.Bbs image with these records at this level.
    std::string withLevel(std::string image, const std::vector<int>& records, uint16_t level) {
        for (int r : records) putLe16(image, r * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, level);
        return image;
    }
};

TEST_F(SecurityLevelEditTest, ListingShowsEveryUserAndPausesAtTheEnd) {
    base({user("Sam", 10, 1), user("Maximilian Alexander Montgomery-Smythe X", 255, 2), user("100% Pure", 65535, 0)});
    runEdit("L\r\x1B");
    EXPECT_EQ(host.output,
              subMenu + CC2 "L\n\n"
              CC3 "    1 " CC7 BAR " " CC6 "Sam                                  " CC7 BAR " " CC2 "   10\n"
              CC3 "    2 " CC7 BAR " " CC6 "Maximilian Alexander Montgomery-Smyt " CC7 BAR " " CC2 "  255\n"
              CC3 "    3 " CC7 BAR " " CC6 "100% Pure                            " CC7 BAR " " CC2 "65535\n" +
                  pause + subMenu);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"MoreReset", "MoreCheck -> 1", "MoreCheck -> 1", "MoreCheck -> 1"}));
}

TEST_F(SecurityLevelEditTest, ListingShowsControlBytesInANameAsQuestionMarks) {
    base({user("Bo\bb\r\nX\x1b[2J\x02\x11\x7F", 10, 1), user("Ann", 20, 2)});
    runEdit("L\r\x1B");
    EXPECT_EQ(host.output,
              subMenu + CC2 "L\n\n"
              CC3 "    1 " CC7 BAR " " CC6 "Bo?b??X?[2J???                       " CC7 BAR " " CC2 "   10\n"
              CC3 "    2 " CC7 BAR " " CC6 "Ann                                  " CC7 BAR " " CC2 "   20\n" +
                  pause + subMenu);
}

TEST_F(SecurityLevelEditTest, ListingStoppedAtTheMorePromptReturnsWithoutPause) {
    base(fourUsers);
    host.moreAnswer(true);
    host.moreAnswer(false);
    runEdit("L\x1B");
    EXPECT_EQ(host.output,
              subMenu + CC2 "L\n\n"
              CC3 "    1 " CC7 BAR " " CC6 "Sam                                  " CC7 BAR " " CC2 "   10\n"
              CC3 "    2 " CC7 BAR " " CC6 "Ann                                  " CC7 BAR " " CC2 "   20\n" +
                  subMenu);
}

TEST_F(SecurityLevelEditTest, ModifyRewritesOnlyTheLevelOfMatchingRecords) {
    base(fourUsers);
    const std::string before = usersBbs();
    const std::string beforeTx = usersTx();
    runEdit("MA\r\x1B", {"10", "20"}, {true});
    EXPECT_EQ(host.output, subMenu + CC2 "M\n\n" + header("Security Level", "Modify") + levelPrompt + "\n" +
                               sexPrompt + CC2 "A\n" + newLevelPrompt + "\n" + summary("10", "ALL", "20") +
                               confirmPrompt + "\n" CC6 "Scanning userlist:  " CC7 +
                               progress(3, {0, 33, 66, 100}) + "\n\n" + pause + subMenu);
    EXPECT_TRUE(sameBytes(usersBbs(), withLevel(before, {0, 2, 3}, 20)));
    EXPECT_TRUE(sameBytes(usersTx(), beforeTx));
}

TEST_F(SecurityLevelEditTest, SummaryNamesTheChosenSex) {
    const struct {
        char key;
        const char* text;
    } sexes[] = {{'M', "Male only"}, {'F', "Female only"}, {'U', "Unknown"}};
    for (const auto& sex : sexes) {
        base(fourUsers);
        host.output.clear();
        runEdit(std::string("M") + sex.key + "\x1B", {"0", "5"}, {false});
        EXPECT_NE(host.output.find(summary("ALL", sex.text, "5")), std::string::npos) << sex.text;
    }
}

TEST_F(SecurityLevelEditTest, SettingTheLevelUsersAlreadyHaveWritesNothing) {
    base(fourUsers);
    const std::string before = usersBbs();
    runEdit("MM\r\x1B", {"10", "10"}, {true});
    EXPECT_NE(host.output.find(progress(1, {0, 100}) + "\n\n" + pause), std::string::npos);
    EXPECT_EQ(dosHooks().writes, 0);
    EXPECT_TRUE(sameBytes(usersBbs(), before));
}

TEST_F(SecurityLevelEditTest, AllLevelsAndAllSexesTakeEveryRecordWithoutAScan) {
    base(fourUsers);
    const std::string before = usersBbs();
    runEdit("MA\r\x1B", {"0", "7"}, {true});
    EXPECT_EQ(host.output.find("Scanning"), std::string::npos);
    EXPECT_NE(host.output.find(confirmPrompt + "\n" + progress(4, {0, 25, 50, 75, 100})), std::string::npos);
    EXPECT_EQ(dosHooks().opens, 1);   // only the update pass opened Users.Bbs
    EXPECT_TRUE(sameBytes(usersBbs(), withLevel(before, {0, 1, 2, 3}, 7)));
}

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
        const std::string before = usersBbs();
        host.output.clear();
        resetDosHooks();
        runEdit(c.keys, c.lines, c.answers);
        EXPECT_TRUE(host.output.ends_with(c.tail + subMenu)) << c.why;
        EXPECT_EQ(dosHooks().opens, 0) << c.why;
        EXPECT_TRUE(sameBytes(usersBbs(), before)) << c.why;
    }
}

TEST_F(SecurityLevelEditTest, NewLevelAbove65535IsAskedAgainInsteadOfWrapping) {
    base(fourUsers);
    const std::string before = usersBbs();
    runEdit("MM\r\x1B", {"10", "70000", "20"}, {true});
    EXPECT_NE(host.output.find(newLevelPrompt + "\n" CC1 "The highest level is 65535!\n" + newLevelPrompt + "\n" +
                               summary("10", "Male only", "20")),
              std::string::npos);
    EXPECT_TRUE(sameBytes(usersBbs(), withLevel(before, {0}, 20)));
}

}  // namespace
}  // namespace rosterix::testing
