// The banner, the main menu dialogue and the module's entries and tables.
#include <string>
#include <vector>

#include "core/menu/MainMenu.h"
#include "tests/core/EditFixture.h"

namespace rosterix::testing {
namespace {

// Screen columns of a line: colour codes take none.
int visibleWidth(const std::string& line) {
    int width = 0;
    for (unsigned char c : line) {
        if (!((c >= 1 && c <= 7) || (c >= 17 && c <= 23))) ++width;
    }
    return width;
}

class MainMenuTest : public EditFixture {
protected:
    void runMain(const std::string& keys) {
        host.type(keys);
        run([] { main(0, nullptr); });
    }
};

TEST_F(MainMenuTest, BannerAndMenuAreDrawnByteForByte) {
    runMain("Q");
    EXPECT_EQ(host.output, mainMenu());
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(MainMenuTest, BannerFrameAndTitleLineAre79ColumnsWide) {
    runMain("Q");
    std::vector<std::string> lines;
    std::string text = host.output.substr(2);   // after the form feed and the blank line
    for (int i = 0; i < 3; ++i) {
        size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.erase(0, end + 1);
    }
    for (const std::string& line : lines) EXPECT_EQ(visibleWidth(line), 79) << line;
}

TEST_F(MainMenuTest, LeavingKeysEndAtOnceWithNothingWritten) {
    for (const char* keys : {"Q", "q", "\r", "\x1B"}) {
        host.output.clear();
        runMain(keys);
        EXPECT_EQ(host.output, mainMenu()) << "key " << int(keys[0]);
    }
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(MainMenuTest, KeysWithoutAMenuLineAreIgnored) {
    runMain("67890xZ Q");
    EXPECT_EQ(host.output, mainMenu());   // drawn once: no echo, no redraw
}

TEST_F(MainMenuTest, HelpShowsTheHostScreenAndRedraws) {
    runMain("hQ");   // lower case acts as H and echoes the upper case
    EXPECT_EQ(host.output, mainMenu() + chosen('H') + mainMenu());
    EXPECT_EQ(host.calls, std::vector<std::string>{"ShowFile Rosterix"});
}

TEST_F(MainMenuTest, EachEditRunsWithItsTitleAndTheMenuIsRedrawn) {
    const struct {
        char key;
        const char* title;
    } edits[] = {
        {'1', "Access Flags"}, {'2', "Expiration Flags ON"}, {'3', "Expiration Flags OFF"},
        {'4', "Log Level"},    {'5', "Security Level"},
    };
    for (const auto& edit : edits) {
        host.output.clear();
        runMain(std::string(1, edit.key) + "\x1BQ");   // into the sub-menu, out again, leave
        std::string opening = mainMenu() + chosen(edit.key) + banner() + header(edit.title);
        EXPECT_EQ(host.output.substr(0, opening.size()), opening) << edit.title;
        EXPECT_TRUE(host.output.ends_with(mainMenu())) << edit.title;
    }
}

TEST(ModuleEntries, StartupBuildsTheKeyInputAndExitDestroysIt) {
    ScriptedHost host;
    moduleInitEntry();
    EXPECT_EQ(host.allocations, 2);   // the two key queues
    host.type("q");
    EXPECT_EQ(moduleMainEntry(1, 2, 3), RunEndedNormally);
    EXPECT_EQ(moduleEndReason(), nullptr);

    // An endRun from the depth of a key wait comes back as the entry's result.
    EXPECT_EQ(moduleMainEntry(0, 0, 0), RunEndedWithFailure);
    EXPECT_TRUE(host.exhausted());
    EXPECT_NE(moduleEndReason(), nullptr);

    moduleExitEntry();
    EXPECT_EQ(host.frees, host.allocations);
}

}  // namespace
}  // namespace rosterix::testing
