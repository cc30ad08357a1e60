// The program on a real terminal, measured against real time: Ctrl-C ends
// the retries of a denied open at once, waiting at the menu costs next to no
// CPU, and closing the terminal ends the process within a second.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/Dos.h"
#include "tests/e2e/SpineTest.h"
#include "tests/e2e/TmuxSession.h"
#include "tests/scripted/ScreenTexts.h"
#include "tools/SampleBase.h"

namespace rosterix::e2e {
namespace {

namespace shown = testing::shown;

// Another node holds Users.Bbs and lets nobody in: the listing's open is
// retried for ten seconds, and Ctrl-C must not wait for them.
TEST_F(SpineTest, CtrlCDuringTheRetriesOfADeniedOpenEndsTheRunAtOnce) {
    ASSERT_TRUE(sample::writeSampleBase(base.path(), 5, 1));
    TmuxSession session(TmuxSession::rosterix({"--dir", base.path()}));
    ASSERT_TRUE(session.waitForText("Select")) << session.screen();
    session.type("5");
    ASSERT_TRUE(session.waitForText(shown::modifyLevels)) << session.screen();
    int16_t other = dosOpen(base.file("Users.Bbs").c_str(), DosAccessRead | DosShareDenyAll);
    ASSERT_GT(other, 0);
    session.type("l");
    ASSERT_TRUE(session.waitForText("to cancel): L")) << session.screen();
    std::this_thread::sleep_for(100ms);   // well into the retries
    auto start = std::chrono::steady_clock::now();
    session.press("C-c");
    bool ended = waitUntil([&] { return session.paneDead(); }, 2000ms, 5ms);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    dosClose(other);
    ASSERT_TRUE(ended) << session.screen();
    EXPECT_LT(took.count(), 200);
    EXPECT_TRUE(session.waitForText("rosterix: interrupted (SIGINT)")) << session.screen();
}

TEST_F(SpineTest, WaitingAtTheMenuTakesUnderOnePercentOfACore) {
    TmuxSession session(TmuxSession::rosterix({"--dir", base.path()}));
    ASSERT_TRUE(session.waitForText("Select")) << session.screen();
    pid_t pid = session.panePid();
    double before = cpuSeconds(pid);
    auto start = std::chrono::steady_clock::now();
    ASSERT_GE(before, 0);
    // CPU time is measured over real time; this is the one wait that must be one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    double used = cpuSeconds(pid) - before;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double percent = 100.0 * used / seconds;
    RecordProperty("idle_cpu_percent", std::to_string(percent));
    EXPECT_LT(percent, 1.0) << used << " s of CPU in " << seconds << " s";
}

TEST_F(SpineTest, ClosingTheTerminalEndsTheProcessWithinASecond) {
    TmuxSession session(TmuxSession::rosterix({"--dir", base.path()}));
    ASSERT_TRUE(session.waitForText("Select")) << session.screen();
    pid_t pid = session.panePid();
    ASSERT_FALSE(processEnded(pid));
    session.closeTerminal();
    EXPECT_TRUE(waitUntil([&] { return processEnded(pid); }, std::chrono::milliseconds(1000)));
}

}  // namespace
}  // namespace rosterix::e2e
