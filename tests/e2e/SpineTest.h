// The ground of the tests of the program on a real terminal: tmux, and a user
// base without users in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include "tests/e2e/TmuxSession.h"

namespace rosterix::e2e {

class SpineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_FALSE(base.path().empty());
        base.write("Users.Bbs", "");
    }

    TempDir base;   // a user base without users: the menus need none
};

}  // namespace rosterix::e2e
