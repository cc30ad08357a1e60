// The monotonic clock and the tick count made from it.
#include "platform/terminal/MonotonicClock.h"

#include <algorithm>
#include <ctime>

#include "platform/terminal/UserCount.h"

namespace rosterix {

int64_t monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

uint32_t monotonicTickCount() {
    // 18.2 ticks a second: 182 every 10 seconds.
    int64_t ms = monotonicMilliseconds();
    int64_t ticks = ms * 182 / 10000;
    auto tick = static_cast<uint32_t>(ticks);
    // The module waits for the next tick by reading the count in a loop (the
    // pause between retries of a denied open). Once the same value has been
    // read that often, sleep to the next tick instead of burning a core for
    // up to ten seconds of retries. A scan reads the count once a record:
    // more reads than a user file has records, so that a scan of a whole
    // user file within one tick never sleeps (a wait spins about a
    // millisecond a tick before it does).
    static uint32_t lastTick = 0;
    static uint32_t sameReads = 0;
    constexpr uint32_t ReadsBeforeSleeping = 2 * MaxUserRecords;
    if (tick != lastTick) {
        lastTick = tick;
        sameReads = 0;
    } else if (++sameReads > ReadsBeforeSleeping) {
        int64_t nextTickMs = ((ticks + 1) * 10000 + 181) / 182;
        int64_t waitMs = std::clamp<int64_t>(nextTickMs - ms, 1, 60);
        timespec pause{0, static_cast<long>(waitMs) * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return tick;
}
}  // namespace rosterix
