// The sub-menu, the flags prompt, the summary, the abort paths and the
// listing of a missing file that the three flag edits share; the other
// listings are in edit_menus_test.cpp.
#include <string>
#include <vector>

#include "core/menu/EditMenu.h"
#include "tests/core/EditFixture.h"

namespace rosterix::testing {
namespace {

// The update passes that the sub-menu ran instead of the real one: each as
// "+" (enable) or "-" (disable) and the flags it got.
std::vector<std::string> passes;

// The buffer takes its size from FlagLetters, and writeText has to end the text with a NUL because
// the returned string is built from a plain char array. The result has the 32-position form of
// flagText, so the two can be compared.
std::string textOf(FlagSet flags) {
    char text[sizeof FlagLetters];
    flags.writeText(text);
    return text;
}

// Stands in for the update pass and notes its request without touching a file. It draws no pause,
// so key scripts for the recorded menu hold no key to close one.
bool recordPass(const BatchEdit&, const EditKind&, const EditValue& value) {
    passes.push_back(std::string(value.enable ? "+" : "-") + textOf(value.flags));
    return true;
}

// The access flags sub-menu with a recorded update pass and no file.
void runRecordedMenu(const char* title) {
    // The list is shared by all tests in this file; clearing it here makes it describe the latest
    // run alone.
    passes.clear();
    EditMenu menu(Edits[EditAccessFlags], recordPass);
    menu.run(title);
}

// Users for the listing and the abort paths.
const std::vector<FixtureUser> ListedUsers = {
    {"Bartholomew Maximilian Featherstonehaugh", 10, 1, "A", 1, "", ""},   // 40 characters
    {"Max 100% Effort", 20, 2, "BD6", 1, "", ""},
    {"Ann", 10, 0, "", 1, "", ""},
};

using FlagsEditTest = EditFixture;

TEST_F(FlagsEditTest, SubMenuIsDrawnAndEnterOrEscapeLeavesIt) {
    const std::string title = "Access Flags";   // 12 columns: 33 spaces before, 34 after
    // The header is spelled out here instead of being taken from flagsMenu, which pins its layout.
    // The line is 79 columns wide: 79 - 12 leaves 67, split into 33 before and 34 after, and the
    // rule beneath is as long as the title.
    const std::string expected = banner() + std::string(33, ' ') + CC7 + title + std::string(34, ' ') + "\n" CC7 +
                                 std::string(33, ' ') + std::string(12, '\xC4') + std::string(34, ' ') + "\n\n" +
                                 flagsMenuLines;
    for (const char* key : {"\r", "\x1B"}) {
        host.typeAtPrompts(key);
        run([&] { runRecordedMenu(title.c_str()); });
        // Neither key is printable, so a failure names its code, 13 for Enter or 27 for Esc.
        EXPECT_EQ(host.takeOutput(), expected) << "leaving with " << int(key[0]);
        EXPECT_TRUE(passes.empty());
    }
}

// The flags are shown by position, not in the order typed: "6z1" becomes Z, 1 and 6 at positions
// 26, 27 and 32. Each case refuses the confirmation, so the whole dialogue is drawn but no pass
// may be recorded.
TEST_F(FlagsEditTest, SummaryShowsTheChoicesBeforeTheConfirmation) {
    struct Case {
        const char* typed;
        const char* level;
        char sex;
        bool enable;
        std::string flags, levelText, sexText;
        const char* reason;
    } cases[] = {
        {"BD", "10", 'M', true, flagText("BD"), "10", "Male only", "a dash before each of B and D, then 28 dashes"},
        {"bd", "0", 'A', false, flagText("BD"), "ALL", "ALL", "level 0 and sex A both show ALL"},
        {"a b-d", "65535", 'F', true, flagText("ABD"), "65535", "Female only", "spaces, dashes ignored, lower case counts"},
        {"6z1", "7", 'U', false, flagText("Z16"), "7", "Unknown", "digits name the flags 27 to 32"},
    };
    for (const Case& c : cases) {
        const std::string verb = c.enable ? "Enable" : "Disable";
        // The Enter at the end leaves the sub-menu; a refused confirmation returns there without a
        // pause.
        host.typeAtPrompts(std::string(c.enable ? "E" : "D") + c.sex + "\r");
        host.line(c.typed);
        host.line(c.level);
        host.answer(false);
        run([&] { runRecordedMenu("Access Flags"); });
        const std::string expected = flagsMenu("Access Flags") + chosen(c.enable ? 'E' : 'D') +
                                     header("Access Flags", verb) + flagsPrompt(verb) + "\n" + levelPrompt +
                                     "\n" + sexPrompt + CC2 + c.sex + "\n" +
                                     flagsSummary(verb, c.flags, c.levelText, c.sexText) + confirmPrompt + "\n" +
                                     flagsMenu("Access Flags");
        EXPECT_EQ(host.takeOutput(), expected) << c.reason;
        EXPECT_TRUE(passes.empty()) << c.reason;
    }
    // Calls pile up over the loop, so the front one belongs to the first case and shows that the
    // flags are the first line asked for.
    EXPECT_EQ(host.calls.front(), "Input 32 0 -> BD");
}

TEST_F(FlagsEditTest, ConfirmedChoiceRunsTheUpdatePassWithTheTypedFlags) {
    host.setUserCount(4);   // no filter: the selection needs no file
    // Two rounds in one visit, each an item key and sex A, then Enter to leave. The sub-menu has
    // to come back after the first pass for the second to be reached.
    host.typeAtPrompts("EA" "DA" "\r");
    host.line("a b-d");
    host.line("0");
    host.answer(true);
    host.line("*6");
    host.line("0");
    host.answer(true);
    run([&] { runRecordedMenu("Access Flags"); });
    // The passes must arrive in the order chosen, with characters that name no flag dropped: "*6"
    // leaves just 6.
    EXPECT_EQ(passes, (std::vector<std::string>{"+" + flagText("ABD"), "-" + flagText("6")}));
}

TEST_F(FlagsEditTest, EveryAbortReturnsToTheSubMenuWithNothingWritten) {
    // One base serves all cases, because none of them may change it.
    base(ListedUsers);
    const std::string flags = flagsPrompt("Enable") + "\n";
    const std::string level = levelPrompt + "\n";
    // The last key of each script leaves the sub-menu, and any key before it but after E answers
    // the sex prompt. The dialogue runs up to the prompt where the case gives up, so a further
    // prompt would fail the comparison.
    struct Case {
        const char* keys;
        std::vector<std::string> lines;
        bool askConfirm;
        std::string dialogue;
        const char* reason;
    } cases[] = {
        {"E\r", {""}, false, flags, "Enter alone at the flags prompt"},
        {"E\r", {"*!?"}, false, flags, "no flag letter: aborted before the level prompt"},
        {"E\r", {"BD", ""}, false, flags + level, "Enter alone at the level prompt"},
        {"E\r\r", {"BD", "10"}, false, flags + level + sexPrompt + "\n", "Enter at the sex prompt"},
        {"E\x1B\r", {"BD", "10"}, false, flags + level + sexPrompt + "\n", "Esc at the sex prompt"},
        {"EM\r", {"BD", "10"}, true,
         flags + level + sexPrompt + CC2 "M\n" + flagsSummary("Enable", flagText("BD"), "10", "Male only") + confirmPrompt + "\n",
         "No at the confirmation"},
    };
    for (const Case& c : cases) {
        resetDosHooks();
        host.typeAtPrompts(c.keys);
        for (const std::string& text : c.lines) host.line(text);
        if (c.askConfirm) host.answer(false);
        // This runs the real edit, not the recorded one, so that a file opened or written by
        // mistake would be noticed.
        run([&] { runEditMenu(Edits[EditAccessFlags], "Access Flags"); });
        EXPECT_EQ(host.takeOutput(), flagsMenu("Access Flags") + chosen('E') + header("Access Flags", "Enable") +
                                         c.dialogue + flagsMenu("Access Flags"))
            << c.reason;
        // Stricter than comparing contents: not even the scan for matching users may start before
        // the confirmation is accepted.
        EXPECT_EQ(dosHooks().opens, 0) << c.reason;
        EXPECT_EQ(usersBbs(), bbsBefore) << c.reason;
        EXPECT_EQ(usersTx(), txBefore) << c.reason;
    }
}

// No base is written, so there is no Users.Bbs to list. The script has one key after L, which
// leaves the sub-menu; a pause would consume it and the run would then lack a key.
TEST_F(FlagsEditTest, ListingOfAMissingFileEndsSilently) {
    host.typeAtPrompts("L\r");
    run([&] { runEditMenu(Edits[EditAccessFlags], "Access Flags"); });
    EXPECT_EQ(host.takeOutput(), flagsMenu("Access Flags") + chosen('L') + flagsMenu("Access Flags"));
}

}  // namespace
}  // namespace rosterix::testing
