// How long a run waits for the journal while another run holds it, and how
// it sleeps meanwhile. SQLite's own waits (its busy handler and its retries
// to read a log index another connection is changing) sleep through the
// journal's VFS (SqliteConnection), and the store's through
// sleepMilliseconds, so that the tests can put a sleep of their own in
// their place. Every wait is measured in the time it slept, never by the
// clock: with a sleep that returns at once, a wait ends at once.
#pragma once

#include <algorithm>

namespace rosterix {

inline constexpr int WaitMilliseconds = 10000;

// The sleep that takes the place of the real one (nullptr: the real one).
void setWaitSleep(void (*sleep)(int microseconds));

// Sleeps the tests' sleep, when one is set; false when none is (the caller
// then sleeps the real way).
bool sleptInstead(int microseconds);

void sleepMilliseconds(int milliseconds);

// Tries `attempt` until it gives true or the wait is over, a little longer
// between tries each time; true when it got through.
template <class Attempt>
bool withinTheWait(Attempt attempt) {
    for (int waited = 0, step = 1;; waited += step, step = std::min(step * 2, 100)) {
        if (attempt()) return true;
        if (waited >= WaitMilliseconds) return false;
        sleepMilliseconds(step);
    }
}

}  // namespace rosterix
