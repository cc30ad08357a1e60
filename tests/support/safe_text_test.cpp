// Terminal-safe text: what reaches the screen from outside.
#include "support/SafeText.h"

#include <gtest/gtest.h>

#include <string>

namespace rosterix {
namespace {

// The size counts the terminator, so at most size - 1 bytes of text come back.
std::string safe(const std::string& text, size_t size = 256) {
    std::string out(size, '\0');
    // The count returned leaves out the terminator; were it included, the result would end in a
    // NUL and match no expected text.
    out.resize(safeText(text.data(), text.size(), out.data(), size));
    return out;
}

// Malformed input gives one mark per byte (C0 AF becomes two), but a well-formed C1 control gives
// one for its whole character (C2 9B becomes one).
TEST(SafeText, EveryUnsafeByteBecomesAQuestionMark) {
    const struct {
        // A std::string, not a char pointer, so that the case with a NUL inside keeps all 5 bytes.
        std::string in;
        std::string out;
        const char* why;
    } cases[] = {
        {"Jo Bloggs", "Jo Bloggs", "plain ASCII stays"},
        {"caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80", "valid UTF-8 stays"},
        {"a\x1B[2Jb", "a?[2Jb", "ESC"},
        {"bell\x07", "bell?", "BEL"},
        {std::string("nul\0x", 5), "nul?x", "a NUL inside"},
        {"tab\tline\n", "tab?line?", "tab and line end"},
        {"del\x7F", "del?", "DEL"},
        {"\xC2\x9B" "31m", "?31m", "C1 CSI"},
        {"\xC3", "?", "a sequence cut short"},
        {"\xC0\xAF", "??", "an overlong form"},
        {"\xED\xA0\x80", "???", "a surrogate"},
        {"\xF5\x80\x80\x80", "????", "above U+10FFFF"},
        {"\xFF", "?", "a byte that never starts a character"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe(c.in), c.out) << c.why;
}

// Running out of room leaves no mark, unlike input that itself ends inside a sequence.
TEST(SafeText, CutsAtAWholeCharacter) {
    EXPECT_EQ(safe("ab\xC3\xA9", 4), "ab") << "the two bytes of the e do not fit beside the terminator";
    EXPECT_EQ(safe("abc", 1), "");
}

}  // namespace
}  // namespace rosterix
