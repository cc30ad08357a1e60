// The walk through the menu on a pseudo-terminal that the tests of typed and
// pasted keys share: into the security level edit, and out of the program.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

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

}  // namespace rosterix::e2e
