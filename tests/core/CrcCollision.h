// A CRC-32C worked out bit by bit and a name made to collide under it: what
// the tests forge to show that a chosen name no longer passes for another
// user's (the fingerprints of the journal's first layouts were such CRCs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace rosterix::testing {

// CRC-32C bit by bit (reflected polynomial 0x82F63B78, start and final xor
// 0xFFFFFFFF).
inline uint32_t crc32cBitwise(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        crc ^= static_cast<uint8_t>(ch);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A name of the length of `name` (at least 5) whose CRC-32C over (length
// byte, name, sex) equals that of `name` with the same sex: its first
// characters are `mark` (as many as fit before the last four), its last four
// bytes are solved for. A CRC is affine over GF(2), so the CRC of the name
// with those bytes x is crc(0) ^ M x for a 32 x 32 matrix M whose columns
// are the effects of each bit; four bytes side by side always give an M
// that can be inverted.
inline std::string collidingName(const std::string& name, uint8_t sex, const std::string& mark) {
    auto message = [&](const std::string& n) {
        return std::string(1, static_cast<char>(n.size())) + n + static_cast<char>(sex);
    };
    const uint32_t target = crc32cBitwise(message(name));
    std::string forged = name;
    const size_t tail = forged.size() - 4;
    for (size_t i = 0; i < tail && i < mark.size(); ++i) forged[i] = mark[i];
    for (size_t i = 0; i < 4; ++i) forged[tail + i] = '\0';
    const uint32_t base = crc32cBitwise(message(forged));
    // Gauss-Jordan over GF(2): x with the XOR of the effects of its bits
    // equal to target ^ base. Each pivot row keeps which bits of x make it.
    uint32_t rows[32], makes[32];
    for (int j = 0; j < 32; ++j) {
        std::string flipped = forged;
        flipped[tail + static_cast<size_t>(j / 8)] = static_cast<char>(1 << (j % 8));
        rows[j] = crc32cBitwise(message(flipped)) ^ base;
        makes[j] = 1u << j;
    }
    int rank = 0, pivot[32];
    for (int bit = 31; bit >= 0 && rank < 32; --bit) {
        int at = -1;
        for (int j = rank; j < 32 && at < 0; ++j)
            if (rows[j] >> bit & 1u) at = j;
        if (at < 0) continue;
        std::swap(rows[at], rows[rank]);
        std::swap(makes[at], makes[rank]);
        for (int j = 0; j < 32; ++j) {
            if (j != rank && (rows[j] >> bit & 1u)) {
                rows[j] ^= rows[rank];
                makes[j] ^= makes[rank];
            }
        }
        pivot[rank++] = bit;
    }
    uint32_t x = 0;
    for (int j = 0; j < rank; ++j) {
        if ((target ^ base) >> pivot[j] & 1u) x ^= makes[j];
    }
    for (size_t i = 0; i < 4; ++i) forged[tail + i] = static_cast<char>(x >> (8 * i) & 0xFF);
    return forged;
}

}  // namespace rosterix::testing
