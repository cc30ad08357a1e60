// The tick wait of the native hosts: it sleeps instead of reading the count
// in a loop, so that a wait of ten seconds for a locked record or a held file
// costs next to no processor time.
#pragma once

#include <cstdint>

namespace rosterix {

// For installTickSource beside a tick source that counts 18.2 ticks a second
// of the monotonic clock. Sleeps until the next tick is due, in steps of a
// few milliseconds, reading the installed count after each step (and after a
// signal cut one short) until it differs from last; gives that count.
uint32_t sleepingTickWait(uint32_t last);

}  // namespace rosterix
