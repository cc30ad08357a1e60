// The users the flag edits' tests share: users with access flags, and users
// with expiration flags ON and OFF (name, level, sex, access flags, log
// level, expiration flags ON, OFF).
#pragma once

#include <vector>

#include "tests/core/EditFixture.h"

namespace rosterix::testing {

inline const std::vector<FixtureUser> AccessUsers = {
    {"Sam Sysop", 255, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456", 1, "", ""},
    {"Ann Baker", 10, 1, "A", 1, "", ""},
    {"Carla Dubois", 10, 2, "", 1, "", ""},
    {"Derek Eriksen", 10, 1, "BD", 1, "", ""},
    {"Elena Fischer", 20, 0, "", 1, "", ""},
    {"Frank Garcia", 10, 1, "Z6", 1, "", ""},
};

inline const std::vector<FixtureUser> ExpiryUsers = {
    {"Sam Sysop", 255, 1, "ABC", 1, "", "Z"},
    {"Ann Baker", 10, 1, "", 1, "A", "BD"},
    {"Carla Dubois", 10, 2, "", 1, "", "A"},
    {"Derek Eriksen", 10, 1, "", 1, "BD", ""},
    {"Elena Fischer", 20, 0, "", 1, "", "Q"},
};

}  // namespace rosterix::testing
