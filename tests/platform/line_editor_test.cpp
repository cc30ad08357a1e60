// The line editor behind HostInput.
#include "platform/terminal/LineEditor.h"

#include <gtest/gtest.h>

#include <string>

#include "host/HostServices.h"

namespace rosterix {
namespace {

// Feeds keystrokes to a LineEditor byte by byte and checks the text it keeps, the echo it asks for
// and the moment it reports the line as done. The type helper gathers these into a Typed, which
// the tests compare with what a user would expect to see. An editor serves for one line here, so
// tests and table rows construct their own.
struct Typed {
    std::string text;
    std::string echo;
    bool done = false;
    size_t unusedBytes = 0;   // bytes left after Enter
};

Typed type(LineEditor& editor, const std::string& keys) {
    Typed typed;
    size_t i = 0;
    for (; i < keys.size() && !typed.done; ++i) {
        // The cast keeps bytes above 0x7F positive where char is signed: \xC3 arrives as 0xC3, not
        // as a negative number.
        LineEditor::Step step = editor.feed(static_cast<uint8_t>(keys[i]));
        typed.echo += step.echo;
        typed.done = step.done;
    }
    typed.text = editor.text();
    // The loop still steps i past the Enter before it stops, so Enter counts as used: of the 6
    // bytes in "ab\rcd\r", 3 are left.
    typed.unusedBytes = keys.size() - i;
    return typed;
}

TEST(LineEditorTest, EditsTheLineAndEchoesWhatIsTyped) {
    // An erased character echoes as backspace, space, backspace, which blanks it on screen. A
    // refused key echoes nothing: with max 2, "abc\bd" drops the c, erases the b and then has room
    // for d. Some literals are split because a hex escape would swallow a following hex digit such
    // as a or b.
    struct {
        const char* why;
        int max;
        int mode;
        std::string keys;
        std::string text;
        std::string echo;
    } cases[] = {
        {"typed text is echoed", 32, InputModeText, "ab d\r", "ab d", "ab d"},
        {"Enter alone gives the empty line", 32, InputModeText, "\r", "", ""},
        {"LF ends the line too", 32, InputModeText, "x\n", "x", "x"},
        {"backspace takes back the last character", 32, InputModeText, "abc\b\bd\r", "ad", "abc\b \b\b \bd"},
        {"DEL is a backspace as well", 32, InputModeText, "ab\x7F\r", "a", "ab\b \b"},
        {"backspace on an empty line does nothing", 32, InputModeText, "\b\x7F" "a\r", "a", "a"},
        {"no more than max characters", 5, InputModeNumber, "1234567\r", "12345", "12345"},
        {"max 0 takes nothing", 0, InputModeText, "abc\r", "", ""},
        {"room again after a backspace", 2, InputModeText, "abc\bd\r", "ad", "ab\b \bd"},
        {"digits only in number mode", 5, InputModeNumber, "1a-2 3\r", "123", "123"},
        {"control bytes are not text", 32, InputModeText, "a\t\x01" "b\r", "ab", "ab"},
        {"bytes above 0x7F are not text", 32, InputModeText, "a\xC3\xA9" "b\r", "ab", "ab"},
        {"cursor keys are swallowed whole", 32, InputModeText, "a\x1b[Db\x1b[Cc\r", "abc", "abc"},
        {"a sequence with parameters too", 32, InputModeText, "a\x1b[1;5Cb\x1b[3~\r", "ab", "ab"},
        {"and the ESC O form", 5, InputModeNumber, "1\x1bOA2\r", "12", "12"},
        {"ESC O takes any printable character", 5, InputModeNumber, "1\x1bO3" "2\r", "12", "12"},
        {"a control character breaks a sequence off", 32, InputModeText, "a\x1b[1\x7F\r", "", "a\b \b"},
        {"an ESC before a plain key is dropped", 32, InputModeText, "\x1bx\r", "x", "x"},
    };
    for (const auto& c : cases) {
        LineEditor editor(c.max, c.mode);
        Typed typed = type(editor, c.keys);
        EXPECT_TRUE(typed.done) << c.why;
        EXPECT_EQ(typed.text, c.text) << c.why;
        EXPECT_EQ(typed.echo, c.echo) << c.why;
    }
}

TEST(LineEditorTest, StopsAtTheFirstEnter) {
    LineEditor editor(32, InputModeText);
    Typed typed = type(editor, "ab\rcd\r");
    EXPECT_TRUE(typed.done);
    EXPECT_EQ(typed.text, "ab");
    EXPECT_EQ(typed.unusedBytes, 3u);
}

TEST(LineEditorTest, EnterInsideAnEscapeSequenceStillEndsTheLine) {
    LineEditor editor(32, InputModeText);
    // The sequence is still open after the bracket; if it swallowed the Enter, the user would have
    // to press it twice.
    Typed typed = type(editor, "a\x1b[\r");
    EXPECT_TRUE(typed.done);
    EXPECT_EQ(typed.text, "a");
}

}  // namespace
}  // namespace rosterix
