// The wildcard patterns of the name criterion.
#include "support/Wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace rosterix {
namespace {

TEST(Wildcard, MatchesAsTheShellDoesWithLetterCaseIgnored) {
    const struct {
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcardCheck(c.pattern.data(), c.pattern.size()), c.error) << "'" << c.pattern << "'";
    }
}

}  // namespace
}  // namespace rosterix
