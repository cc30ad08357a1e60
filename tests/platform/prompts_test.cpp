// The key decisions of the host's yes/no and more-prompts, the page count of
// a listing, and the buffer of typed keys.
#include "platform/terminal/Prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "console/KeyCodes.h"
#include "platform/terminal/InputBuffer.h"
#include "tests/console/TerminalKeys.h"

namespace rosterix {
namespace {

// The letter rows set the default to the opposite of the expected answer, so a pass shows that the
// letter overrides it: 'Y' with a default of no gives Yes, 'n' with a default of yes gives No. ESC
// is tried with a default of yes for the same reason.
TEST(PromptsTest, YesNoKeys) {
    struct {
        const char* why;
        uint8_t key;
        bool defaultYes;
        YesNoKey answer;
    } cases[] = {
        {"Y", 'Y', false, YesNoKey::Yes},
        {"y in lower case", 'y', false, YesNoKey::Yes},
        {"n", 'n', true, YesNoKey::No},
        {"Enter takes the default yes", '\r', true, YesNoKey::Yes},
        {"Enter takes the default no", '\r', false, YesNoKey::No},
        {"LF is Enter", '\n', true, YesNoKey::Yes},
        {"ESC cancels", 0x1B, true, YesNoKey::No},
        {"other keys mean nothing", 'x', true, YesNoKey::None},
        {"space means nothing", ' ', true, YesNoKey::None},
    };
    for (const auto& c : cases) EXPECT_EQ(yesNoFor(c.key, c.defaultYes), c.answer) << c.why;
}

TEST(PromptsTest, MoreKeys) {
    struct {
        uint8_t key;
        MoreKey choice;
    } cases[] = {
        {'N', MoreKey::Stop},       {'q', MoreKey::Stop},     {0x1B, MoreKey::Stop},
        {'\r', MoreKey::NextPage},  {'y', MoreKey::NextPage}, {' ', MoreKey::NextPage},
        {'c', MoreKey::Continuous}, {'C', MoreKey::Continuous}, {'x', MoreKey::None},
        {'1', MoreKey::None},
    };
    // The cast prints the key as a number; a uint8_t would go to the stream as a raw character,
    // and ESC or CR would garble the message.
    for (const auto& c : cases) EXPECT_EQ(moreKeyFor(c.key), c.choice) << "key " << int(c.key);
}

TEST(MorePagerTest, PromptsWhenThePageLeavesOnlyThePromptRow) {
    MorePager pager;
    pager.reset();
    // On 25 rows the prompt falls due at 24 counted lines, since the prompt itself needs the last
    // row: 23 lines still leave room for one more.
    pager.countLines(23);
    EXPECT_FALSE(pager.promptDue(25));
    pager.countLines(1);
    EXPECT_TRUE(pager.promptDue(25));
    pager.nextPage();
    EXPECT_FALSE(pager.promptDue(25));
    // 30 lines are past the limit of 24, so the prompt stays away below only if screenCleared()
    // drops the count.
    pager.countLines(30);
    pager.screenCleared();
    EXPECT_FALSE(pager.promptDue(25));
}

TEST(MorePagerTest, ContinuousRunsUntilTheNextListing) {
    MorePager pager;
    pager.reset();
    pager.countLines(24);
    // The count already stands at the limit here, so continuous mode has to silence a prompt that
    // is due, not just later ones. The reset() further down ends the mode, and 24 lines bring the
    // prompt back.
    pager.runContinuously();
    pager.countLines(100);
    EXPECT_FALSE(pager.promptDue(25));
    pager.reset();
    pager.countLines(24);
    EXPECT_TRUE(pager.promptDue(25));
}

// How many lines a listing shows before the more-prompt is due.
int linesUntilPrompt(const std::string& line, int columns, int rows) {
    MorePager pager;
    pager.reset();
    for (int n = 1; n <= 1000; ++n) {
        pager.countText(line, columns);
        if (pager.promptDue(rows)) return n;
    }
    // No prompt within 1000 lines. No case expects 0, so a pager that never asks fails the
    // comparison instead of looping forever.
    return 0;
}

// A line of 72 characters takes two rows at 60 columns. With 15 rows, 14 are free above the
// prompt, which makes 7 lines. With 16 rows, 15 are free, but an eighth line would need 16, so the
// prompt comes after 7 with one row unused. In the last three cases a line must count as one row;
// if it counted as two, the result would be 7 instead of 14.
TEST(MorePagerTest, CountsTheRowsThatLongLinesWrapOnto) {
    const std::string line72 = std::string(72, 'x') + "\n";
    struct {
        const char* name;
        std::string line;
        int columns;
        int rows;
        int lines;
    } cases[] = {
        {"fits the width", line72, 80, 25, 24},
        {"two rows a line", line72, 60, 15, 7},
        {"no half line at the top", line72, 60, 16, 7},
        {"exactly the width is one row", std::string(60, 'x') + "\n", 60, 15, 14},
        {"colour codes take no column", "\x02" + std::string(30, 'x') + "\x06\x15" + std::string(30, 'x') + "\n", 60, 15, 14},
        {"a carriage return starts the row again", std::string(50, 'x') + "\r" + std::string(50, 'x') + "\n", 60, 15, 14},
    };
    for (const auto& c : cases) EXPECT_EQ(linesUntilPrompt(c.line, c.columns, c.rows), c.lines) << c.name;
}

constexpr int64_t Wait = InputBuffer::SequenceWaitMs;

// What the module is handed, a byte at a time; a byte not to be decoded shows
// as <Esc> (the only one there is).
std::string drain(InputBuffer& buffer) {
    std::string out;
    // The loop also ends at an ESC or a partial sequence that the buffer is still holding back,
    // because empty() is true then. An empty result can therefore mean "nothing yet" as well as
    // "nothing at all".
    while (!buffer.empty()) {
        const InputBuffer::ModuleByte next = buffer.takeByte();
        if (next.decode) {
            out += static_cast<char>(next.byte);
        } else {
            out += next.byte == 0x1B ? "<Esc>" : "<not decoded>";
        }
    }
    return out;
}

void add(InputBuffer& buffer, const std::string& bytes, int64_t at = 0) {
    buffer.add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at);
}

TEST(InputBufferTest, CrLfIsOneEnterEvenAcrossReads) {
    InputBuffer buffer;
    add(buffer, "1\r\n2\n\n");
    EXPECT_EQ(drain(buffer), "1\r2\n\n");
    add(buffer, "a\r");
    // The first drain-ready CR and its LF come in separate reads, so the buffer has to remember
    // across add() calls that the last byte was a CR.
    add(buffer, "\nb");
    EXPECT_EQ(drain(buffer), "a\rb");
}

TEST(InputBufferTest, KeySequencesArriveInTheFormsTheMenusKnow) {
    struct {
        std::string read;
        std::string delivered;    // at once
        std::string afterWait;    // once the line has been quiet for the wait
        const char* why;
    } cases[] = {
        {"\x1b[A", "\x1b[A", "", "a cursor key as it is"},
        {"\x1bOB", "\x1b[B", "", "application-mode cursor key"},
        {"\x1b[F", "\x1b[K", "", "End as xterm sends it"},
        {"\x1b[1~x", "\x1b[Hx", "", "Home as a VT sends it"},
        {"\x1b[3~", "", "", "Delete: no key of the menus, and its ESC must not cancel"},
        {"\x1b[5~\x1b[15~\x1bOP", "", "", "Page Up, F5, F1"},
        {"\x1b[[A\x1b[[E", "", "", "the Linux console's F1 and F5: no letters"},
        {"\x1b[1;5C", "", "", "a cursor key with a modifier"},
        {"\x1bO1", "", "", "ESC O and a digit: a sequence cut short, no key"},
        {"\x1b", "", "<Esc>", "ESC alone: Esc once the wait is over, and not to be decoded"},
        {"\x1bx", "<Esc>x", "", "ESC and a letter"},
        {"\x1b[", "", "", "a sequence cut short by the read, and no more came"},
        {"\x1b\x1b[A", "<Esc>\x1b[A", "", "ESC, then a cursor key"},
        {"a\x1b", "a", "<Esc>", "a key, then ESC alone"},
    };
    for (const auto& c : cases) {
        InputBuffer buffer;
        add(buffer, c.read, 1000);
        EXPECT_EQ(drain(buffer), c.delivered) << c.why;
        // One millisecond short of the deadline, which runs from the arrival at 1000; a lone ESC
        // must still be held back here.
        buffer.settle(1000 + Wait - 1);
        EXPECT_EQ(drain(buffer), "") << c.why << ": before the wait is over";
        buffer.settle(1000 + Wait);
        EXPECT_EQ(drain(buffer), c.afterWait) << c.why;
        // -1 means that no deadline is pending, so nothing is left to settle.
        EXPECT_EQ(buffer.settleAt(), -1) << c.why;
    }
}

// Each byte in a read of its own, the line found quiet in between for less
// than the wait: the module gets the cursor keys in its form, and of every
// other key nothing at all.
TEST(InputBufferTest, EveryTerminalsKeyComesAsACursorKeyOrNotAtAllHoweverItIsRead) {
    for (const auto& c : testing::TerminalKeys) {
        const uint8_t final = c.modifiers == 0 ? finalForCursorKey(c.key) : 0;
        const std::string expected = final != 0 ? std::string("\x1b[") + static_cast<char>(final) : "";
        InputBuffer whole;
        // The trailing "y" marks where the key ends: a sequence read too far would swallow it, and
        // one cut too early would leave stray bytes before it.
        add(whole, std::string(c.bytes) + "y");
        EXPECT_EQ(drain(whole), expected + "y") << c.name;

        InputBuffer slow;
        int64_t at = 0;
        // Each byte comes Wait - 1 after the one before, so the third arrives at 2 * (Wait - 1).
        // The sequence survives only because each byte starts the wait afresh.
        for (const char* p = c.bytes; *p != '\0'; ++p, at += Wait - 1) {
            slow.settle(at);
            add(slow, std::string(1, *p), at);
        }
        slow.settle(at);
        EXPECT_EQ(drain(slow), expected) << c.name << ", a byte at a time";
    }
}

TEST(InputBufferTest, AnEscWaitsForTheRestOfItsSequenceFromItsLastByte) {
    InputBuffer buffer;
    EXPECT_EQ(buffer.settleAt(), -1);
    add(buffer, "\x1b", 100);
    EXPECT_EQ(buffer.settleAt(), 100 + Wait);
    add(buffer, "[", 130);
    EXPECT_EQ(buffer.settleAt(), 130 + Wait);
    // This is 29 ms past the first deadline of 100 + Wait but 1 ms inside the renewed one, so the
    // sequence still completes.
    add(buffer, "A", 130 + Wait - 1);
    EXPECT_EQ(buffer.settleAt(), -1);
    EXPECT_EQ(drain(buffer), "\x1b[A");
}

// The host's own prompts take whole keys. A cursor key the module had begun
// to take is gone whole with the next takeKey: its rest is no key.
TEST(InputBufferTest, TheHostsPromptsTakeWholeKeys) {
    InputBuffer buffer;
    add(buffer, "\x1bOAx\x1b[Dz\x1b");
    EXPECT_EQ(buffer.takeKey(), KeyUp);
    EXPECT_EQ(buffer.takeKey(), 'x');
    // This takes just the ESC and leaves "[D" behind. takeKey() must still report the whole key,
    // or the prompt would read '[' and 'D' as typed letters.
    EXPECT_EQ(buffer.takeByte().byte, 0x1B);   // the module begins Left
    EXPECT_EQ(buffer.takeKey(), KeyLeft);
    EXPECT_EQ(drain(buffer), "z");
    buffer.settle(Wait);
    EXPECT_EQ(buffer.takeKey(), KeyEscape);
    EXPECT_TRUE(buffer.empty());
}

TEST(InputBufferTest, DropsNulBytes) {
    InputBuffer buffer;
    // The length is given because a std::string built from the bare literal would stop at the NUL.
    add(buffer, std::string("\r\0x", 3));   // telnet's CR NUL
    EXPECT_EQ(drain(buffer), "\rx");
    add(buffer, std::string("\x1b[\0A", 4));
    EXPECT_EQ(drain(buffer), "\x1b[A") << "not even inside a sequence";
}

TEST(InputBufferTest, ClearDropsEverythingAndTheLineFeedOfADroppedEnter) {
    InputBuffer buffer;
    add(buffer, "Thanks\r");
    // clear() discards the bytes but must keep the memory of the CR, or the LF that follows would
    // count as a second Enter.
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
    add(buffer, "\ny");
    EXPECT_EQ(drain(buffer), "y") << "the LF of the dropped CR LF is no Enter of its own";
}

TEST(InputBufferTest, ClearDropsTheKeyOfASequenceStillComingIn) {
    InputBuffer buffer;
    add(buffer, "yes\x1b[1", 0);
    // The sequence is unfinished here. Its key is dropped, yet the buffer must go on recognising
    // its remaining bytes up to the '~'; otherwise "5~" would arrive as typed keys.
    buffer.clear();
    add(buffer, "5~n", 30);
    EXPECT_EQ(drain(buffer), "n") << "the rest of F5 is no key; the n after it is";

    add(buffer, "\x1b", 100);
    buffer.clear();
    buffer.settle(100 + Wait);
    EXPECT_TRUE(buffer.empty()) << "an ESC read before the drop is no Esc";
}

}  // namespace
}  // namespace rosterix
