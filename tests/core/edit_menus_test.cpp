// What the sub-menus of the five edits have in common, each case on every
// edit that has it: the listing, its names with bytes that a terminal must
// not see, a listing stopped at the more prompt, the level dialogues' aborts
// and a pass that finds nothing to change.
#include <string>
#include <vector>

#include "core/menu/EditMenu.h"
#include "tests/core/EditFixture.h"
#include "tests/core/EditUsers.h"

namespace rosterix::testing {
namespace {

// The sub-menu of an edit as it is drawn.
std::string menuOf(EditId edit) {
    switch (edit) {
        case EditSecurityLevel: return securityMenu();
        case EditLogLevel: return logLevelMenu();
        default: return flagsMenu(Edits[edit].title);
    }
}

// A listing asked for at the sub-menu: L, then the keys that close its pause
// (when it gets there) and leave the sub-menu.
struct Listing {
    const char* why;
    EditId edit;
    std::vector<FixtureUser> users;
    std::string keys;
    std::string lines;  // the listing's lines
    bool pauses = true;          // the listing ran to its end
    std::vector<bool> more = {};  // the answers at the more prompt
};

// Sam (10, male, Normal), Ann (10, female, Suspicious), Bob (20, male, Normal).
const std::vector<FixtureUser> ThreeUsers = {user("Sam", 10, 1, 1), user("Ann", 10, 2, 2), user("Bob", 20, 1, 1)};
// Sam (10, male), Ann (20, female), Cid (10, unknown), Dee (10, sex byte 3).
const std::vector<FixtureUser> FourUsers = {user("Sam", 10, 1), user("Ann", 20, 2), user("Cid", 10, 0),
                                            user("Dee", 10, 3)};


// A name of 40 characters, cut to the listing's 36.
const std::vector<FixtureUser> ListedUsers = {
    {"Bartholomew Maximilian Featherstonehaugh", 10, 1, "A", 1, "", ""},
    {"Max 100% Effort", 20, 2, "BD6", 1, "", ""},
    {"Ann", 10, 0, "", 1, "", ""},
};

class EditMenusTest : public EditFixture {
protected:
    // Runs each listing on a base of its own; gives the MoreCheck calls it
    // made, for the cases to check.
    void checkListings(const std::vector<Listing>& cases, bool checkCalls) {
        for (const Listing& c : cases) {
            base(c.users);
            host.output.clear();
            host.calls.clear();
            script(c.keys, {}, {});
            for (bool goOn : c.more) host.moreAnswer(goOn);
            const char* title = Edits[c.edit].title;
            run([&] { runEditMenu(Edits[c.edit], title); });
            const std::string menu = menuOf(c.edit);
            EXPECT_EQ(host.takeOutput(), menu + chosen('L') + c.lines + (c.pauses ? pause : "") + menu) << c.why;
            if (checkCalls) {
                std::vector<std::string> calls = {"MoreReset"};
                calls.insert(calls.end(), c.users.size(), "MoreCheck -> 1");
                EXPECT_EQ(host.calls, calls) << c.why;
            }
            EXPECT_TRUE(sameBytes(usersBbs(), bbsBefore)) << c.why;
            EXPECT_TRUE(sameBytes(usersTx(), txBefore)) << c.why;
        }
    }
};

// The field of a flag edit of every user, listed.
std::string flagLines(EditId edit, const std::vector<FixtureUser>& users) {
    std::string lines;
    for (size_t r = 0; r < users.size(); ++r) {
        const FixtureUser& u = users[r];
        const std::string& flags = edit == EditAccessFlags ? u.accessFlags
                                   : edit == EditExpiryOn  ? u.expiryFlagsOn
                                                           : u.expiryFlagsOff;
        lines += listing(static_cast<int>(r + 1), u.name, flagText(flags));
    }
    return lines;
}

TEST_F(EditMenusTest, ListingShowsEveryRecordsFieldAndPausesOnceAtItsEnd) {
    checkListings(
        {
            {"access flags: a long name cut to 36 columns", EditAccessFlags, ListedUsers, "L\r\r",
             listing(1, "Bartholomew Maximilian Featherstoneh", flagText("A")) +
                 listing(2, "Max 100% Effort", flagText("BD6")) + listing(3, "Ann", flagText(""))},
            {"access flags in letter order", EditAccessFlags, AccessUsers, "L\r\r",
             listing(1, "Sam Sysop", flagText(AccessUsers[0].accessFlags)) + listing(2, "Ann Baker", flagText("A")) +
                 listing(3, "Carla Dubois", flagText("")) + listing(4, "Derek Eriksen", flagText("BD")) +
                 listing(5, "Elena Fischer", flagText("")) + listing(6, "Frank Garcia", flagText("Z6"))},
            {"expiration flags ON: their own field", EditExpiryOn, ExpiryUsers, "L\r\r",
             flagLines(EditExpiryOn, ExpiryUsers)},
            {"expiration flags OFF: their own field", EditExpiryOff, ExpiryUsers, "L\r\r",
             flagLines(EditExpiryOff, ExpiryUsers)},
            {"security levels right-aligned in five columns", EditSecurityLevel,
             {user("Sam", 10, 1), user("Maximilian Alexander Montgomery-Smythe X", 255, 2),
              user("100% Pure", 65535, 0)},
             "L\r\x1B",
             listing(1, "Sam", "   10") + listing(2, "Maximilian Alexander Montgomery-Smyt", "  255") +
                 listing(3, "100% Pure", "65535")},
            {"each log level by name, others by number", EditLogLevel,
             {user("Sam", 10, 1, 0), user("Maximilian Alexander Montgomery-Smythe X", 10, 1, 3),
              user("100% Pure", 10, 1, 2), user("Odd", 10, 1, 7)},
             "L\r\x1B",
             listing(1, "Sam", "Friend") + listing(2, "Maximilian Alexander Montgomery-Smyt", "Extensive") +
                 listing(3, "100% Pure", "Suspicious") + listing(4, "Odd", "7")},
        },
        true);
}

TEST_F(EditMenusTest, ListingShowsControlBytesAndNulsInANameAsQuestionMarks) {
    const std::string controls = "Bo\bb\r\nX\x1b[2J\x02\x11\x7F";
    // The name in Users.Bbs is length-prefixed, so a NUL is one of its bytes;
    // UsersTx.Bbs ends its copy of the name at the NUL.
    const std::vector<FixtureUser> nuls = {{std::string("Bo\0b Smith\0", 11), 10, 1, "A", 1, "B", ""},
                                           {std::string("\0Ann", 4), 10, 1, "", 1, "", ""}};
    checkListings(
        {
            {"control bytes: access flags", EditAccessFlags, {{controls, 10, 1, "A", 1, "", ""}}, "L\r\r",
             listing(1, "Bo?b??X?[2J???", flagText("A"))},
            {"control bytes: log level", EditLogLevel, {user(controls, 10, 1, 0)}, "L\r\x1B",
             listing(1, "Bo?b??X?[2J???", "Friend")},
            {"control bytes: security level", EditSecurityLevel, {user(controls, 10, 1), user("Ann", 20, 2)},
             "L\r\x1B", listing(1, "Bo?b??X?[2J???", "   10") + listing(2, "Ann", "   20")},
            {"a NUL in Users.Bbs: access flags", EditAccessFlags, nuls, "L\r\r",
             listing(1, "Bo?b Smith?", flagText("A")) + listing(2, "?Ann", flagText(""))},
            {"a NUL in UsersTx.Bbs: expiration flags ON", EditExpiryOn, nuls, "L\r\r",
             listing(1, "Bo", flagText("B")) + listing(2, "", flagText(""))},
            {"a NUL in Users.Bbs: security level", EditSecurityLevel,
             {user(std::string("Bo\0b", 4), 10, 1), user("Ann", 20, 2)}, "L\r\x1B",
             listing(1, "Bo?b", "   10") + listing(2, "Ann", "   20")},
        },
        false);
}

TEST_F(EditMenusTest, ListingStoppedAtTheMorePromptReturnsWithoutPause) {
    checkListings(
        {
            {"access flags, stopped at the second", EditAccessFlags, ListedUsers, "L\r",
             listing(1, "Bartholomew Maximilian Featherstoneh", flagText("A")) +
                 listing(2, "Max 100% Effort", flagText("BD6")),
             false, {true, false}},
            {"log level, stopped at the first", EditLogLevel, ThreeUsers, "L\x1B",
             listing(1, "Sam", "Normal"), false, {false}},
            {"security level, stopped at the second", EditSecurityLevel, FourUsers, "L\x1B",
             listing(1, "Sam", "   10") + listing(2, "Ann", "   20"), false, {true, false}},
        },
        false);
}

// A dialogue of the level edits given up at one of its prompts: the screen
// ends with that prompt and the sub-menu, nothing is opened or written.
TEST_F(EditMenusTest, EveryAbortOfALevelEditReturnsToTheSubMenuWithNothingWritten) {
    const struct {
        const char* why;
        EditId edit;
        std::string keys;
        std::vector<std::string> lines;
        std::vector<bool> answers;
        std::string tail;  // the dialogue from the last prompt on
    } cases[] = {
        {"security: Enter at the level prompt", EditSecurityLevel, "M\x1B", {""}, {}, levelPrompt + "\n"},
        {"security: Enter at the sex prompt", EditSecurityLevel, "M\r\x1B", {"10"}, {}, sexPrompt + "\n"},
        {"security: Esc at the sex prompt", EditSecurityLevel, "M\x1B\x1B", {"10"}, {}, sexPrompt + "\n"},
        {"security: Enter at the new-level prompt", EditSecurityLevel, "MA\x1B", {"10", ""}, {}, newLevelPrompt + "\n"},
        {"security: 0 at the new-level prompt", EditSecurityLevel, "MA\x1B", {"10", "0"}, {}, newLevelPrompt + "\n"},
        {"security: No at the confirmation", EditSecurityLevel, "MA\x1B", {"10", "20"}, {false}, confirmPrompt + "\n"},
        {"log: Q at the log level menu", EditLogLevel, "MAq\x1B", {"0"}, {}, logLevelChoices},
        {"log: Enter at the log level menu", EditLogLevel, "MA\r\x1B", {"0"}, {}, logLevelChoices},
        {"log: Esc at the log level menu", EditLogLevel, "MA\x1B\x1B", {"0"}, {}, logLevelChoices},
        {"log: No at the confirmation", EditLogLevel, "MA1\x1B", {"0"}, {false}, confirmPrompt + "\n"},
    };
    for (const auto& c : cases) {
        base(c.edit == EditLogLevel ? ThreeUsers : FourUsers);
        host.output.clear();
        resetDosHooks();
        script(c.keys, c.lines, c.answers);
        run([&] { runEditMenu(Edits[c.edit], Edits[c.edit].title); });
        EXPECT_TRUE(host.output.ends_with(c.tail + menuOf(c.edit))) << c.why;
        EXPECT_EQ(dosHooks().opens, 0) << c.why;
        EXPECT_TRUE(sameBytes(usersBbs(), bbsBefore)) << c.why;
        EXPECT_TRUE(sameBytes(usersTx(), txBefore)) << c.why;
    }
}

TEST_F(EditMenusTest, SettingTheLevelUsersAlreadyHaveWritesNothing) {
    const struct {
        const char* why;
        EditId edit;
        std::string keys;
        std::vector<std::string> lines;
        std::string pass;
    } cases[] = {
        {"security: the one male user of level 10 has 10", EditSecurityLevel, "MM\r\x1B", {"10", "10"},
         updatePass(1, {0, 100})},
        {"log: the two male users are Normal already", EditLogLevel, "MM2\r\x1B", {"0"}, updatePass(2, {0, 50, 100})},
    };
    for (const auto& c : cases) {
        base(c.edit == EditLogLevel ? ThreeUsers : FourUsers);
        host.output.clear();
        resetDosHooks();
        script(c.keys, c.lines, {true});
        run([&] { runEditMenu(Edits[c.edit], Edits[c.edit].title); });
        EXPECT_NE(host.output.find(c.pass), std::string::npos) << c.why;
        EXPECT_EQ(dosHooks().writes, 0) << c.why;
        EXPECT_TRUE(sameBytes(usersBbs(), bbsBefore)) << c.why;
        EXPECT_TRUE(sameBytes(usersTx(), txBefore)) << c.why;
    }
}

}  // namespace
}  // namespace rosterix::testing
