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
TEST(LengthPrefixedText, ConvertsInPlaceTouchingNothingBeyondTheTerminator) {
    struct Case {
        std::string before;
        std::string after;
        const char* why;
    };
    const std::string many(200, 'n');
    const std::string most(255, 'm');
    // With count 3, bytes 1 to 3 move down to 0 to 2 and the NUL takes index 3, where the last
    // letter was, so the size stays the same. The strings with a NUL inside need explicit lengths,
    // or they would end at it.
    const Case cases[] = {
        {std::string("\x03" "Bob#$", 6), std::string("Bob\0#$", 6), "count 3"},
        {std::string("\x00" "xy", 3), std::string("\0xy", 3), "count 0 is the empty text"},
        {"\xC8" + many + "#", many + std::string(1, '\0') + "#", "count above 127 is unsigned"},
        {"\xFF" + most + "#", most + std::string(1, '\0') + "#", "largest count"},
    };
    for (const Case& c : cases) {
        std::string buffer = c.before;
        EXPECT_EQ(lengthPrefixedToText(buffer.data()), buffer.data()) << c.why;
        EXPECT_EQ(buffer, c.after) << c.why;
    }
}

TEST(LengthPrefixedText, ReverseConversionWritesTheCountAndNoTerminator) {
    struct Case {
        std::string before;
        std::string after;
        const char* why;
    };
    const std::string many(200, 'n');
    std::string tooMany;
    // Changing digits, unlike one repeated letter, show whether the moved text is off by a byte.
    for (int i = 0; i < 300; ++i) tooMany += static_cast<char>('0' + i % 10);
    // The text moves up one byte to make room for the count, and its last character lands on the
    // terminator. Of the 300 characters 255 are moved, so the one at index 255 is overwritten,
    // while those from 256 on and the NUL keep their places. That is why the expected text skips
    // just that character.
    const Case cases[] = {
        {std::string("Bob\0#", 5), std::string("\x03" "Bob#", 5), "count 3"},
        {std::string("\0#", 2), std::string("\0#", 2), "empty text"},
        {many + std::string("\0#", 2), "\xC8" + many + "#", "count above 127"},
        {tooMany + std::string("\0", 1), "\xFF" + tooMany.substr(0, 255) + tooMany.substr(256) + std::string("\0", 1),
         "a count byte holds at most 255: the rest stays behind, unconverted"},
    };
    for (const Case& c : cases) {
        std::string buffer = c.before;
        EXPECT_EQ(textToLengthPrefixed(buffer.data()), buffer.data()) << c.why;
        EXPECT_EQ(buffer, c.after) << c.why;
    }
}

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

TEST_F(TerminalTest, PrintCentredPlacesTheVisibleTextInTheMiddleOfTheRow) {
    logPrintsAsCalls();
    // Five visible characters leave 75 of 80 columns, 37 of them to the left, so the title starts
    // at column 38. Counting the two codes as well would give column 37.
    printCentred(3, "%cTitle%c", 7, 0x11);   // two colour codes take no column
    printCentred(4, "%s", std::string(81, 'w').c_str());
    // Centring alone would give (80 - 90) / 2 + 1 = -4, so the column has to be held at 1.
    printCentred(5, "%s", std::string(90, 'w').c_str());   // too wide: column 1
    printCentred(6, "%s", std::string(200, 'c').c_str());  // cut at 127 bytes
    const std::vector<std::string> expected = {
        "GotoXY 38 3", "Print \x07Title\x11",
        "GotoXY 1 4", "Print " + std::string(81, 'w'),
        "GotoXY 1 5", "Print " + std::string(90, 'w'),
        "GotoXY 1 6", "Print " + std::string(127, 'c'),
    };
    EXPECT_EQ(host.calls, expected);
}

TEST_F(TerminalTest, SetColorPutsTheBackgroundInTheHighNibble) {
    // 1 * 16 + 14 = 30; with background 0 the foreground value passes unchanged.
    setColor(14, 1);
    setColor(7, 0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"SetColor 30", "SetColor 7"}));
}

TEST_F(TerminalTest, ClearRowsClearsEachRowInColourOne) {
    // Both bounds are included, so 2 to 4 clears three rows. The colour is set once, before the
    // first of them.
    clearRows(2, 4);
    const std::vector<std::string> expected = {
        "SetColor 1", "GotoXY 1 2", "ClearEol", "GotoXY 1 3", "ClearEol", "GotoXY 1 4", "ClearEol",
    };
    EXPECT_EQ(host.calls, expected);
}

TEST_F(TerminalTest, DrawBoxWritesTheFrameAndFillsTheInside) {
    logPrintsAsCalls();
    // The corners are inclusive: columns 10 to 14 are five wide, which leaves three for the lines
    // and for the blanks of the fill.
    drawBox(10, 2, 14, 4, 3, BoxDouble | BoxFill);
    const std::vector<std::string> expected = {
        "BoxColor 3",
        "GotoXY 10 2", "Print \xC9\xCD\xCD\xCD\xBB",   // ╔═══╗
        "GotoXY 10 3", "Print \xBA", "Print    ", "GotoXY 14 3", "Print \xBA",
        "GotoXY 10 4", "Print \xC8\xCD\xCD\xCD\xBC",   // ╚═══╝
    };
    EXPECT_EQ(host.calls, expected);
}

