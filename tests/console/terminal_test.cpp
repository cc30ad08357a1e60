// The press-ENTER pause, the spinner, name conversion and the positioning,
// colour, box and host-state helpers, through the scripted host.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "console/KeyInput.h"
#include "console/RunState.h"
#include "console/Terminal.h"
#include "host/Bios.h"
#include "host/ModuleFrame.h"
#include "tests/scripted/ScreenTexts.h"
#include "tests/scripted/ScriptedHost.h"

namespace rosterix {
namespace {

// Logs each print among the other calls, so that a test sees which text went
// to which position.
__attribute__((format(printf, 1, 0))) void printIntoCalls(const char* format, va_list args) {
    // The text is formatted here because an argument list is valid only during the call. It is cut
    // at 511 characters, well above the 127 of the longest text these tests print.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    ScriptedHost::current().calls.push_back(std::string("Print ") + text);
}

// Keeps a run active for the length of each test. The host is a member, so it exists before the
// constructor body starts the run and is destroyed only after the destructor body has stopped it.
class TerminalTest : public ::testing::Test {
protected:
    TerminalTest() { startRun(); }
    ~TerminalTest() override { stopRun(); }

    // Must be called before the code under test prints. From then on a print stands in host.calls
    // between the cursor moves, so one comparison checks both the text and the order.
    void logPrintsAsCalls() { host.services().set<SvcPrint>(printIntoCalls); }

    ScriptedHost host;
};

TEST_F(TerminalTest, PressEnterPauseWritesThePromptAndWaitsForEnterOnly) {
    struct Case {
        int16_t row;
        std::vector<std::string> calls;
        std::string output;
        const char* why;
    };
    // A negative row prints without moving the cursor, row 0 prints nothing, and a positive row
    // moves first. All three still wait for the key.
    const Case cases[] = {
        {-1, {}, testing::pause, "at the cursor"},
        {0, {}, "", "no prompt"},
        {12, {"GotoXY 1 12"}, testing::pause, "column 1 of the row"},
    };
    for (const Case& c : cases) {
        // The literal is split because a hex escape takes every hex digit after it, so the "a"
        // would become part of the ESC. Four keys are queued and the carriage return is last, so
        // zero pending keys means that the pause read past the other three.
        host.type("x\x1b" "a\r");   // ESC and other keys are ignored
        pressEnterPause(c.row);
        EXPECT_EQ(host.pendingKeys(), 0u) << c.why;
        EXPECT_EQ(host.takeOutput(), c.output) << c.why;
        EXPECT_EQ(host.calls, c.calls) << c.why;
        host.calls.clear();
    }
}

TEST_F(TerminalTest, PressEnterPauseDoesNotReturnWithoutEnter) {
    // A line feed does not count as ENTER either. With no carriage return in the script the pause
    // goes on reading until the keys run out, and the host then ends the run by the exception.
    host.type("\x1b\n q");
    EXPECT_THROW(pressEnterPause(-1), RunEnd);
    EXPECT_TRUE(host.exhausted());
}

TEST_F(TerminalTest, SpinnerStepsAtMostOnceEveryTwoTicksAndWrapsAroundAfterFour) {
    // Ticks count from the last step: after the one at 102, tick 103 is silent and 104 steps. From
    // 104 to 107 three ticks pass, yet one character is written, so late calls do not catch up.
    // The backspace puts each character over the one before it.
    const struct {
        uint32_t tick;
        const char* written;
    } steps[] = {
        {100, ""},        // the first call only starts the clock
        {100, ""},        // same tick
        {101, ""},        // one tick is not enough
        {102, "\b/"},
        {103, ""},
        {104, "\b-"},
        {107, "\b\\"},
        {109, "\b|"},
        {111, "\b/"},     // the fifth character is the first again
        {111, ""},
    };
    for (const auto& step : steps) {
        host.ticks = step.tick;
        spinnerStep();
        EXPECT_EQ(host.takeOutput(), step.written) << "tick " << step.tick;
    }
}

TEST_F(TerminalTest, SpinnerGoesOnWhereThePreviousScanStopped) {
    // Tick 0 starts the clock, 2 writes the slash and 4 the dash. The backslash expected at tick
    // 50 is therefore the third character; a spinner that began anew would show the slash or
    // nothing.
    for (uint32_t tick : {0u, 2u, 4u}) {
        host.ticks = tick;
        spinnerStep();
    }
    host.takeOutput();
    host.ticks = 50;   // a later scan, long after
    spinnerStep();
    EXPECT_EQ(host.takeOutput(), "\b\\");
}

TEST_F(TerminalTest, SpinnerStepsAcrossTheMidnightRestartOfTheTickCount) {
    // This is the last tick of a day in the BIOS count, which then restarts at 0. The new count is
    // smaller than the old one, so a test such as "now >= last + 2" would stay silent; a step is
    // expected although only one tick has passed.
    host.ticks = 0x1800AF;
    spinnerStep();
    host.ticks = 0;
    spinnerStep();
    EXPECT_EQ(host.takeOutput(), "\b/");
}

// The whole buffer is compared, so a byte written past its place shows.
TEST(PrintableCopy, ShowsEveryControlByteAsAQuestionMarkAndStopsAtTheSizeOrTheLength) {
    std::string controls;
    for (int c = 1; c < 0x20; ++c) controls += static_cast<char>(c);
    struct Case {
        std::string text;
        size_t size;
        std::string shown;
        const char* why;
    };
    const Case cases[] = {
        {"Bo\bb\r\nX", 16, "Bo?b??X", "backspace and line ends"},
        {controls + "\x7F", 64, std::string(32, '?'), "bytes 1 to 31, colour codes among them, and DEL"},
        {"\x1b[2J\x84\xE1 ~", 16, "?[2J\x84\xE1 ~", "the upper half and the printable ASCII stay"},
        {"Maximilian", 4, "Max", "at most size - 1 bytes"},
        {"", 4, "", "the empty text"},
        {std::string("Bo\0b\0", 5), 16, "Bo?b?", "a NUL is a control byte like the others, not the end"},
    };
    for (const Case& c : cases) {
        // The filler makes a missing terminator visible: the comparison below would then find "#"
        // after the text. The string's own NUL still bounds that read.
        std::string out(c.size, '#');
        EXPECT_EQ(printableCopy(out.data(), c.size, c.text.data(), c.text.size()), out.data()) << c.why;
        EXPECT_EQ(std::string(out.c_str()), c.shown) << c.why;
    }
    // Only `length` bytes are read: what follows them is never shown.
    char out[16];
    // The buffer has room for the whole name, so only the length can stop the copy here.
    EXPECT_STREQ(printableCopy(out, sizeof out, "Maximilian", 3), "Max");
}

}  // namespace
}  // namespace rosterix
