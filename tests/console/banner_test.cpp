// The plain and coloured three-line banners, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "console/Banner.h"
#include "tests/scripted/ScriptedHost.h"

namespace rosterix {
namespace {

const BannerTexts Texts = {"Rosterix", "1.0", "User list editor", "A. Sysop", "2024"};

std::string spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }
const std::string Rule(79, '\xC4');

TEST(Banner, PlainBannerCentresTwoLinesAboveARule) {
    ScriptedHost host;
    // 39 and 26 columns: 40 and 53 to share, the odd one goes to the right.
    const std::string expected = spaces(20) + "Rosterix version 1.0. User list editor." + spaces(20) + "\n" +
                                 spaces(26) + "Written by A. Sysop, 2024." + spaces(27) + "\n" + Rule;
    EXPECT_EQ(std::string(plainBanner(Texts).text()), expected);
}

TEST(Banner, ColourCodesTakeNoColumnInTheCentring) {
    ScriptedHost host;
    const std::string expected = spaces(20) + "\x03Rosterix\x07 version \x02" "1.0\x07. User list editor." +
                                 spaces(20) + "\n" + spaces(26) + "\x03Written by A. Sysop, 2024." + spaces(27) +
                                 "\n\x05" + Rule;
    EXPECT_EQ(std::string(colorBanner(Texts).text()), expected);
}

}  // namespace
}  // namespace rosterix
