// The tick wait: against a source the test moves, and through the host's wait.
#include <gtest/gtest.h>

#include <cstdint>

#include "host/Bios.h"

namespace rosterix {
namespace {

uint32_t count = 0;
int reads = 0;
int readsPerTick = 1;
uint32_t movingCount() {
    if (++reads % readsPerTick == 0) ++count;
    return count;
}

class TickWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        count = 100;
        reads = 0;
    }
    void TearDown() override { installTickSource(nullptr); }
};

// Without a wait of the host's the count is read until it moves: a source
// that moves on every read ends the wait at the first.
TEST_F(TickWaitTest, WithoutTheHostsWaitTheCountIsReadUntilItMoves) {
    installTickSource(movingCount);
    struct Case {
        int readsPerTick;
        uint32_t last;
        uint32_t gives;
        int reads;
        const char* why;
    } cases[] = {
        {1, 100, 101, 1, "a count that moves as it is read"},
        {4, 100, 101, 4, "a count that moves every fourth read"},
        {4, 99, 100, 1, "a count that moved already"},
    };
    for (const Case& c : cases) {
        count = 100;
        reads = 0;
        readsPerTick = c.readsPerTick;
        EXPECT_EQ(biosWaitTick(c.last), c.gives) << c.why;
        EXPECT_EQ(reads, c.reads) << c.why;
    }
}

uint32_t waitedFor = 0;
uint32_t hostWait(uint32_t last) {
    waitedFor = last;
    return last + 7;
}

TEST_F(TickWaitTest, TheHostsWaitDoesTheWaiting) {
    installTickSource(movingCount, hostWait);
    EXPECT_EQ(biosWaitTick(42), 49u);
    EXPECT_EQ(waitedFor, 42u);
    EXPECT_EQ(reads, 0);
    installTickSource(movingCount);
    readsPerTick = 1;
    EXPECT_EQ(biosWaitTick(100), 101u) << "a new source without a wait drops the old wait";
}

}  // namespace
}  // namespace rosterix
