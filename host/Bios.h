// The PC timer tick count, as the host platform provides it: a 32-bit count
// advancing about 18.2 times a second, wrapping like the BIOS count does.
#pragma once

#include <cstdint>

namespace rosterix {

using TickSource = uint32_t (*)();

// Installed by the host before the init entry; null reads as a stopped clock.
void installTickSource(TickSource source);
uint32_t biosTickCount();

}  // namespace rosterix
