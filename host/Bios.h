// The PC timer tick count, as the host platform provides it: a 32-bit count
// advancing about 18.2 times a second, wrapping like the BIOS count does.
#pragma once

#include <cstdint>

namespace rosterix {

using TickSource = uint32_t (*)();

// Installed by the host before the init entry; null reads as a stopped clock.
void installTickSource(TickSource source);
uint32_t biosTickCount();

// The BIOS keyboard status byte (toggle and shift states; 0x80 Insert,
// 0x40 Caps Lock, 0x20 Num Lock, 0x10 Scroll Lock active).
using KeyboardStatusSource = uint8_t (*)();

// Installed by the host like the tick source; null reads as no key state set.
void installKeyboardStatusSource(KeyboardStatusSource source);
uint8_t biosKeyboardStatus();

}  // namespace rosterix
