// The record hash: the vector unit and the portable code give the same
// value at every length and alignment, that value is the one its definition
// gives (journals keep such values: it must never change), and every byte and
// the length count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/RecordHash.h"

namespace rosterix {
namespace {

constexpr HashUnit Units[] = {HashUnit::Portable, HashUnit::Avx2, HashUnit::Avx512};

TEST(RecordHash, TheVectorUnitAndThePortableCodeAgreeAndEveryByteCounts) {
    std::vector<unsigned char> bytes(1100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    std::vector<size_t> lengths;  // every one up to a few stripes, around pairs of them, and a record's
    for (size_t n = 0; n <= 100; ++n) lengths.push_back(n);
    for (size_t n : {127u, 128u, 129u, 191u, 192u, 711u, 1016u}) lengths.push_back(n);
    for (size_t from = 0; from < 8; ++from) {
        for (size_t n : lengths) {
            const unsigned char* p = bytes.data() + from;
            for (HashUnit unit : Units) {
                EXPECT_EQ(recordHashBy(unit, p, n), recordHashPortable(p, n)) << from << " " << n;
            }
        }
    }
    // The values of its definition, worked out apart from this code.
    EXPECT_EQ(recordHash("", 0), 0xFC41EF63u);
    EXPECT_EQ(recordHash("123456789", 9), 0xB6B91450u);
    EXPECT_EQ(recordHash(bytes.data(), 1016), 0x9F65CA72u);

    const uint32_t whole = recordHash(bytes.data(), 1016);
    for (size_t i : {0u, 7u, 8u, 31u, 32u, 500u, 1007u, 1015u}) {
        for (unsigned char bit : {1, 0x80}) {
            bytes[i] ^= bit;
            EXPECT_NE(recordHash(bytes.data(), 1016), whole) << i;
            bytes[i] ^= bit;
        }
    }
    // Bytes taken as zeros are the same as zeros: a record without its
    // field, at every place and length of the field.
    for (size_t length : {40u, 63u, 65u, 1016u}) {
        for (size_t from : {0u, 1u, 30u, 31u, 32u, 33u, 60u, 500u, 980u, 990u, 1012u}) {
            for (size_t n : {1u, 2u, 4u, 40u}) {
                if (from + n > length) continue;
                std::vector<unsigned char> copy(bytes.begin(), bytes.begin() + static_cast<long>(length));
                std::fill(copy.begin() + static_cast<long>(from), copy.begin() + static_cast<long>(from + n), 0);
                const uint32_t zeroed = recordHashPortable(copy.data(), copy.size());
                for (HashUnit unit : Units) {
                    EXPECT_EQ(recordHashBy(unit, bytes.data(), length, from, n), zeroed)
                        << length << " " << from << " " << n;
                }
                EXPECT_EQ(recordHashPortable(bytes.data(), length, from, n), zeroed) << length << " " << from << " " << n;
            }
        }
    }
    const unsigned char zeros[64] = {};
    EXPECT_NE(recordHash(zeros, 16), recordHash(zeros, 17)) << "the zeros that fill the last stripe";
    EXPECT_NE(recordHash(zeros, 32), recordHash(zeros, 64));
}

}  // namespace
}  // namespace rosterix
