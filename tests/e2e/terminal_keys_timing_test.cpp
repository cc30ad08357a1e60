// The key sequences of the common terminals as a slow line delivers them into
// the real program on a pseudo-terminal: each split in two at every byte, and
// one of each form a byte every 30 ms. The gaps between the bytes of a key are never taken for
// its end: no key types a letter into the line of flags, answers the sex
// prompt or cancels it. Esc pressed alone waits out the time the rest of a
// sequence may take, and no more. The bytes take the real time they take to
// arrive (label timing: a loaded machine may stretch the gaps past that wait).
#include <gtest/gtest.h>

#include <chrono>

#include "platform/terminal/InputBuffer.h"
#include "tests/console/TerminalKeys.h"
#include "tests/e2e/KeyPrompts.h"

namespace rosterix::e2e {
namespace {

using TerminalKeysOnASlowLineTest = KeyPromptTest;

TEST_F(TerminalKeysOnASlowLineTest, NoKeySplitAtAnyByteTypesALetterIntoTheLineOfFlags) {
    openFlagsPrompt();
    for (const auto& key : testing::TerminalKeys) {
        ASSERT_NO_FATAL_FAILURE(expectNoCharacters(key, Sending::SplitAtEveryByte));
    }
}

TEST_F(TerminalKeysOnASlowLineTest, NoKeyOfAnyFormSentAByteEvery30msTypesALetterIntoTheLineOfFlags) {
    openFlagsPrompt();
    for (const char* bytes : testing::OneKeyOfEachForm) {
        ASSERT_NO_FATAL_FAILURE(expectNoCharacters(testing::terminalKey(bytes), Sending::SlowLine));
    }
}

TEST_F(TerminalKeysOnASlowLineTest, NoKeySplitAtAnyByteAnswersOrCancelsTheSexPrompt) {
    openSexPrompt();
    for (const auto& key : testing::TerminalKeys) {
        ASSERT_NO_FATAL_FAILURE(expectNoAnswer(key, Sending::SplitAtEveryByte));
    }
}

TEST_F(TerminalKeysOnASlowLineTest, NoKeyOfAnyFormSentAByteEvery30msAnswersOrCancelsTheSexPrompt) {
    openSexPrompt();
    for (const char* bytes : testing::OneKeyOfEachForm) {
        ASSERT_NO_FATAL_FAILURE(expectNoAnswer(testing::terminalKey(bytes), Sending::SlowLine));
    }
}

TEST_F(TerminalKeysOnASlowLineTest, EscAloneCancelsOnceTheWaitForASequenceIsOver) {
    openSexPrompt();
    const size_t at = session->output().size();
    const auto sent = std::chrono::steady_clock::now();
    step("\x1b", LevelsMenu);
    const auto took = std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - sent);
    // The program counts the wait on its own clock, in whole milliseconds
    // from when it read the byte: a few less than the test's may pass.
    EXPECT_GE(took.count(), InputBuffer::SequenceWaitMs * 9 / 10) << "the Esc was taken before the wait was over";
    EXPECT_LT(took.count(), 500) << "an Esc must still feel immediate";
    EXPECT_EQ(session->text(at).find("New security level"), std::string::npos) << session->text(at);
}

}  // namespace
}  // namespace rosterix::e2e
