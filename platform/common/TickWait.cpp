// The sleeping tick wait of the native hosts.
#include "platform/common/TickWait.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "host/Bios.h"

namespace rosterix {

namespace {

constexpr int64_t NanosPerMilli = 1000000;
// The count is read at least this often, so that what the host does on a
// read (ending the run when asked to) is never long in coming.
constexpr int64_t LongestStepNanos = 10 * NanosPerMilli;
// Never less: a sleep that ends on the boundary may find the count not yet
// moved, as it goes by whole milliseconds.
constexpr int64_t ShortestStepNanos = NanosPerMilli / 2;

int64_t monotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 * NanosPerMilli + now.tv_nsec;
}

// The time until the next tick of a count of 18.2 a second of the monotonic
// clock's milliseconds, between the shortest and the longest step.
int64_t nanosToNextTick() {
    const int64_t now = monotonicNanos();
    const int64_t tick = now / NanosPerMilli * 182 / 10000;
    const int64_t nextMillis = ((tick + 1) * 10000 + 181) / 182;
    return std::clamp<int64_t>(nextMillis * NanosPerMilli - now, ShortestStepNanos, LongestStepNanos);
}

}  // namespace

uint32_t sleepingTickWait(uint32_t last) {
    for (;;) {
        const uint32_t now = biosTickCount();
        if (now != last) return now;
        const int64_t pause = nanosToNextTick();
        timespec step{static_cast<time_t>(pause / (1000 * NanosPerMilli)),
                      static_cast<long>(pause % (1000 * NanosPerMilli))};
        // A signal that cuts the sleep short only brings the next read of
        // the count forward.
        nanosleep(&step, nullptr);
    }
}

}  // namespace rosterix
