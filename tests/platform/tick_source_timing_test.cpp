// The terminal host's tick count: 18.2 ticks a second, and a wait that reads
// it in a loop does not keep a core busy.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "platform/terminal/MonotonicClock.h"

namespace rosterix {
namespace {

TEST(TickSource, AWaitForTheNextTicksSleepsInsteadOfSpinning) {
    auto wallStart = std::chrono::steady_clock::now();
    std::clock_t cpuStart = std::clock();
    // As the pause between open retries waits: read until the count changed
    // three times (two to three tick periods of real time).
    uint32_t last = monotonicTickCount();
    for (int changes = 0; changes < 3;) {
        uint32_t now = monotonicTickCount();
        if (now != last) {
            ++changes;
            last = now;
        }
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    EXPECT_GT(wall, 2 * 0.054) << "three changes take more than two ticks of 1/18.2 s";
    EXPECT_LT(wall, 0.5) << "the count keeps advancing while the wait sleeps";
    EXPECT_LT(cpu, wall / 2) << "the wait used " << cpu << " s of CPU in " << wall << " s";
}

}  // namespace
}  // namespace rosterix
