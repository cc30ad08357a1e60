// Key queues, ANSI decoding, timed waits and the single-key choice, run
// against the scripted host and its tick counter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/KeyInput.h"
#include "console/RunState.h"
#include "host/ModuleFrame.h"
#include "tests/scripted/ScriptedHost.h"

namespace rosterix {
namespace {

TEST(KeyQueue, KeepsArrivalOrderAndRefusesTheKeyBeyondCapacity) {
    ScriptedHost host;
    KeyQueue queue(64);
    for (uint16_t k = 1; k <= 64; ++k) EXPECT_TRUE(queue.push(k));
    EXPECT_FALSE(queue.push(65));
    EXPECT_EQ(queue.count(), 64);
    EXPECT_EQ(queue.peek(), 1);
    for (uint16_t k = 1; k <= 64; ++k) EXPECT_EQ(queue.pop(), k);
    EXPECT_EQ(queue.pop(), NoKey);
    EXPECT_EQ(queue.peek(), NoKey);
    // The slot that held the 64th key is NoKey again, so the queue fills anew.
    for (uint16_t k = 1; k <= 64; ++k) EXPECT_TRUE(queue.push(k));
    EXPECT_FALSE(queue.push(65));
}

TEST(KeyQueue, RefusesKeyZero) {
    ScriptedHost host;
    KeyQueue queue(4);
    EXPECT_FALSE(queue.push(0));
    EXPECT_EQ(queue.count(), 0);
}

TEST(KeyQueue, PushTextPushesAllCharactersOrNone) {
    ScriptedHost host;
    KeyQueue queue(4);
    ASSERT_TRUE(queue.push('a'));
    EXPECT_FALSE(queue.pushText("bcde"));   // 1 + 4 > 4: nothing is pushed
    EXPECT_EQ(queue.count(), 1);
    EXPECT_TRUE(queue.pushText("b\xE9"));    // characters above 127 stay positive
    EXPECT_TRUE(queue.pushText(""));
    EXPECT_EQ(queue.pop(), 'a');
    EXPECT_EQ(queue.pop(), 'b');
    EXPECT_EQ(queue.pop(), 0xE9);
    queue.push('x');
    queue.clear();
    EXPECT_EQ(queue.count(), 0);
    EXPECT_EQ(queue.pop(), NoKey);
}

class KeyInputTest : public ::testing::Test {
protected:
    // Every test keeps the host's key discipline: one HostKeyFlag and one
    // HostKeyNotify for each polled character, before the next poll.
    void TearDown() override {
        EXPECT_EQ(host.keyDisciplineErrors, 0);
        EXPECT_EQ(host.flagCalls, host.notifyCalls);
    }

    // Takes keys until the host has nothing pending and both queues are empty.
    std::vector<uint16_t> drain() {
        std::vector<uint16_t> keys;
        for (int guard = 0; guard < 1000; ++guard) {
            if (host.pendingKeys() == 0 && input.directQueue().count() == 0 &&
                input.decodedQueue().count() == 0) {
                break;
            }
            uint16_t key = input.getKey();
            if (key != NoKey) keys.push_back(key);
        }
        return keys;
    }

