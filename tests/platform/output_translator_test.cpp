// Output translation of the terminal host: colour codes, code page 437,
// control characters, and the screen memory used to draw the screen again.
#include "platform/terminal/OutputTranslator.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/ScreenMemory.h"

namespace rosterix {
namespace {

// Checks the path of module text to the terminal: OutputTranslator rewrites bytes according to an
// OutputStyle, localeIsUtf8 and colorWanted make yes/no choices from environment values passed as
// arguments, and ScreenMemory keeps recent output for a redraw. The first two style fields switch
// colour and UTF-8. The parts are tested separately, so the ScreenMemory tests record terminal
// bytes directly instead of running them through a translator.
constexpr OutputStyle ColorUtf8{true, true};
constexpr OutputStyle PlainUtf8{false, true};
constexpr OutputStyle ColorCp437{true, false};
// The third field is about cursor sequences; the styles that leave it out have them, as the form
// feed rows show.
constexpr OutputStyle Dumb{false, true, false};

struct TranslationCase {
    const char* why;
    OutputStyle style;
    std::string in;
    std::string out;
};

TEST(OutputTranslatorTest, TranslatesModuleTextForTheTerminal) {
    // The colour sequences start with a 0 that resets what came before: code 1 turns bold on, and
    // code 3 after it is plain 35 without bold. "\x02" "1" is split because \x021 would be read as
    // one escape.
    const TranslationCase cases[] = {
        {"plain ASCII passes", ColorUtf8, "Select: ", "Select: "},
        {"a colour code becomes its ANSI colour", ColorUtf8, "\x02" "1", "\x1b[0;1;32m1"},
        {"every code 1 to 7 has a colour", ColorUtf8, "\x01\x03\x04\x05\x06\x07",
         "\x1b[0;1;31m\x1b[0;35m\x1b[0;1m\x1b[0;34m\x1b[0;36m\x1b[0m"},
        {"without colour the codes vanish", PlainUtf8, "\x05[\x02" "1\x07]", "[1]"},
        {"codes 17 to 23 take no column", ColorUtf8, "a\x11\x14\x17" "b", "ab"},
        {"box characters become UTF-8", ColorUtf8, "\xC9\xCD\xBB\xBA\xC4", "╔═╗║─"},
        {"with --cp437 box characters stay bytes", ColorCp437, "\xC9\xCD\xBB", "\xC9\xCD\xBB"},
        {"the rest of the upper half too", PlainUtf8, "\x80\x9E\xE1\xFE\xFF", "Ç₧ß■\u00A0"},
        {"a line end becomes CR LF", PlainUtf8, "a\nb\n\n", "a\r\nb\r\n\r\n"},
        {"a form feed clears and homes", PlainUtf8, "\fx", "\x1b[H\x1b[2Jx"},
        {"without cursor sequences a form feed is a line end", Dumb, "a\fx", "a\r\nx"},
        {"CR, BS and tab pass", PlainUtf8, "\r\b\tz", "\r\b\tz"},
        {"ESC from a user name cannot drive the terminal", ColorUtf8, "Bob\x1b[2J", "Bob?[2J"},
        {"other control bytes keep their column", PlainUtf8, "\x0B\x10\x7F", "???"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputTranslator(c.style).translate(c.in), c.out) << c.why;
    }
}

TEST(OutputTranslatorTest, PcAttributeBecomesAnsiForegroundAndBackground) {
    std::string out;
    // The low four bits are the foreground, the next ones the background. PC colours count blue as
    // 1 and red as 4, ANSI the other way round. In 0x1E, foreground 14 is bright (8) plus 6, which
    // becomes ANSI 3 and so 93; background 1 becomes 4 and so 44.
    OutputTranslator(ColorUtf8).attribute(0x1E, out);   // yellow on blue
    EXPECT_EQ(out, "\x1b[0;93;44m");
    out.clear();
    OutputTranslator(ColorUtf8).attribute(0x04, out);   // red on black
    EXPECT_EQ(out, "\x1b[0;31;40m");
    out.clear();
    OutputTranslator(PlainUtf8).attribute(0x1E, out);
    EXPECT_EQ(out, "");
}

TEST(OutputTranslatorTest, LocaleIsUtf8FollowsTheFirstSetVariable) {
    // The first variable that is set and not empty decides alone: LC_ALL "C" gives false although
    // LANG names UTF-8.
    struct {
        const char* why;
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        bool utf8;
    } cases[] = {
        {"LANG alone", nullptr, nullptr, "C.UTF-8", true},
        {"the utf8 spelling", nullptr, nullptr, "en_US.utf8", true},
        {"LC_ALL wins over LANG", "C", nullptr, "C.UTF-8", false},
        {"an empty LC_ALL does not count", "", "de_DE.UTF-8", "C", true},
        {"LC_CTYPE wins over LANG", nullptr, "POSIX", "C.UTF-8", false},
        {"a single-byte locale", nullptr, nullptr, "en_US.ISO-8859-1", false},
        {"UTF-16 is not UTF-8", nullptr, nullptr, "x.UTF-16", false},
        {"nothing set", nullptr, nullptr, nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(localeIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8) << c.why;
}

TEST(OutputTranslatorTest, ColourUnlessTheOptionOrNoColorSaysOtherwise) {
    EXPECT_TRUE(colorWanted(false, nullptr));
    EXPECT_TRUE(colorWanted(false, "")) << "an empty NO_COLOR does not count";
    EXPECT_FALSE(colorWanted(false, "1"));
    EXPECT_FALSE(colorWanted(true, nullptr));
}

TEST(ScreenMemoryTest, KeepsOnlyWhatFollowsTheLastClear) {
    ScreenMemory screen(1024);
    screen.record("old\r\n");
    // Two clears in one record: the cut has to be at the second, or "menu" would survive.
    screen.record(std::string("x") + std::string(AnsiClearScreen) + "menu\r\n" + std::string(AnsiClearScreen) + "new");
    screen.record("er\r\n");
    EXPECT_EQ(screen.bytes(), "newer\r\n");
}

TEST(ScreenMemoryTest, OverCapacityDropsTheOldestWholeLines) {
    ScreenMemory screen(12);
    screen.record("line one\r\nline two\r\n");   // 20 bytes: the first line must go whole
    EXPECT_EQ(screen.bytes(), "line two\r\n");
    // The 10 bytes kept plus these 13 make 23. Without "line two" 13 remain, still one over the
    // capacity of 12, so the cut must fall inside the line.
    screen.record("\x1b[0;36mcolour");           // no line end to cut at: the excess goes
    EXPECT_EQ(screen.bytes().size(), 12u);
}

}  // namespace
}  // namespace rosterix
