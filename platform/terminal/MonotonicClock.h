// The native hosts' clock: milliseconds of the monotonic clock, and the tick
// count of the BIOS that the module reads, made from them.
#pragma once

#include <cstdint>

namespace rosterix {

// Milliseconds of CLOCK_MONOTONIC.
int64_t monotonicMilliseconds();

// The tick source: a 32-bit count advancing 18.2 times a second on the
// monotonic clock, wrapping as the BIOS count does. (The terminal host
// installs it wrapped in the check for a pending end of the run.)
uint32_t monotonicTickCount();

}  // namespace rosterix
