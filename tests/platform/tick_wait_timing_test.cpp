// The native tick wait: it lets the ticks go by at their pace while the
// process sleeps.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "host/Bios.h"
#include "platform/common/TickWait.h"
#include "platform/terminal/MonotonicClock.h"

namespace rosterix {
namespace {

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(TickWait, WaitsForEachTickAsleep) {
    installTickSource(monotonicTickCount, sleepingTickWait);
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuSeconds();
    // The first wait ends on a tick boundary; the four after it are whole ticks.
    uint32_t last = biosWaitTick(biosTickCount());
    const auto firstTick = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        const uint32_t now = biosWaitTick(last);
        EXPECT_EQ(now, last + 1) << "no tick is skipped";
        last = now;
    }
    const double ticks = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstTick).count();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = threadCpuSeconds() - cpuStart;
    installTickSource(nullptr);
    EXPECT_GT(ticks, 3 * 0.054) << "four ticks of 1/18.2 s";
    EXPECT_LT(ticks, 4 * 0.055 + 0.1) << "the wait wakes on time";
    EXPECT_LT(cpu, wall / 100) << "the wait used " << cpu << " s of CPU in " << wall << " s";
}

}  // namespace
}  // namespace rosterix
