// The two prompts of the real program on a pseudo-terminal where the tests of
// the terminals' key sequences type them: the line of flags to enable, which
// echoes every character it takes, and the sex prompt, which one of its
// letters answers and Esc cancels. After each key the test types a key of its
// own: what shows up to it is what the key made.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/console/TerminalKeys.h"
#include "tests/e2e/PtySession.h"
#include "tests/e2e/TmuxSession.h"
#include "tests/scripted/ScreenTexts.h"
#include "tools/SampleBase.h"

namespace rosterix::e2e {

// How a key's bytes reach the program: in one write; split in two at each of
// its byte boundaries in turn, the second write 10 ms after the first (the
// program reads the first part on its own); or a byte every 30 ms, as a slow
// line delivers them.
enum class Sending { Whole, SplitAtEveryByte, SlowLine };
constexpr Milliseconds SplitGap = 10ms;
constexpr Milliseconds SlowLineGap = 30ms;

inline const char* nameOf(Sending how) {
    switch (how) {
        case Sending::Whole: return "whole";
        case Sending::SplitAtEveryByte: return "split at every byte";
        case Sending::SlowLine: return "30 ms a byte";
    }
    return "";
}

class KeyPromptTest : public ::testing::Test {
protected:
    static constexpr const char* FlagsPrompt = "Flags to Enable [ENTER to abort]: ";
    static constexpr const char* FlagsMenu = "Select (L, E, D or ESC to cancel):";
    static constexpr const char* LevelsMenu = "Select (L, M or ESC to cancel):";
    static constexpr const char* NewLevelPrompt = "New security level [ENTER to abort]: ";

    void SetUp() override {
        ASSERT_TRUE(sample::writeSampleBase(base.path(), 20, 5));
        session.emplace(std::vector<std::string>{"--dir", base.path()});
        ASSERT_TRUE(session->started());
        ASSERT_TRUE(session->waitForText(testing::shown::menuPrompt)) << session->text();
    }

    // Sends text and waits for `shown` to follow it.
    void step(std::string_view text, const std::string& shown) {
        const size_t at = session->output().size();
        ASSERT_TRUE(session->send(text));
        ASSERT_TRUE(session->waitForText(shown, at)) << session->text(at);
    }

    void openFlagsPrompt() {
        step("1", FlagsMenu);
        step("e", FlagsPrompt);
    }
    void openSexPrompt() {
        step("5", testing::shown::modifyLevels);
        step("m", testing::shown::levelPrompt);
        step("0\r", testing::shown::sexPrompt);
    }

    void sendKey(std::string_view bytes, Sending how) {
        switch (how) {
            case Sending::Whole: ASSERT_TRUE(session->send(bytes)); break;
            case Sending::SplitAtEveryByte:
                for (size_t split = 1; split < bytes.size(); ++split) {
                    ASSERT_TRUE(session->send(bytes.substr(0, split)));
                    session->pause(SplitGap);
                    ASSERT_TRUE(session->send(bytes.substr(split)));
                }
                break;
            case Sending::SlowLine:
                ASSERT_TRUE(session->sendSlowly(bytes, SlowLineGap));
                session->pause(SlowLineGap);
                break;
        }
    }

    // At the flags prompt: the key echoes nothing, so the z typed after it is
    // all that shows; a DEL takes the z back.
    void expectNoCharacters(const testing::TerminalKeyCase& key, Sending how) {
        const std::string what = std::string(key.name) + ", " + nameOf(how);
        const size_t at = session->output().size();
        sendKey(key.bytes, how);
        ASSERT_TRUE(session->send("z"));
        ASSERT_TRUE(session->waitForText("z", at)) << what << ": " << session->text(at);
        ASSERT_EQ(session->text(at), "z") << what;
        ASSERT_TRUE(session->send("\x7f"));
        ASSERT_TRUE(session->waitForText("z\b \b", at)) << what << ": " << session->text(at);
    }

    // At the sex prompt: the key neither answers nor cancels, so the m typed
    // after it answers (Male only); then back to the prompt for the next key.
    void expectNoAnswer(const testing::TerminalKeyCase& key, Sending how) {
        const std::string what = std::string(key.name) + ", " + nameOf(how);
        const size_t at = session->output().size();
        sendKey(key.bytes, how);
        ASSERT_TRUE(session->send("m"));
        ASSERT_TRUE(session->waitForText("[ENTER to abort", at)) << what << ": " << session->text(at);
        ASSERT_EQ(session->text(at).rfind(std::string("M\r\n") + NewLevelPrompt, 0), 0u)
            << what << ": " << session->text(at);
        step("\r", LevelsMenu);
        step("m", testing::shown::levelPrompt);
        step("0\r", testing::shown::sexPrompt);
    }

    TempDir base;
    std::optional<PtySession> session;  // started once the files are there
};

}  // namespace rosterix::e2e
