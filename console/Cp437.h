// Code page 437 box characters used in screen texts. They are string literals
// so that they join the format strings they stand in.
#pragma once

#define CP437_LINE "\xC4"                  // ─ single horizontal
#define CP437_BAR "\xB3"                   // │ single vertical
#define CP437_DOUBLE_LINE "\xCD"           // ═ double horizontal
#define CP437_DOUBLE_BAR "\xBA"            // ║ double vertical
#define CP437_DOUBLE_TOP_LEFT "\xC9"       // ╔
#define CP437_DOUBLE_TOP_RIGHT "\xBB"      // ╗
#define CP437_DOUBLE_BOTTOM_LEFT "\xC8"    // ╚
#define CP437_DOUBLE_BOTTOM_RIGHT "\xBC"   // ╝

namespace rosterix {

constexpr char Cp437Line = '\xC4';   // ─, for texts built a character at a time

}  // namespace rosterix
