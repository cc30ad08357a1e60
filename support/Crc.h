// The CRCs: CRC-16 of a text, CRC-32 and CRC-32C of bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rosterix {

// CRC-16 of a zero-terminated text: polynomial 0x1021, initial value 0, no
// reflection, no final xor ("123456789" gives 0x31C3).
uint16_t crc16(const char* text);

// CRC-32 of length bytes: the reflected polynomial 0xEDB88320, initial value
// and final xor 0xFFFFFFFF ("123456789" gives 0xCBF43926). With the CRC of
// the bytes before as `previous`, the CRC of both together:
// crc32(b, n, crc32(a, m)) is the CRC of a followed by b.
uint32_t crc32(const void* bytes, size_t length, uint32_t previous = 0);

// CRC-32C, the same with the reflected polynomial 0x82F63B78 ("123456789"
// gives 0xE3069283), which the processor computes in one instruction for
// eight bytes where it can (x86-64 with SSE 4.2); crc32cPortable computes it
// without that instruction, as on a processor that has none.
uint32_t crc32c(const void* bytes, size_t length, uint32_t previous = 0);
uint32_t crc32cPortable(const void* bytes, size_t length, uint32_t previous = 0);
// The CRC-32C of the bytes followed by one more, `last`, in one call.
uint32_t crc32cThen(const void* bytes, size_t length, uint8_t last);

}  // namespace rosterix
