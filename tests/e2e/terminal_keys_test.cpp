// The key sequences of the common terminals, each in one write, into the real
// program on a pseudo-terminal: at the line of flags no key types a letter,
// at the sex prompt no key answers or cancels, and Esc pressed alone still
// cancels the prompt and leaves the menus and the program.
#include <gtest/gtest.h>

#include "tests/console/TerminalKeys.h"
#include "tests/e2e/KeyPrompts.h"

namespace rosterix::e2e {
namespace {

using TerminalKeysTest = KeyPromptTest;

TEST_F(TerminalKeysTest, NoKeyTypesALetterIntoTheLineOfFlags) {
    openFlagsPrompt();
    for (const auto& key : testing::TerminalKeys) {
        ASSERT_NO_FATAL_FAILURE(expectNoCharacters(key, Sending::Whole));
    }
    // Esc alone does nothing to the line either, as ever.
    ASSERT_NO_FATAL_FAILURE(expectNoCharacters({"\x1b", KeyEscape, 0, "Esc"}, Sending::Whole));
    step("\r", FlagsMenu);
}

TEST_F(TerminalKeysTest, NoKeyAnswersOrCancelsTheSexPrompt) {
    openSexPrompt();
    for (const auto& key : testing::TerminalKeys) {
        ASSERT_NO_FATAL_FAILURE(expectNoAnswer(key, Sending::Whole));
    }
}

TEST_F(TerminalKeysTest, EscAloneCancelsThePromptAndLeavesTheMenusAndTheProgram) {
    openSexPrompt();
    size_t at = session->output().size();
    step("\x1b", LevelsMenu);
    EXPECT_EQ(session->text(at).find("New security level"), std::string::npos) << session->text(at);
    at = session->output().size();
    step("\x1b", testing::shown::mainMenuTitle);
    ASSERT_TRUE(session->waitForText(testing::shown::menuPrompt, at)) << session->text(at);
    ASSERT_TRUE(session->send("\x1b"));
    EXPECT_EQ(session->waitForExit(), 0) << session->text(at);
}

}  // namespace
}  // namespace rosterix::e2e
