// The table of cursor-key sequences, the shape of a sequence, and the key
// reader, which turns a terminal's bytes into keys, against a clock the tests
// set.
#include "console/KeySequences.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/KeyInput.h"
#include "tests/console/TerminalKeys.h"

namespace rosterix {
namespace {

// A complete sequence as a terminal sends it (the bytes after its ESC) read
// by a key reader: the final character of ESC "[" final for the cursor key
// it stands for without a modifier, or 0 when it is no such key.
uint8_t finalFor(const std::string& afterEscape) {
    KeyReader reader(0);
    int keys = 0;
    TerminalKey last{NoKey, 0};
    auto take = [&keys, &last](TerminalKey key) {
        ++keys;
        last = key;
    };
    reader.feed(KeyEscape, 0, take);
    for (char c : afterEscape) reader.feed(static_cast<uint8_t>(c), 0, take);
    if (keys != 1 || reader.waiting() || last.modifiers != 0) return 0;
    return finalForCursorKey(last.code);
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

TEST(KeySequencesTest, EachCursorKeyHasTheFinalOfItsDecodedForm) {
    for (uint8_t final : std::string("ABCDHK")) EXPECT_EQ(finalForCursorKey(cursorKeyForFinal(final)), final) << final;
    for (uint16_t key : {KeyInsert, KeyDelete, KeyPageUp, KeyF1, KeyCenter, uint16_t{'A'}, uint16_t{KeyEscape}, NoKey}) {
        EXPECT_EQ(finalForCursorKey(key), 0) << std::hex << key;
    }
}

// The reader waits Wait ms after a byte of a sequence begun; the tests say
// when each byte comes and when the line was found quiet.
constexpr int64_t Wait = 150;
constexpr int64_t SlowLine = 30;   // ms a byte

class KeyReaderTest : public ::testing::Test {
protected:
    void feed(const std::string& bytes, int64_t at) {
        for (char c : bytes) reader.feed(static_cast<uint8_t>(c), at, sink());
    }
    void settle(int64_t at) { reader.settle(at, sink()); }
    // The keys given since the last call.
    std::vector<TerminalKey> taken() { return std::exchange(keys, {}); }

    KeyReader::KeySink sink() { return keep; }

    std::vector<TerminalKey> keys;
    std::function<void(TerminalKey)> keep = [this](TerminalKey key) { keys.push_back(key); };
    KeyReader reader{Wait};
};

std::vector<TerminalKey> one(uint16_t code, uint8_t modifiers = 0) { return {TerminalKey{code, modifiers}}; }
constexpr TerminalKey Esc{KeyEscape, 0};

TEST_F(KeyReaderTest, EachTerminalsSequenceIsOneKeyAndTheByteAfterItIsItsOwn) {
    for (const auto& c : testing::TerminalKeys) {
        feed(c.bytes, 0);
        EXPECT_EQ(taken(), one(c.key, c.modifiers)) << c.name;
        EXPECT_FALSE(reader.waiting()) << c.name;
        feed("y", 0);
        EXPECT_EQ(taken(), one('y')) << c.name << ": the key after it";
    }
}

// However the line cuts a sequence up, with the line found quiet between the
// pieces for anything short of the wait, it is the same one key.
TEST_F(KeyReaderTest, ASequenceSplitAnywhereOrSentSlowlyIsStillOneKey) {
    for (const auto& c : testing::TerminalKeys) {
        const std::string bytes = c.bytes;
        for (size_t split = 1; split < bytes.size(); ++split) {
            feed(bytes.substr(0, split), 0);
            settle(Wait - 1);
            EXPECT_TRUE(taken().empty()) << c.name << " split after byte " << split;
            feed(bytes.substr(split), Wait - 1);
            EXPECT_EQ(taken(), one(c.key, c.modifiers)) << c.name << " split after byte " << split;
        }
        for (int64_t gap : {SlowLine, Wait - 1}) {
            int64_t at = 1000;
            for (char byte : bytes) {
                settle(at);   // the line quiet until the byte comes
                feed(std::string(1, byte), at);
                at += gap;
            }
            EXPECT_EQ(taken(), one(c.key, c.modifiers)) << c.name << ", a byte every " << gap << " ms";
        }
    }
}

TEST_F(KeyReaderTest, EscAloneCountsOnceTheLineWasQuietForTheWait) {
    feed("\x1b", 100);
    EXPECT_TRUE(reader.waiting());
    EXPECT_EQ(reader.settleAt(), 100 + Wait);
    settle(100 + Wait - 1);
    EXPECT_TRUE(taken().empty());
    settle(100 + Wait);
    EXPECT_EQ(taken(), std::vector<TerminalKey>{Esc});
    EXPECT_FALSE(reader.waiting());
    // The key typed after it is a key of its own, "[" and "O" too.
    feed("[A", 400);
    EXPECT_EQ(taken(), (std::vector<TerminalKey>{{'[', 0}, {'A', 0}}));
}

// A reader that was busy elsewhere finds the rest of the sequence read late:
// only settle ends the wait, never a byte's time.
TEST_F(KeyReaderTest, BytesReadLateStillFinishTheirSequence) {
    feed("\x1b", 0);
    feed("[[", 10 * Wait);
    feed("A", 20 * Wait);
    EXPECT_EQ(taken(), one(testing::functionKey(1)));
}

TEST_F(KeyReaderTest, ASequenceCutShortIsNoKeyAndWhatComesAfterTheWaitCounts) {
    for (const char* begun : {"\x1b[", "\x1bO", "\x1b[[", "\x1b[1;5", "\x1b[?", "\x1b[ ", "\x1bO2"}) {
        feed(begun, 0);
        settle(Wait - 1);
        EXPECT_TRUE(reader.waiting()) << begun + 1;
        settle(Wait);
        EXPECT_FALSE(reader.waiting()) << begun + 1;
        feed("n", Wait + 1);
        EXPECT_EQ(taken(), one('n')) << begun + 1;
    }
}

TEST_F(KeyReaderTest, AByteThatFitsNoSequenceBreaksItOffAndCountsOnItsOwn) {
    struct {
        std::string bytes;
        std::vector<TerminalKey> keys;
        const char* why;
    } cases[] = {
        {"a\x7f\xff\r", {{'a', 0}, {0x7F, 0}, {0xFF, 0}, {'\r', 0}}, "characters are themselves"},
        {"\x1bx", {Esc, {'x', 0}}, "ESC and a letter: Esc, then the letter"},
        {"\x1b\r", {Esc, {'\r', 0}}, "ESC and Enter"},
        {"\x1b\x1b[A", {Esc, {KeyUp, 0}}, "two ESCs: Esc, then the sequence of the second"},
        {"\x1b[1\r", {{'\r', 0}}, "a control character ends CSI; the start gives nothing"},
        {"\x1b[\x7f", {{0x7F, 0}}, "and DEL"},
        {"\x1b[\xc3\xa9", {{0xC3, 0}, {0xA9, 0}}, "and a byte above 0x7F"},
        {"\x1bO \r", {{' ', 0}, {'\r', 0}}, "SS3 takes no intermediate"},
        {"\x1b[[\x01", {{0x01, 0}}, "the Linux console's form ends in a letter"},
        {"\x1bO\x1b[B", {{KeyDown, 0}}, "an ESC ends the sequence begun and starts its own"},
    };
    for (const auto& c : cases) {
        feed(c.bytes, 0);
        EXPECT_EQ(taken(), c.keys) << c.why;
        EXPECT_FALSE(reader.waiting()) << c.why;
    }
}

TEST_F(KeyReaderTest, ADroppedSequenceGivesNoKeyButTheBytesAfterItCount) {
    feed("\x1b[1", 0);
    reader.dropWaiting();
    feed("5~y", 10);
    EXPECT_EQ(taken(), one('y')) << "the rest of F5 dropped, the y after it kept";

    feed("\x1b", 20);
    reader.dropWaiting();
    settle(20 + Wait);
    EXPECT_TRUE(taken().empty()) << "a dropped ESC is no Esc";

    feed("\x1b", 400);
    reader.dropWaiting();
    feed("x\x1bOA", 410);
    EXPECT_EQ(taken(), (std::vector<TerminalKey>{{'x', 0}, {KeyUp, 0}})) << "the ESC dropped, what came after kept";

    reader.dropWaiting();   // nothing waits: nothing to drop
    feed("\x1b[B", 500);
    EXPECT_EQ(taken(), one(KeyDown));
}

}  // namespace
}  // namespace rosterix