TEST_F(TerminalTest, DrawBoxPicksTheLineSetFromTheLowNibble) {
    struct Case {
        uint8_t style;
        std::string top, side, bottom;
        const char* why;
    };
    const Case cases[] = {
        {BoxSingle, "\xDA\xC4\xBF", "\xB3", "\xC0\xC4\xD9", "single"},
        {BoxDouble, "\xC9\xCD\xBB", "\xBA", "\xC8\xCD\xBC", "double"},
        {BoxDoubleHorizontal, "\xD5\xCD\xB8", "\xB3", "\xD4\xCD\xBE", "double horizontal"},
        {BoxDoubleVertical, "\xD6\xC4\xB7", "\xBA", "\xD3\xC4\xBD", "double vertical"},
        {0, "\xDA\xC4\xBF", "\xB3", "\xC0\xC4\xD9", "other values draw single lines"},
        {0x43, "\xDA\xC4\xBF", "\xB3", "\xC0\xC4\xD9", "only the low nibble counts"},
    };
    logPrintsAsCalls();
    for (const Case& c : cases) {
        host.calls.clear();
        // A 3 by 3 box has one line character between its corners. Without the fill flag nothing
        // is printed inside, so the right side needs its own cursor move to column 3.
        drawBox(1, 1, 3, 3, 5, c.style);
        const std::vector<std::string> expected = {
            "BoxColor 5",
            "GotoXY 1 1", "Print " + c.top,
            "GotoXY 1 2", "Print " + c.side, "GotoXY 3 2", "Print " + c.side,
            "GotoXY 1 3", "Print " + c.bottom,
        };
        EXPECT_EQ(host.calls, expected) << c.why;
    }
}

// The status source is a plain function without arguments, so the test hands it each value through
// this variable.
uint8_t keyboardStatus = 0;
uint8_t readKeyboardStatus() { return keyboardStatus; }

TEST(HostState, ToggleKeysTestNeedsAllFourToggleBits) {
    // 0x70 lacks only bit 7 and 0xE0 only bit 4, while 0xFF shows that the low four bits do not
    // matter.
    const struct {
        uint8_t status;
        bool active;
    } cases[] = {
        {0xF0, true}, {0xFF, true}, {0x70, false}, {0xE0, false}, {0x0F, false}, {0x00, false},
    };
    installKeyboardStatusSource(readKeyboardStatus);
    for (const auto& c : cases) {
        keyboardStatus = c.status;
        EXPECT_EQ(allToggleKeysActive(), c.active) << std::hex << int{c.status};
    }
    // The installed source would outlive this test, so it is taken out again. With no source the
    // answer is false.
    installKeyboardStatusSource(nullptr);
    EXPECT_FALSE(allToggleKeysActive());
}

TEST(HostState, SessionBitsAreReadLittleEndianAtByte608) {
    const struct {
        int byte;
        uint8_t value;
        bool set;
        const char* why;
    } cases[] = {
        {608, 0x02, true, "bit 0x0002"},
        {609, 0x20, true, "bit 0x2000"},
        {609, 0x40, true, "bit 0x4000"},
        {608, 0xFD, false, "every other bit of the low byte"},
        {609, 0x9F, false, "every other bit of the second byte"},
        {611, 0x02, false, "the high byte: a big-endian read would see 0x0002"},
        {607, 0xFF, false, "the byte before the field"},
    };
    HostData data;
    EXPECT_FALSE(sessionBitsSet(data));   // no block
    for (const auto& c : cases) {
        // A fresh zeroed block for each case leaves the one byte under test as the only one set.
        uint8_t block[612] = {};
        block[c.byte] = c.value;
        data.sessionBlock = block;
        EXPECT_EQ(sessionBitsSet(data), c.set) << c.why;
    }
}

TEST(HostState, FindEntryTakesTheExactKeyElseTheLargestBelow) {
    uint8_t table[5][EntryTableEntrySize] = {};
    // The keys are deliberately unsorted, so a search that stopped at the first larger key would
    // fail: for 25 it would meet 0x0130 (304) before reaching 20.
    const uint16_t keys[5] = {10, 0x0130, 20, 5, 7};   // the last entry lies beyond the count
    for (int i = 0; i < 5; ++i) {
        table[i][0] = static_cast<uint8_t>(keys[i] & 0xFF);
        table[i][1] = static_cast<uint8_t>(keys[i] >> 8);
    }
    HostData data;
    EXPECT_EQ(findEntry(data, 10), nullptr);   // no table
    data.entryTable = &table[0][0];
    // Leaves out the entry with key 7. Key 8 must then give the 5 of entry 3, although 7 would be
    // nearer.
    data.entryTableCount = 4;
    const struct {
        uint16_t key;
        int entry;   // -1: none
        const char* why;
    } cases[] = {
        {20, 2, "exact"},
        {0x0130, 1, "exact, little-endian key"},
        {15, 0, "largest below"},
        {25, 2, "largest below, out of table order"},
        {0xFFFF, 1, "keys compare unsigned"},
        {8, 3, "the entry beyond the count is not looked at"},
        {4, -1, "nothing below"},
    };
    for (const auto& c : cases) {
        // Addresses are compared, so the result has to point at the start of the entry inside the
        // table itself. Key 4 is below the smallest key, 5, and gives null.
        const uint8_t* expected = c.entry < 0 ? nullptr : &table[c.entry][0];
        EXPECT_EQ(findEntry(data, c.key), expected) << c.why;
    }
}

}  // namespace
}  // namespace rosterix
