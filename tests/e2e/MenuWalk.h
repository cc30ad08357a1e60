// The walk through the menu on a pseudo-terminal that the tests of typed and
// pasted keys share: into the security level edit, and out of the program.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/e2e/PtySession.h"
#include "tests/scripted/ScreenTexts.h"

namespace rosterix::e2e {

// From the main menu to the level prompt of the security level edit.
inline void openLevelEdit(PtySession& session) {
    namespace shown = testing::shown;
    ASSERT_TRUE(session.waitForText(shown::menuPrompt)) << session.text();
    ASSERT_TRUE(session.send("5"));
    ASSERT_TRUE(session.waitForText(shown::modifyLevels)) << session.text();
    ASSERT_TRUE(session.send("m"));
    ASSERT_TRUE(session.waitForText(shown::levelPrompt)) << session.text();
}

// From the sub-menu, shown after byte `from` of the output, out of the
// program, which must end normally.
inline void leaveFromSubMenu(PtySession& session, size_t from) {
    namespace shown = testing::shown;
    ASSERT_TRUE(session.waitForText(shown::listLevels, from)) << session.text(from);
    ASSERT_TRUE(session.send("\x1b"));
    ASSERT_TRUE(session.waitForText(shown::mainMenuTitle, from)) << session.text(from);
    ASSERT_TRUE(session.send("q"));
    EXPECT_EQ(session.waitForExit(), 0) << session.text(from);
}

// The image of Users.Bbs with every security level `from` set to `to` (both
// below 256), as the edit these tests walk to makes it.
inline std::string withLevel(std::string image, uint8_t from, uint8_t to) {
    constexpr size_t Record = 1016;
    constexpr size_t LevelAt = 0x1C2;
    for (size_t at = LevelAt; at + 1 < image.size(); at += Record) {
        if (static_cast<uint8_t>(image[at]) == from && image[at + 1] == 0) image[at] = static_cast<char>(to);
    }
    return image;
}

}  // namespace rosterix::e2e
