// Tests of FlagSet (letters, bit positions, text form, mirroring) and of
// BitSet1000.
#include "support/FlagSet.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/scripted/ScriptedHost.h"

namespace rosterix {
namespace {

// Checks the 32-flag set and the 1000-item bit set, mostly by walking tables of cases whose reason
// or input is printed on failure. The value, letter and text forms of a FlagSet are checked
// against one another, so a conversion that breaks in one direction shows up. The fixture keeps a
// ScriptedHost installed while a test runs; gtest builds a fresh fixture for each test and
// destroys it before the next, which fits the limit of one host at a time.
class FlagSetTest : public ::testing::Test {
protected:
    ScriptedHost host;
};

std::string textOf(FlagSet flags) {
    char text[sizeof FlagLetters];
    flags.writeText(text);
    return text;
}

TEST_F(FlagSetTest, FlagNSitsAtBit32MinusN) {
    struct Case {
        int flag;
        char letter;
        int bit;
    } cases[] = {
        {1, 'A', 31}, {8, 'H', 24}, {9, 'I', 23}, {25, 'Y', 7}, {26, 'Z', 6}, {27, '1', 5}, {32, '6', 0},
    };
    for (const Case& c : cases) {
        FlagSet flags;
        flags.set(c.flag);
        // The bit is 32 minus the flag number: flag 9, letter I, gives bit 23, which is
        // 0x00800000.
        EXPECT_EQ(flags.value(), uint32_t{1} << c.bit) << c.flag;
        EXPECT_EQ(FlagSet::letter(c.flag), c.letter);
        EXPECT_EQ(FlagSet::indexOf(c.letter), c.flag);
        EXPECT_EQ(FlagSet(std::string(1, c.letter).c_str()), flags);
        EXPECT_TRUE(flags.has(c.flag));
        flags.reset(c.flag);
        EXPECT_EQ(flags.value(), 0u);
    }
}

TEST_F(FlagSetTest, IndexOfNamesLettersInEitherCaseAndDigitsOneToSix) {
    struct Case {
        char c;
        int flag;
        const char* why;
    } cases[] = {
        {'a', 1, "lower case"},      {'z', 26, "lower case"}, {'6', 32, "last digit"},
        {'7', 0, "digit past 6"},    {'0', 0, "zero"},        {'-', 0, "the off mark"},
        {' ', 0, "blank"},           {'\0', 0, "the terminator is no pattern"},
        {'\xC1', 0, "high byte"},
    };
    // The high byte 0xC1 is 'A' (0x41) with the top bit set, so a lookup that dropped that bit
    // would wrongly answer 1.
    for (const Case& c : cases) EXPECT_EQ(FlagSet::indexOf(c.c), c.flag) << c.why;
    // 0 and 33 lie just outside the flag numbers on either side.
    EXPECT_EQ(FlagSet::letter(0), '?');
    EXPECT_EQ(FlagSet::letter(33), '?');
}

TEST_F(FlagSetTest, TextFormShowsLettersOnAndDashesOff) {
    struct Case {
        const char* typed;
        std::string shown;
        std::string letters;
        const char* why;
    } cases[] = {
        {"", std::string(32, '-'), "", "empty set"},
        {"abc", "ABC" + std::string(29, '-'), "ABC", "lower case typed"},
        {" -0789-\t.", std::string(32, '-'), "", "nothing that names a flag"},
        {"6a6A", "A" + std::string(30, '-') + "6", "A6", "named twice is simply on"},
        {"ZY1", std::string(24, '-') + "YZ1" + std::string(5, '-'), "YZ1", "letters then digits"},
        {FlagLetters, FlagLetters, FlagLetters, "all"},
    };
    for (const Case& c : cases) {
        FlagSet flags;
        // For "6a6A" the 6 sets bit 0 and the a sets bit 31; the repeats change nothing, so the
        // value stays 0x80000001.
        uint32_t parsed = flags.parse(c.typed);
        EXPECT_EQ(parsed, flags.value()) << c.why;
        EXPECT_EQ(textOf(flags), c.shown) << c.why;
        // Room for all 32 characters and the terminator, the longest result of either writer
        // below.
        char written[33];
        flags.writeText(written);
        EXPECT_EQ(written, c.shown) << "without the heap: " << c.why;
        flags.writeLetters(written);
        EXPECT_EQ(written, c.letters) << c.why;
        // Dashes name no flag, so parsing the 32-character form skips them and yields the same
        // set.
        EXPECT_EQ(FlagSet(c.shown.c_str()), flags) << "text form reads back: " << c.why;
    }
    FlagSet reused(0x12345678u);
    reused.parse("B");
    // B is flag 2, hence bit 30; none of the earlier bits may survive.
    EXPECT_EQ(reused.value(), 0x40000000u);   // parse starts from nothing
}

TEST_F(FlagSetTest, FlagNumbersOutsideOneTo32AreIgnored) {
    // Starting full makes a stray reset visible as a lost bit; the empty set further down does the
    // same for a stray set.
    FlagSet flags(0xFFFFFFFFu);
    for (int n : {0, 33, -1}) {
        EXPECT_FALSE(flags.has(n));
        flags.reset(n);
    }
    EXPECT_EQ(flags.value(), 0xFFFFFFFFu);
    flags.clear();
    flags.set(0);
    flags.set(33);
    EXPECT_EQ(flags.value(), 0u);
}

TEST_F(FlagSetTest, AddAndRemoveCombineSets) {
    FlagSet flags("ABC");
    // C is in both sets and simply stays on.
    flags.add(FlagSet("CD"));
    EXPECT_EQ(textOf(flags), "ABCD" + std::string(28, '-'));
    // A and D go; 6 was never on, and removing it must not turn it on.
    flags.remove(FlagSet("AD6"));
    EXPECT_EQ(textOf(flags), "-BC" + std::string(29, '-'));
    flags.addText("z");
    flags.removeText("b");
    // BC plus z is BCZ, and taking b away leaves CZ; both text calls accept lower case.
    EXPECT_EQ(flags, FlagSet("CZ"));
}

TEST_F(FlagSetTest, MirrorReversesTheFlagOrder) {
    struct Case {
        uint32_t before;
        uint32_t after;
    } cases[] = {
        {0x80000000u, 0x00000001u},   // A becomes 6
        {0x00000001u, 0x80000000u},
        {0x12345678u, 0x1E6A2C48u},   // bit reversal
        {0xFFFF0000u, 0x0000FFFFu},
        {0u, 0u},
    };
    for (const Case& c : cases) {
        FlagSet flags(c.before);
        // Flag n trades places with flag 33 - n, so a second mirror restores the original value.
        flags.mirror();
        EXPECT_EQ(flags.value(), c.after) << std::hex << c.before;
        flags.mirror();
        EXPECT_EQ(flags.value(), c.before);
    }
}

TEST_F(FlagSetTest, BitSet1000StartsFullAndFlipsSingleBits) {
    BitSet1000 items;
    // 1000 items at eight to a byte fill exactly 125 bytes.
    std::array<uint8_t, 125> expected;
    expected.fill(0xFF);
    // Copies the raw array into a std::array, which can be compared by value.
    auto bytes = [&items] { return std::to_array(items.bytes); };
    EXPECT_EQ(bytes(), expected);
    // ASSERT stops at the first missing item instead of reporting up to a thousand.
    for (int k = 1; k <= 1000; ++k) ASSERT_TRUE(items.has(k)) << k;

    // toggle returns the new state. Item k sits in byte (k - 1) / 8 at bit (k - 1) % 8, lowest bit
    // first, so item 1 clears bit 0 of byte 0 and leaves 0xFE.
    EXPECT_FALSE(items.toggle(1));
    expected[0] = 0xFE;
    EXPECT_EQ(bytes(), expected);
    // 999 / 8 is 124 with remainder 7: the top bit of the last byte, leaving 0x7F.
    EXPECT_FALSE(items.toggle(1000));
    expected[124] = 0x7F;
    // 9 / 8 is 1 with remainder 1, so byte 1 becomes 0xFD.
    items.reset(10);
    expected[1] = 0xFD;
    EXPECT_EQ(bytes(), expected);
    EXPECT_FALSE(items.has(10));

    EXPECT_TRUE(items.toggle(1));
    items.set(10);
    expected[0] = 0xFF;
    expected[1] = 0xFF;
    EXPECT_EQ(bytes(), expected);

    // By the same formula item 1001 would land in byte 125, one past the end of the array.
    for (int k : {0, 1001, -8}) {   // outside the set: false, nothing changes
        EXPECT_FALSE(items.has(k));
        EXPECT_FALSE(items.toggle(k));
        items.reset(k);
    }
    EXPECT_EQ(bytes(), expected);
}

}  // namespace
}  // namespace rosterix
