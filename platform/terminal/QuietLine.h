// Type-ahead dropped until the line is quiet: text that a slow remote line
// still delivers a key at a time must not answer the question that follows.
#pragma once

#include <cstdint>

#include "support/FunctionRef.h"

namespace rosterix {

// How long no key may have come before a question is asked, and how long a
// line that never goes quiet is given before the question is asked anyway.
constexpr int QuietMilliseconds = 150;
constexpr int QuietLimitMilliseconds = 10000;

// Drops what the line delivers until nothing has come for quietMs, or
// limitMs have passed in all, or stop() holds (the run is ending).
// drop(timeoutMs) waits at most timeoutMs for input, drops whatever came and
// gives true when something did; it may come back early with nothing (a
// signal). now() reads a monotonic clock in milliseconds.
void dropUntilQuiet(FunctionRef<bool(int timeoutMs)> drop, FunctionRef<int64_t()> now, FunctionRef<bool()> stop,
                    int quietMs = QuietMilliseconds, int limitMs = QuietLimitMilliseconds);

}  // namespace rosterix
