// SipHash-2-4 against the vectors its authors publish (key 00..0f, message
// 00..n-1), in one piece and in parts.
#include "support/SipHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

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

// Side by side: every count of inputs, each input of its own length (every
// length of the last block, and several blocks apart from the others), with
// other bytes right after its end, which must count for nothing.
TEST(SipHash, SideBySideGivesEachInputsOwnValue) {
    uint8_t key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
    const SipKey k = sipKey(key);
    constexpr size_t Room = 80;
    std::vector<uint8_t> bytes(SipHash::SideBySide * Room);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    for (size_t count = 0; count <= SipHash::SideBySide; ++count) {
        for (size_t shift = 0; shift < 70; ++shift) {
            const uint8_t* inputs[SipHash::SideBySide];
            size_t lengths[SipHash::SideBySide];
            for (size_t i = 0; i < count; ++i) {
                lengths[i] = (shift + 9 * i) % 64;
                inputs[i] = bytes.data() + i * Room + (shift + i) % 8;
            }
            uint64_t out[SipHash::SideBySide] = {};
            SipHash::ofEach(k, inputs, lengths, count, out);
            for (size_t i = 0; i < count; ++i) {
                EXPECT_EQ(out[i], SipHash::of(k, inputs[i], lengths[i])) << count << " " << i << " " << lengths[i];
            }
        }
    }
}

}  // namespace
}  // namespace rosterix
