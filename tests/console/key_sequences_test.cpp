// The table of cursor-key sequences and the shape of a sequence, which the key
// input and the terminal host share.
#include "console/KeySequences.h"

#include <gtest/gtest.h>

#include <string>

#include "console/KeyInput.h"

namespace rosterix {
namespace {

uint8_t finalFor(const std::string& afterEscape) {
    return cursorKeyFinalFor(reinterpret_cast<const uint8_t*>(afterEscape.data()), afterEscape.size());
}

TEST(KeySequencesTest, EveryFormOfACursorKeyIsDecodedAsThatKey) {
    struct {
        std::string sent;   // after the ESC
        uint16_t key;
    } cases[] = {
        {"[A", KeyUp},    {"OA", KeyUp},    {"[B", KeyDown},  {"OB", KeyDown},  {"[C", KeyRight},
        {"OC", KeyRight}, {"[D", KeyLeft},  {"OD", KeyLeft},  {"[H", KeyHome},  {"OH", KeyHome},
        {"[1~", KeyHome}, {"[7~", KeyHome}, {"[K", KeyEnd},   {"[F", KeyEnd},   {"OF", KeyEnd},
        {"[4~", KeyEnd},  {"[8~", KeyEnd},
    };
    for (const auto& c : cases) EXPECT_EQ(cursorKeyForFinal(finalFor(c.sent)), c.key) << c.sent;
}

TEST(KeySequencesTest, OtherSequencesAreNoCursorKey) {
    for (const char* sent : {"[3~", "[2~", "[5~", "[15~", "OP", "[1;5C", "[Z", "[a", "[", "O", "[1", "[AA", ""}) {
        EXPECT_EQ(finalFor(sent), 0) << sent;
    }
}

TEST(KeySequencesTest, OnlyTheSixFinalsOfTheDecodedFormAreKeys) {
    // ESC [ F is a form the host maps; the key input itself does not decode it.
    for (int c = 0; c < 256; ++c) {
        const bool key = std::string("ABCDHK").find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(cursorKeyForFinal(static_cast<uint8_t>(c)) != NoKey, key) << c;
    }
}

TEST(EscapeSequenceScannerTest, FollowsTheShapeOfASequence) {
    using Step = EscapeSequenceScanner::Step;
    // Each case feeds its characters in turn: all but the last give More.
    struct {
        std::string after;   // the characters after the ESC
        Step last;
        const char* why;
    } cases[] = {
        {"[A", Step::Complete, "a cursor key"},
        {"[1;5C", Step::Complete, "parameters before the final character"},
        {"[ ~", Step::Complete, "an intermediate"},
        {"[\x7E", Step::Complete, "the highest final character"},
        {"[1\r", Step::Broken, "a control character breaks it off"},
        {"[\x7F", Step::Broken, "DEL is no final character"},
        {"OA", Step::Complete, "ESC O and a letter"},
        {"O1", Step::Complete, "ESC O and any printable character"},
        {"O\r", Step::Broken, "ESC O and a control character"},
        {"x", Step::Broken, "ESC and a letter is no sequence"},
        {"\x1b", Step::Broken, "nor are two ESCs"},
    };
    for (const auto& c : cases) {
        EscapeSequenceScanner scanner;
        for (size_t i = 0; i + 1 < c.after.size(); ++i) {
            EXPECT_EQ(scanner.feed(static_cast<uint8_t>(c.after[i])), Step::More) << c.why;
        }
        EXPECT_EQ(scanner.feed(static_cast<uint8_t>(c.after.back())), c.last) << c.why;
    }
}

}  // namespace
}  // namespace rosterix
