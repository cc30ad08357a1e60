// Numbers as the user files and the journal store them: little-endian, in
// 1 to 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rosterix {

inline void putLittle(uint8_t* out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t little(const uint8_t* in, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

inline uint16_t little16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | in[1] << 8); }

// Four and eight bytes in one load each on a little-endian processor.
inline uint32_t little32(const uint8_t* in) {
    uint32_t value = 0;
    std::memcpy(&value, in, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap32(value);
#endif
    return value;
}

inline uint64_t little64(const uint8_t* in) {
    uint64_t value = 0;
    std::memcpy(&value, in, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    return value;
}

}  // namespace rosterix
