// Colour codes: single bytes in output text that the host turns into colours.
// The bytes 1 to 7 and 17 to 23 take no screen column. The names say what the
// program uses each code for; which colour it becomes is the host's choice.
#pragma once

namespace rosterix {

constexpr int ColorAlert = 1;     // error and warning texts
constexpr int ColorKey = 2;       // keys to press, chosen answers, field values
constexpr int ColorAccent = 3;    // record numbers, verbs, authorship
constexpr int ColorEmphasis = 4;  // the ENTER of the press-ENTER prompt
constexpr int ColorFrame = 5;     // the banner frame
constexpr int ColorText = 6;      // menu texts and labels
constexpr int ColorPlain = 7;     // brackets, separators, titles

}  // namespace rosterix