    ScriptedHost host;
    KeyInput input{64};
};

TEST_F(KeyInputTest, DecodesCursorSequencesAndPassesEverythingElseThrough) {
    struct Case {
        const char* typed;
        std::vector<uint16_t> keys;
        const char* why;
    };
    const Case cases[] = {
        {"a", {'a'}, "plain character"},
        {"\xE9", {0xE9}, "character above 127 widened without sign"},
        {"\x1b[A", {KeyUp}, "up"},
        {"\x1b[B", {KeyDown}, "down"},
        {"\x1b[C", {KeyRight}, "right"},
        {"\x1b[D", {KeyLeft}, "left"},
        {"\x1b[H", {KeyHome}, "home"},
        {"\x1b[K", {KeyEnd}, "end"},
        {"\x1b[Z", {27, '[', 'Z'}, "unknown final letter"},
        {"\x1b[a", {27, '[', 'a'}, "final letters are upper case only"},
        {"\x1bx", {27, 'x'}, "ESC without bracket"},
        {"\x1b", {27}, "ESC alone"},
        {"\x1b[", {27, '['}, "ESC bracket with nothing after it"},
        {"\x1b[2~", {27, '[', '2', '~'}, "no parameters: the tilde comes on its own"},
        {"\x1b\x1b[A", {27, 27, '[', 'A'}, "a second ESC does not start a sequence"},
        {"\x1b[A\x1b[B", {KeyUp, KeyDown}, "two sequences back to back"},
    };
    for (const Case& c : cases) {
        host.type(c.typed);
        EXPECT_EQ(drain(), c.keys) << c.why;
    }
}

TEST_F(KeyInputTest, PendingCharacterIsQueuedByTheFirstGetKeyAndReturnedByTheSecond) {
    host.type("q");
    EXPECT_EQ(input.getKey(), NoKey);
    EXPECT_EQ(host.pendingKeys(), 0u);
    EXPECT_EQ(input.getKey(), 'q');
    EXPECT_EQ(input.lastFromDecoded(), 1);
    EXPECT_EQ(host.pollCalls, 1);
}

TEST_F(KeyInputTest, GetKeyOnEmptyQueuesPollsOnceAndNeverWaits) {
    EXPECT_EQ(input.getKey(), NoKey);
    EXPECT_EQ(host.pollCalls, 1);
}

TEST_F(KeyInputTest, EscapeSequenceMustCompleteWithinTwoTicks) {
    // The ESC is read at tick 0; the first empty poll of the wait moves the
    // counter to 1, where the two-tick wait starts.
    host.type("\x1b");
    host.typeAt(2, "[A");
    EXPECT_EQ(drain(), std::vector<uint16_t>{KeyUp});

    host.ticks = 0;
    host.type("\x1b");
    host.typeAt(3, "[A");
    EXPECT_EQ(drain(), (std::vector<uint16_t>{27, '[', 'A'}));
}

TEST_F(KeyInputTest, LoneEscapeIsDeliveredAfterTwoTicks) {
    host.type("\x1b");
    EXPECT_EQ(input.getKey(), NoKey);
    EXPECT_EQ(host.ticks, 3u);   // one empty poll before the start count, two in the wait
    EXPECT_EQ(input.getKey(), 27);
}

TEST_F(KeyInputTest, DirectKeyDuringASequenceIsDeliveredFirst) {
    host.type("\x1b");
    host.typeAt(1, "x", false);
    host.typeAt(1, "[A");
    EXPECT_EQ(input.getKey(), NoKey);
    EXPECT_EQ(input.getKey(), 'x');
    EXPECT_EQ(input.lastFromDecoded(), 0);
    EXPECT_EQ(input.getKey(), KeyUp);
    EXPECT_EQ(input.lastFromDecoded(), 1);
    EXPECT_EQ(host.notifyCalls, 4);
}

TEST_F(KeyInputTest, DirectKeyIsNeverDecoded) {
    host.type("\x1b[A", false);
    EXPECT_EQ(drain(), (std::vector<uint16_t>{27, '[', 'A'}));
    EXPECT_EQ(input.lastFromDecoded(), 0);
}

TEST_F(KeyInputTest, WaitEndsAtOnceWhenTheTickCountRestartsAtMidnight) {
    host.onEmptyPoll = nullptr;
    host.ticks = 0x1800AF;   // the last tick of the day
    int reads = 0;
    host.onTickRead = [&reads](ScriptedHost& h) {
        if (++reads == 2) h.ticks = 0;
    };
    EXPECT_EQ(input.readTimed(2), 0);
    EXPECT_EQ(host.pollCalls, 1);
}

TEST_F(KeyInputTest, ReadTimedZeroIsOnePoll) {
    host.typeAt(1, "a");
    EXPECT_EQ(input.readTimed(0), 0);
    EXPECT_EQ(host.pollCalls, 1);
    EXPECT_EQ(input.readTimed(0), 'a');
}

TEST_F(KeyInputTest, PeekKeyLeavesTheKeyAndTheSourceFlag) {
    host.type("a");
    host.type("b", false);
    EXPECT_EQ(input.peekKey(), NoKey);   // polls 'a' into the decoded queue
    EXPECT_EQ(input.getKey(), 'a');
    EXPECT_EQ(input.lastFromDecoded(), 1);
    EXPECT_EQ(input.peekKey(), NoKey);   // polls 'b' into the direct queue
    EXPECT_EQ(input.peekKey(), 'b');
    EXPECT_EQ(input.lastFromDecoded(), 1);
    EXPECT_EQ(input.getKey(), 'b');
    EXPECT_EQ(input.lastFromDecoded(), 0);
}

TEST_F(KeyInputTest, ChooseReturnsTheSetsCharacterAndDropsTheRest) {
    struct Case {
        const char* keySet;
        const char* typed;
        char chosen;
        const char* why;
    };
    const Case cases[] = {
        {"LED\r\x1b", "e", 'E', "lower case selects the set's letter"},
        {"LED\r\x1b", "xq1d", 'D', "characters outside the set are ignored"},
        {"LED\r\x1b", "\x1b[A\x1b", '\x1b', "an extended key is dropped, a lone ESC is not"},
        {"LED\r\x1b", "\x1b[BL", 'L', "extended keys are dropped"},
        {"LED\r\x1b", "\r", '\r', "CR comes back unchanged"},
        {"yn\r\x1b", "Y", 'Y', "the set's own letter comes back in upper case"},
        {"\xFF\r", "\xFF\r", '\r', "character 255 cannot be chosen"},
    };
    for (const Case& c : cases) {
        host.type(c.typed);
        EXPECT_EQ(input.choose(c.keySet), c.chosen) << c.why;
        drain();
    }
}

TEST_F(KeyInputTest, ChooseLeavesTheRestOfASequenceQueuedForTheNextCaller) {
    host.type("\x1b[Z");
    EXPECT_EQ(input.choose("\x1b"), '\x1b');
    EXPECT_EQ(host.pendingKeys(), 0u);
    EXPECT_EQ(input.getKey(), '[');
    EXPECT_EQ(input.getKey(), 'Z');
}

TEST_F(KeyInputTest, ChooseWithAnEmptySetNeverReturns) {
    host.type("abc\r\x1b");
    EXPECT_THROW(input.choose(""), RunEnd);
    EXPECT_TRUE(host.exhausted());
    EXPECT_EQ(host.pendingKeys(), 0u);
}

TEST_F(KeyInputTest, DiscardDropsQueuedAndPendingKeysButNotTheNextOneTyped) {
    input.directQueue().pushText("y\r");
    input.decodedQueue().push(KeyUp);
    host.type("yes\r\x1b[B");   // still at the host
    host.typeAtPrompts("n");
    input.discardPending();
    EXPECT_EQ(input.directQueue().count(), 0);
    EXPECT_EQ(input.decodedQueue().count(), 0);
    EXPECT_EQ(host.pendingKeys(), 1u);
    EXPECT_EQ(input.choose("YN\r\x1b"), 'N');
}

// What the host has read already goes with the host's own drop, not one
// key at a time; the key typed at the prompt stays.
TEST_F(KeyInputTest, DiscardHasTheHostDropWhatItHolds) {
    host.typeBuffered("Thanks, see you at 10 pm\r\n\r\n");
    host.typeAtPrompts("n");
    input.discardPending();
    EXPECT_EQ(host.discardCalls, 1);
    EXPECT_EQ(host.notifyCalls, 0) << "no held key was polled";
    EXPECT_EQ(host.pendingKeys(), 1u);
    EXPECT_EQ(input.choose("YN\r\x1b"), 'N');
}

// A host without the drop service still has its pending keys polled away,
// and the run goes on.
TEST_F(KeyInputTest, DiscardWithoutTheHostsDropPollsThePendingKeys) {
    host.services().clear(SvcDiscardInput);
    host.type("yes\r");
    host.typeAtPrompts("n");
    input.discardPending();
    EXPECT_EQ(host.discardCalls, 0);
    EXPECT_EQ(host.pendingKeys(), 1u);
    EXPECT_EQ(input.choose("YN\r\x1b"), 'N');
}

TEST_F(KeyInputTest, DiscardEndsWhileKeysKeepComingForASecond) {
    // Someone leans on a key: it would never end on an empty poll.
    host.type(std::string(200, 'x'));
    host.onTickRead = [](ScriptedHost& h) { ++h.ticks; };
    input.discardPending();
    EXPECT_EQ(host.pendingKeys(), 200u - KeyInput::DiscardTicks);
    host.onTickRead = nullptr;
    drain();
}

TEST(KeyInputStorage, FailedQueueAllocationEndsTheRunAtTheFirstKey) {
    ScriptedHost host;
    host.failAllocation = [](size_t) { return true; };
    KeyInput input(64);
    try {
        input.getKey();
        FAIL() << "getKey returned";
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.code, RunEndedWithFailure);
        EXPECT_STREQ(end.reason, "not enough memory for the key queues");
    }
    EXPECT_EQ(host.pollCalls, 0);
}

TEST(GlobalKeyInput, LivesFromStartToStopWith64KeyQueues) {
    ScriptedHost host;
    startRun();
    startRun();   // a second start builds nothing more
    EXPECT_EQ(host.allocations, 2);
    EXPECT_EQ(keyInput.directQueue().capacity(), 64);
    EXPECT_EQ(keyInput.decodedQueue().capacity(), 64);
    keyInput.decodedQueue().push('k');
    stopRun();
    stopRun();
    EXPECT_EQ(host.frees, 2);
}

TEST(GlobalKeyInput, PushBackNavigationKeyTakesOnlyNavigationKeys) {
    ScriptedHost host;
    startRun();
    struct Case {
        uint16_t key;
        bool taken;
    };
    const Case cases[] = {
        {KeyHome, true}, {KeyUp, true}, {KeyLeft, true}, {KeyRight, true},
        {KeyEnd, true}, {KeyDown, true}, {KeyInsert, true}, {KeyDelete, true},
        {'a', false}, {0, false}, {NoKey, false}, {0x3B00, false},   // F1 is not one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pushBackNavigationKey(c.key), c.taken) << std::hex << c.key;
        if (c.taken) {
            EXPECT_EQ(keyInput.getKey(), c.key);
            EXPECT_EQ(keyInput.lastFromDecoded(), 0);
        }
    }
    // A full direct queue refuses the key, and says so.
    for (int i = 0; i < 64; ++i) keyInput.directQueue().push('z');
    EXPECT_FALSE(pushBackNavigationKey(KeyUp));
    stopRun();
}

}  // namespace
}  // namespace rosterix
