// The PC timer tick count, as the host platform provides it: a 32-bit count
// advancing about 18.2 times a second, wrapping like the BIOS count does.
#pragma once

#include <cstdint>

namespace rosterix {

using TickSource = uint32_t (*)();
// Waits until the tick count differs from last and gives the new count.
using TickWait = uint32_t (*)(uint32_t last);

// Installed by the host before the init entry; null reads as a stopped clock.
// The wait is how the host lets the time pass without using the processor
// (a native host sleeps); without one a wait reads the count until it
// changes, so that a source that moves as it is read ends it at once.
void installTickSource(TickSource source, TickWait wait = nullptr);
uint32_t biosTickCount();

// Waits until the tick count differs from last and gives the new count: at
// once when it already does. Every wait of the module for time to pass goes
// through here.
uint32_t biosWaitTick(uint32_t last);

}  // namespace rosterix
