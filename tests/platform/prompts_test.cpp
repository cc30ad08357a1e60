// The key decisions of the host's yes/no and more-prompts, the page count of
// a listing, and the buffer of typed bytes.
#include "platform/terminal/Prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/InputBuffer.h"

namespace rosterix {
namespace {

// Covers the decisions behind the host's prompts without a terminal. yesNoFor and moreKeyFor map
// one key to an answer, with None for a key that means nothing. MorePager counts the rows a
// listing has used and says when the more-prompt is due; reset must come before a new listing,
// since it also ends continuous running. InputBuffer takes raw bytes as they are read and hands
// them out one at a time, with line ends and key sequences brought to one form.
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
    // Unlike at the yes/no prompt, a space counts here: it turns the page.
    struct {
        uint8_t key;
        MoreKey choice;
    } cases[] = {
        {'N', MoreKey::Stop},       {'q', MoreKey::Stop},     {0x1B, MoreKey::Stop},
        {'\r', MoreKey::NextPage},  {'y', MoreKey::NextPage}, {' ', MoreKey::NextPage},
        {'c', MoreKey::Continuous}, {'C', MoreKey::Continuous}, {'x', MoreKey::None},
        {'1', MoreKey::None},
    };
    for (const auto& c : cases) EXPECT_EQ(moreKeyFor(c.key), c.choice) << "key " << int(c.key);
}

TEST(MorePagerTest, PromptsWhenThePageLeavesOnlyThePromptRow) {
    MorePager pager;
    pager.reset();
    // On 25 rows the prompt needs the last one, so 24 lines fill a page: 23 are not enough, one
    // more is.
    pager.countLines(23);
    EXPECT_FALSE(pager.promptDue(25));
    pager.countLines(1);
    EXPECT_TRUE(pager.promptDue(25));
    pager.nextPage();
    EXPECT_FALSE(pager.promptDue(25));
    pager.countLines(30);
    pager.screenCleared();
    EXPECT_FALSE(pager.promptDue(25));
}

TEST(MorePagerTest, ContinuousRunsUntilTheNextListing) {
    MorePager pager;
    pager.reset();
    pager.countLines(24);
    pager.runContinuously();
    pager.countLines(100);
    EXPECT_FALSE(pager.promptDue(25));
    // Nothing but this call ends the continuous mode here; the 24 lines after it are due for a
    // prompt again.
    pager.reset();
    pager.countLines(24);
    EXPECT_TRUE(pager.promptDue(25));
}

// How many lines a listing shows before the more-prompt is due.
int linesUntilPrompt(const std::string& line, int columns, int rows) {
    MorePager pager;
    pager.reset();
    // The bound keeps a pager that never asks from looping forever; the 0 returned then matches no
    // expected count.
    for (int n = 1; n <= 1000; ++n) {
        pager.countText(line, columns);
        if (pager.promptDue(rows)) return n;
    }
    return 0;
}

TEST(MorePagerTest, CountsTheRowsThatLongLinesWrapOnto) {
    const std::string line72 = std::string(72, 'x') + "\n";
    // 72 characters on 60 columns take two rows. With 15 rows, 14 are free for text, which is 7
    // lines. With 16 rows 15 are free, but an eighth line would need 16, so the prompt comes after
    // 7 again and no line loses its upper half.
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

// Empties the buffer as a side effect, so a test can add more bytes and drain again.
std::string drain(InputBuffer& buffer) {
    std::string out;
    while (!buffer.empty()) out += static_cast<char>(buffer.take());
    return out;
}

void add(InputBuffer& buffer, const std::string& bytes) {
    // The size is passed along, so a NUL byte inside the string reaches the buffer too.
    buffer.add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(InputBufferTest, CrLfIsOneEnterEvenAcrossReads) {
    InputBuffer buffer;
    add(buffer, "1\r\n2\n\n");
    EXPECT_EQ(drain(buffer), "1\r2\n\n");
    add(buffer, "a\r");
    // The buffer has been drained up to the first add's bytes, yet it must still remember that the
    // last byte read was a CR to drop this LF.
    add(buffer, "\nb");
    EXPECT_EQ(drain(buffer), "a\rb");
}

TEST(InputBufferTest, KeySequencesArriveInTheFormsTheMenusKnow) {
    // Home and End are rewritten to one form, and complete sequences for other keys vanish whole:
    // if only "[3~" went, the ESC left over would act as a cancel. An unfinished or unknown
    // sequence passes through unchanged.
    struct {
        std::string read;
        std::string delivered;
        const char* why;
    } cases[] = {
        {"\x1b[A", "\x1b[A", "a cursor key as it is"},
        {"\x1bOB", "\x1b[B", "application-mode cursor key"},
        {"\x1b[F", "\x1b[K", "End as xterm sends it"},
        {"\x1b[1~x", "\x1b[Hx", "Home as a VT sends it"},
        {"\x1b[3~", "", "Delete: no key of the menus, and its ESC must not cancel"},
        {"\x1b[5~\x1b[15~\x1bOP", "", "Page Up, F5, F1"},
        {"\x1b[1;5C", "", "a cursor key with a modifier"},
        {"\x1bO1", "\x1bO1", "ESC O and a digit: no key, passed on"},
        {"\x1b", "\x1b", "ESC alone"},
        {"\x1bx", "\x1bx", "ESC and a letter"},
        {"\x1b[", "\x1b[", "a sequence cut short by the read"},
        {"\x1b\x1b[A", "\x1b\x1b[A", "ESC, then a cursor key"},
    };
    for (const auto& c : cases) {
        InputBuffer buffer;
        add(buffer, c.read);
        EXPECT_EQ(drain(buffer), c.delivered) << c.why;
    }
}

TEST(InputBufferTest, DropsNulBytes) {
    InputBuffer buffer;
    // The explicit length 3 is needed; without it the string would end at the NUL and the x would
    // be lost.
    add(buffer, std::string("\r\0x", 3));   // telnet's CR NUL
    EXPECT_EQ(drain(buffer), "\rx");
}

TEST(InputBufferTest, ClearDropsEverythingAndTheLineFeedOfADroppedEnter) {
    InputBuffer buffer;
    add(buffer, "Thanks\r");
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
    // clear() empties the bytes but must keep the memory of the CR, or this LF would answer the
    // next prompt with its default.
    add(buffer, "\ny");
    EXPECT_EQ(drain(buffer), "y") << "the LF of the dropped CR LF is no Enter of its own";
}

}  // namespace
}  // namespace rosterix
