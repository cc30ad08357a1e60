// The helpers the tests lean on: a file compared byte for byte names where
// it first differs, as an offset in hex.
#include "tests/core/EditFixture.h"

namespace rosterix::testing {
namespace {

TEST(SameBytes, NamesTheFirstDifferenceAsAHexOffset) {
    const std::string image(0x1C3, 'a');
    const struct {
        const char* why;
        std::string actual;
        const char* message;
    } cases[] = {
        {"a byte changed", image.substr(0, 0x1C2) + "b", "the files differ first at byte 0x1c2 (sizes 451 and 451)"},
        {"cut short", image.substr(0, 0x10), "the files differ first at byte 0x10 (sizes 16 and 451)"},
    };
    for (const auto& c : cases) {
        const ::testing::AssertionResult result = sameBytes(c.actual, image);
        EXPECT_FALSE(result) << c.why;
        EXPECT_STREQ(result.message(), c.message) << c.why;
    }
    EXPECT_TRUE(sameBytes(image, image));
}

}  // namespace
}  // namespace rosterix::testing
