// Numbers as the user files and the journal store them: little-endian, in
// 1 to 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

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
inline uint32_t little32(const uint8_t* in) { return static_cast<uint32_t>(little(in, 4)); }

}  // namespace rosterix
