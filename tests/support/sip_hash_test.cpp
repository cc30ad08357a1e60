// SipHash-2-4 against the vectors its authors publish (key 00..0f, message
// 00..n-1), in one piece and in parts.
#include "support/SipHash.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace rosterix {
namespace {

TEST(SipHash, GivesThePublishedValuesWholeAndInParts) {
    uint8_t key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i);
    uint8_t message[64];
    for (int i = 0; i < 64; ++i) message[i] = static_cast<uint8_t>(i);
    const struct {
        size_t length;
        uint64_t value;
    } vectors[] = {
        {0, 0x726fdb47dd0e0e31ULL},
        {1, 0x74f839c593dc67fdULL},
        {8, 0x93f5f5799a932462ULL},
        {15, 0xa129ca6149be45e5ULL},
    };
    const SipKey k = sipKey(key);
    for (const auto& v : vectors) {
        EXPECT_EQ(SipHash(k).add(message, v.length).value(), v.value) << v.length;
        for (size_t cut = 0; cut <= v.length; ++cut) {
            EXPECT_EQ(SipHash(k).add(message, cut).add(message + cut, v.length - cut).value(), v.value)
                << v.length << " cut at " << cut;
        }
    }
    // In one piece at once: the value of add() for every length, each length
    // of the last block, and those of the published vectors.
    for (const auto& v : vectors) EXPECT_EQ(SipHash::of(k, message, v.length), v.value) << v.length;
    for (size_t length = 0; length <= 64; ++length) {
        EXPECT_EQ(SipHash::of(k, message, length), SipHash(k).add(message, length).value()) << length;
    }
    // Another key, another value.
    key[0] ^= 1;
    EXPECT_NE(SipHash(sipKey(key)).add(message, 15).value(), 0xa129ca6149be45e5ULL);
}

}  // namespace
}  // namespace rosterix
