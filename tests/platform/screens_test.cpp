// The text screens built into the program.
#include "platform/terminal/Screens.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace rosterix {
namespace {

// The file is opened in binary mode so that no line-end translation can hide a difference from the
// embedded bytes.
TEST(ScreensTest, HelpScreenIsTheShippedFileByteForByte) {
    std::ifstream file(ROSTERIX_SOURCE_DIR "/screens/Rosterix.txt", std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream bytes;
    bytes << file.rdbuf();

    const EmbeddedScreen* screen = findScreen("Rosterix");
    ASSERT_NE(screen, nullptr);
    // Built from pointer and length, so a zero byte inside the text would not cut the comparison
    // short.
    EXPECT_EQ(std::string(screen->text, screen->length), bytes.str());
    // The terminator lies just past the counted length and is not part of it.
    EXPECT_EQ(screen->text[screen->length], '\0');
}

TEST(ScreensTest, NamesAreTableKeysNotPaths) {
    EXPECT_EQ(findScreen("ROSTERIX"), findScreen("Rosterix")) << "letter case does not count";
    EXPECT_EQ(findScreen("Rosterix.txt"), nullptr);
    // Neither an extension nor a directory part is stripped before the lookup.
    EXPECT_EQ(findScreen("../screens/Rosterix"), nullptr);
    EXPECT_EQ(findScreen("screens/Rosterix"), nullptr);
    EXPECT_EQ(findScreen(""), nullptr);
    EXPECT_EQ(findScreen(nullptr), nullptr);
}

}  // namespace
}  // namespace rosterix
