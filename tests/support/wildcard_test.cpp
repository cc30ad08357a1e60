// The wildcard patterns of the name criterion.
#include "support/Wildcard.h"

#include <gtest/gtest.h>

#include <string>

#include "console/Cp437.h"

namespace rosterix {
namespace {

// Each row gives a pattern, a text and the answer wanted, and a match must span the whole text:
// "Jo" fails on "Joe". The rows also fix the literal readings of special characters: `]` first in
// a set or after its `!`, `-` at either end of a set, a backslash that ends the pattern, and a `[`
// that is never closed, which wildcardCheck reports as an error further down.
TEST(Wildcard, MatchesAsTheShellDoesWithLetterCaseIgnored) {
    const struct {
        // Strings with a length, not C strings, so that the last row can hold a NUL as an ordinary
        // byte.
        std::string pattern;
        std::string text;
        bool matches;
    } cases[] = {
        {"Jo", "Jo", true},
        {"Jo", "Joe", false},
        {"Jo", "J", false},
        {"jo*", "JOHN SMITH", true},
        {"*smith", "John Smith", true},
        {"*smith", "John Smithers", false},
        {"*", "", true},
        {"*", "anything", true},
        {"?", "", false},
        {"?", "x", true},
        {"J?n", "Jan", true},
        {"J?n", "Jn", false},
        {"*a*b*c*", "xxaxxbxxcxx", true},
        {"*a*b*c*", "xxaxxcxxbxx", false},
        {"a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
        {"[abc]*", "Bob", true},
        {"[a-c]*", "Dee", false},
        {"[A-C]x", "bx", true},
        {"[!a-c]*", "Dee", true},
        {"[^a-c]*", "Ann", false},
        {"[!a]", "A", false},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[!]]", "x", true},
        {"[a-]", "-", true},
        {"[-a]", "-", true},
        {"[0-9][0-9]", "42", true},
        {"[0-9]", "x", false},
        {"\\*", "*", true},
        {"\\*", "x", false},
        {"a\\?", "a?", true},
        {"a\\", "a\\", true},
        {"[abc", "[abc", true},
        {"100%", "100%", true},
        // Code page 437 bytes match only themselves: é (0x82) is no E.
        {"L\x82vy", "L\x82vy", true},
        {"L?vy", "L\x82vy", true},
        {"Levy", "L\x82vy", false},
        {"[\x80-\x9F]*", "\x90mile", true},
        {std::string("a?c", 3), std::string("a\0c", 3), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcardMatch(c.pattern.data(), c.pattern.size(), c.text.data(), c.text.size()), c.matches)
            << "'" << c.pattern << "' on '" << c.text << "'";
    }
}

// Every byte matches another in a pattern when the two are one letter in
// either case, as code page 437 maps them to Unicode: A-Z and the capitals
// the code page holds of its small letters (U with diaeresis 0x9A and 0x81,
// sigma 0xE4 and 0xE5); a byte without a capital of its own only itself.
TEST(Wildcard, FoldsTheLettersOfCodePage437) {
    auto unicode = [](int byte) { return byte < 0x80 ? char32_t(byte) : Cp437High[byte - 0x80]; };
    // Tells only the two cases of one letter apart from other pairs; equal bytes give false here
    // and are covered by p == t below.
    auto sameLetter = [](char32_t a, char32_t b) {
        if (a > b) std::swap(a, b);
        const bool ascii = a >= U'A' && a <= U'Z' && b == a + 0x20;
        // U+00D7 and U+00F7 are 0x20 apart but are the signs for times and divide. Ending at 0xDE
        // keeps out U+00DF and U+00FF, also 0x20 apart and not one letter.
        const bool latin1 = a >= 0xC0 && a <= 0xDE && a != 0xD7 && b == a + 0x20;
        const bool greek = a >= 0x391 && a <= 0x3A9 && b == a + 0x20;
        return ascii || latin1 || greek;
    };
    int pairs = 0;
    for (int p = 1; p < 256; ++p) {
        // These four have a meaning of their own in a pattern; as text bytes they are still tried.
        if (p == '*' || p == '?' || p == '[' || p == '\\') continue;
        // The star has to take exactly the 'x', so the result hangs on p against t alone. Neither
        // array ends in NUL; the lengths passed bound them.
        const char pattern[] = {'*', static_cast<char>(p)};
        for (int t = 1; t < 256; ++t) {
            const char text[] = {'x', static_cast<char>(t)};
            const bool expected = p == t || sameLetter(unicode(p), unicode(t));
            ASSERT_EQ(wildcardMatch(pattern, 2, text, 2), expected) << std::hex << p << " on " << t;
            const char set[] = {'[', static_cast<char>(p), ']'};
            // After `[`, a `]` would be a member and `!` or `^` would negate, so the three bytes
            // would form no closed set.
            if (p != ']' && p != '!' && p != '^') {
                ASSERT_EQ(wildcardMatch(set, 3, text + 1, 1), expected) << std::hex << p << " in a set";
            }
            pairs += expected && p != t;
        }
    }
    // Guards the expectation itself: 36 letters, each counted as capital on small and small on
    // capital, give 72.
    EXPECT_EQ(pairs, 2 * (26 + 10)) << "A-Z and ten letters of the code page, each way";
    const std::string name = "J\x81rgen M\x81ller";
    const std::string pattern = "*M\x9ALLER";
    EXPECT_TRUE(wildcardMatch(pattern.data(), pattern.size(), name.data(), name.size()));
}

// In "[]" and "[!]" the `]` is a member, so the set stays open, while "[]]" closes at its second
// one. A range may hold one character, as "[a-a]" does, but may not run backwards.
TEST(Wildcard, RefusesEmptyPatternsAndOpenSets) {
    const struct {
        std::string pattern;
        WildcardError error;
    } cases[] = {
        {"", WildcardError::Empty},
        {"[", WildcardError::UnclosedBracket},
        {"Jo[hn", WildcardError::UnclosedBracket},
        {"[]", WildcardError::UnclosedBracket},
        {"[!]", WildcardError::UnclosedBracket},
        {"\\[", WildcardError::None},
        {"[]]", WildcardError::None},
        {"*", WildcardError::None},
        {"a\\", WildcardError::None},
        {"[z-a]*", WildcardError::EmptyRange},
        {"Jo[!b-a]", WildcardError::EmptyRange},
        {"[a-a]", WildcardError::None},
        {"[a-]", WildcardError::None},
        {"\\[z-a]", WildcardError::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcardCheck(c.pattern.data(), c.pattern.size()), c.error) << "'" << c.pattern << "'";
    }
}

}  // namespace
}  // namespace rosterix
