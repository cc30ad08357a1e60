// Three-line banners for the top of a screen: a title line, an authorship line
// and a rule, 79 columns wide.
#pragma once

#include "host/String.h"

namespace rosterix {

// The texts a banner is built from; none may be null.
struct BannerTexts {
    const char* name;     // the program's name
    const char* version;  // its version, as text
    const char* note;     // a further text for the title line
    const char* author;
    const char* year;
};

// "<name> version <version>. <note>." and "Written by <author>, <year>.", each
// centred in 79 columns (trailing blanks included), then a rule of 79 single
// horizontal lines; the three lines are joined by "\n", with none after the
// last. BannerWidth is the width of each line on the screen.
constexpr int BannerWidth = 79;
String plainBanner(const BannerTexts& texts);
// The same with colour codes: the name and the authorship in the accent
// colour, the version in the key colour, the rest of the title plain, the rule
// in the frame colour. The codes take no column, so the lines are as wide on
// the screen as those of plainBanner.
String colorBanner(const BannerTexts& texts);

}  // namespace rosterix
