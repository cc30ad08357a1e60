// The CRCs of the journal's checksums and of the module's texts.
#include "support/Crc.h"

#include <cstring>

#include "support/ProcessorFeatures.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace rosterix {

namespace {

// The tables of a reflected CRC of 32 bits for eight bytes at a time:
// entries[0] of each byte value alone, entries[k] of that byte followed by k
// zero bytes.
struct CrcTable {
    uint32_t entries[8][256];
    explicit constexpr CrcTable(uint32_t polynomial) : entries() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t crc = n;
            // The lowest bit leaves first, and a set one brings in the polynomial. For n = 0x80,
            // seven shifts leave 1 and the eighth gives the polynomial itself.
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ polynomial : crc >> 1;
            entries[0][n] = crc;
        }
        // This needs entries[0] complete, since the low byte of an entry can index any place in
        // it. Each step of k runs one more zero byte through the register.
        for (uint32_t n = 0; n < 256; ++n) {
            for (int k = 1; k < 8; ++k)
                entries[k][n] = (entries[k - 1][n] >> 8) ^ entries[0][entries[k - 1][n] & 0xFFu];
        }
    }
};
constexpr CrcTable crc32Table(0xEDB88320u);
constexpr CrcTable crc32cTable(0x82F63B78u);

uint32_t sliced(const CrcTable& table, const void* bytes, size_t length, uint32_t previous) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    const auto& t = table.entries;
    // Undoes the final xor of the previous call, so the register carries on where it stopped; a
    // previous of 0 gives the initial value 0xFFFFFFFF.
    uint32_t crc = previous ^ 0xFFFFFFFFu;
    // Built byte by byte, so neither the host's byte order nor the alignment of q matters.
    auto low32 = [](const unsigned char* q) {
        return static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8 | static_cast<uint32_t>(q[2]) << 16 |
               static_cast<uint32_t>(q[3]) << 24;
    };
    for (; length >= 8; length -= 8, p += 8) {
        const uint32_t low = crc ^ low32(p);
        // Each byte is looked up by how many bytes of the block follow it: the first has seven, so
        // t[7], and the last none, so t[0]. The register's four bytes are absorbed in low, so
        // nothing of the old crc is left to shift in.
        crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    if (length >= 4) {
        const uint32_t low = crc ^ low32(p);
        crc = t[3][low & 0xFFu] ^ t[2][(low >> 8) & 0xFFu] ^ t[1][(low >> 16) & 0xFFu] ^ t[0][low >> 24];
        length -= 4;
        p += 4;
    }
    // At most three bytes are left here, taken singly.
    for (; length > 0; --length, ++p) crc = t[0][(crc ^ *p) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

#if defined(__x86_64__)
// The processor's CRC-32C instruction (SSE 4.2), eight bytes at a time,
// from the register `start` (no inversions).
__attribute__((target("sse4.2"), always_inline)) inline uint32_t instructionRun(const unsigned char* p, size_t length,
                                                                                uint32_t start) {
    uint64_t crc = start;
    for (; length >= 8; length -= 8, p += 8) {
        uint64_t eight;
        // Copied because p may not be aligned for a 64-bit read.
        std::memcpy(&eight, p, 8);
        crc = _mm_crc32_u64(crc, eight);
    }
    // The instruction leaves its result in the low 32 bits with the upper half zero, so the
    // narrowing loses nothing.
    auto low = static_cast<uint32_t>(crc);
    // Fewer than eight bytes remain, so each smaller width is needed at most once: 7 is taken as 4
    // + 2 + 1.
    if (length >= 4) {
        uint32_t four;
        std::memcpy(&four, p, 4);
        low = _mm_crc32_u32(low, four);
        length -= 4;
        p += 4;
    }
    if (length >= 2) {
        uint16_t two;
        std::memcpy(&two, p, 2);
        low = _mm_crc32_u16(low, two);
        length -= 2;
        p += 2;
    }
    if (length > 0) low = _mm_crc32_u8(low, *p);
    return low;
}

__attribute__((target("sse4.2"))) uint32_t byInstruction(const void* bytes, size_t length, uint32_t previous) {
    return instructionRun(static_cast<const unsigned char*>(bytes), length, previous ^ 0xFFFFFFFFu) ^ 0xFFFFFFFFu;
}

__attribute__((target("sse4.2"))) uint32_t thenByInstruction(const void* bytes, size_t length, uint8_t last) {
    // The last byte enters the register before the closing inversion, which saves inverting back
    // and forth between two calls.
    return _mm_crc32_u8(instructionRun(static_cast<const unsigned char*>(bytes), length, 0xFFFFFFFFu), last) ^
           0xFFFFFFFFu;
}

#endif

// Kept out of crc32c, which then only chooses.
__attribute__((noinline)) uint32_t byTables(const void* bytes, size_t length, uint32_t previous) {
    return sliced(crc32cTable, bytes, length, previous);
}

}  // namespace

uint32_t crc32(const void* bytes, size_t length, uint32_t previous) {
    return sliced(crc32Table, bytes, length, previous);
}

uint32_t crc32c(const void* bytes, size_t length, uint32_t previous) {
#if defined(__x86_64__)
    // Asked at run time, as the instruction would fault on a processor without SSE 4.2. Both ways
    // return the same value, so checksums from either can be compared.
    if (processorHasSse42()) return byInstruction(bytes, length, previous);
#endif
    return byTables(bytes, length, previous);
}

uint32_t crc32cPortable(const void* bytes, size_t length, uint32_t previous) {
    return byTables(bytes, length, previous);
}

uint32_t crc32cThen(const void* bytes, size_t length, uint8_t last) {
#if defined(__x86_64__)
    if (processorHasSse42()) return thenByInstruction(bytes, length, last);
#endif
    // The inner call's CRC goes in as previous, which makes the last byte a continuation of the
    // same run.
    return byTables(&last, 1, byTables(bytes, length, 0));
}

uint16_t crc16(const char* text) {
    uint16_t crc = 0;
    if (text == nullptr) return 0;
    for (const char* p = text; *p != 0; ++p) {
        // The byte enters at the top, as this CRC is not reflected. The unsigned cast keeps
        // characters above 0x7F from sign-extending.
        crc = static_cast<uint16_t>(crc ^ (static_cast<unsigned char>(*p) << 8));
        for (int bit = 0; bit < 8; ++bit) {
            // The shift is done in int and the cast drops bit 16: 0x8000 becomes 0x10000, then
            // 0x11021, and is stored as 0x1021.
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

}  // namespace rosterix
