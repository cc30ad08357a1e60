// Key codes: what the key input delivers and what the key reader makes of a
// terminal's sequences.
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

// Keys that only the key reader names; no menu takes them.
constexpr uint16_t KeyBackTab = 0x0F00;  // Shift-Tab
constexpr uint16_t KeyF1 = 0x3B00;       // F1 to F10 follow on: KeyF1 + 0x0100 * (n - 1)
constexpr uint16_t KeyF10 = 0x4400;
constexpr uint16_t KeyPageUp = 0x4900;
constexpr uint16_t KeyCenter = 0x4C00;  // the keypad's 5 without Num Lock
constexpr uint16_t KeyPageDown = 0x5100;
constexpr uint16_t KeyF11 = 0x8500;
constexpr uint16_t KeyF12 = 0x8600;

constexpr uint8_t KeyEscape = 27;

}  // namespace rosterix
