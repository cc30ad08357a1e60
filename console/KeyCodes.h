// Key codes: what the key input delivers and the key sequences stand for.
#pragma once

#include <cstdint>

namespace rosterix {

// 1 to 255 are characters as the host delivered them, widened without sign;
// PC extended keys carry the BIOS scan code in the high byte. Code 0 is never
// stored.
constexpr uint16_t NoKey = 0xFFFF;  // no key available; every empty queue slot
constexpr uint16_t KeyHome = 0x4700;
constexpr uint16_t KeyUp = 0x4800;
constexpr uint16_t KeyLeft = 0x4B00;
constexpr uint16_t KeyRight = 0x4D00;
constexpr uint16_t KeyEnd = 0x4F00;
constexpr uint16_t KeyDown = 0x5000;
constexpr uint16_t KeyInsert = 0x5200;
constexpr uint16_t KeyDelete = 0x5300;

constexpr uint8_t KeyEscape = 27;

}  // namespace rosterix
