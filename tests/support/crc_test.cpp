// The CRCs against their check values and against a CRC worked a bit at a
// time.
#include "support/Crc.h"

#include <gtest/gtest.h>

#include <string>

namespace rosterix {
namespace {

TEST(CrcTest, Crc16AndCrc32AgainstTheirCheckValuesAndABitAtATime) {
    EXPECT_EQ(crc16("123456789"), 0x31C3);   // the check value of this CRC
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);  // the check value of CRC-32
    EXPECT_EQ(crc32("", 0), 0u);
    // Eight bytes at a time and one at a time agree at every length and
    // split, against the CRC a bit at a time.
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes += static_cast<char>(i * 37 + 11);
    auto bitwise = [](const std::string& text) {
        uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : text) {
            crc ^= c;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        return crc ^ 0xFFFFFFFFu;
    };
    for (size_t n = 0; n <= bytes.size(); ++n) {
        EXPECT_EQ(crc32(bytes.data(), n), bitwise(bytes.substr(0, n))) << n;
        EXPECT_EQ(crc32(bytes.data() + n, bytes.size() - n, crc32(bytes.data(), n)), bitwise(bytes)) << n;
    }
}

TEST(CrcTest, Crc32cByTheInstructionAndByTheTables) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes += static_cast<char>(i * 37 + 11);
    // Its check value, and the instruction, the tables and the CRC
    // a bit at a time agreeing at every length, split and alignment.
    EXPECT_EQ(crc32c("123456789", 9), 0xE3069283u);
    EXPECT_EQ(crc32cPortable("123456789", 9), 0xE3069283u);
    EXPECT_EQ(crc32c("", 0), 0u);
    auto bitwiseC = [](const char* text, size_t n) {
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            crc ^= static_cast<unsigned char>(text[i]);
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
        }
        return crc ^ 0xFFFFFFFFu;
    };
    for (size_t from = 0; from < 8; ++from) {
        for (size_t n = 0; from + n <= bytes.size(); ++n) {
            const char* p = bytes.data() + from;
            const uint32_t expected = bitwiseC(p, n);
            EXPECT_EQ(crc32c(p, n), expected) << from << " " << n;
            EXPECT_EQ(crc32cPortable(p, n), expected) << from << " " << n;
            if (n > 0) {
                EXPECT_EQ(crc32cThen(p, n - 1, static_cast<uint8_t>(p[n - 1])), expected) << from << " " << n;
            }
            for (size_t split = 0; split <= n; split += 3) {
                EXPECT_EQ(crc32c(p + split, n - split, crc32c(p, split)), expected) << from << " " << n << " " << split;
            }
        }
    }
}

}  // namespace
}  // namespace rosterix
