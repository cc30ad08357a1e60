// SipHash-2-4 as Aumasson and Bernstein give it: two rounds a block, four to
// finish.
#include "support/SipHash.h"

#include <cstring>

#include "support/LittleEndian.h"
#include "support/ProcessorFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace rosterix {

namespace {

// b must lie between 1 and 63: at 0 or 64 one of the two shifts would be by the full width of the
// word, which is undefined.
constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Each step reads words that the steps before it changed, so their order is part of the hash.
// rounds() does the same steps in lanes, and the two must stay alike for ofEach() to agree with
// of().
inline void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

// The last 1 to 7 bytes of an input as one little-endian word: two loads
// that overlap from 4 bytes on, else the first, middle and last byte.
inline uint64_t lastBytes(const uint8_t* p, size_t n) {
    if (n >= 4) {
        // With n = 6 the loads take bytes 0 to 3 and 2 to 5, the second shifted by 16 bits; bytes
        // 2 and 3 land in the same places twice, so the OR leaves them unchanged.
        return little32(p) | static_cast<uint64_t>(little32(p + n - 4)) << (8 * (n - 4));
    }
    // Needed before the next line, where p[n - 1] would lie before p.
    if (n == 0) return 0;
    // For n = 3 these are bytes 0, 1 and 2; for n = 2 byte 1 is taken twice, and for n = 1 byte 0
    // three times, each time at the same shift.
    return p[0] | static_cast<uint64_t>(p[n / 2]) << (8 * (n / 2)) | static_cast<uint64_t>(p[n - 1]) << (8 * (n - 1));
}

// The last block (the input's last bytes and its length) and the four
// finishing rounds.
inline uint64_t finish(uint64_t v0, uint64_t v1, uint64_t v2, uint64_t v3, uint64_t last) {
    // The state came in by value, so the caller's own words stay as they were.
    v3 ^= last;
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    for (int i = 0; i < 4; ++i) round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start some results from an undefined value,
// which its own warnings then take for an uninitialised one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"), always_inline)) inline void rounds(__m512i& v0, __m512i& v1, __m512i& v2, __m512i& v3,
                                                                     int count) {
    for (int i = 0; i < count; ++i) {
        v0 = _mm512_add_epi64(v0, v1);
        v1 = _mm512_rol_epi64(v1, 13);
        v1 = _mm512_xor_si512(v1, v0);
        v0 = _mm512_rol_epi64(v0, 32);
        v2 = _mm512_add_epi64(v2, v3);
        v3 = _mm512_rol_epi64(v3, 16);
        v3 = _mm512_xor_si512(v3, v2);
        v0 = _mm512_add_epi64(v0, v3);
        v3 = _mm512_rol_epi64(v3, 21);
        v3 = _mm512_xor_si512(v3, v0);
        v2 = _mm512_add_epi64(v2, v1);
        v1 = _mm512_rol_epi64(v1, 17);
        v1 = _mm512_xor_si512(v1, v2);
        v2 = _mm512_rol_epi64(v2, 32);
    }
}

// Eight hashes in the eight lanes of the 512-bit registers, one input in
// each. Block k of every input is gathered at once; an input whose blocks
// are done takes no more (its lanes left as they are), and the last block of
// each is its last bytes (those past its length masked off) and its length.
__attribute__((target("avx512f"))) void eachByVector(const SipKey& key, const uint8_t* const inputs[],
                                                     const size_t lengths[], size_t count, uint64_t out[]) {
    alignas(64) uint64_t at[8] = {};
    alignas(64) uint64_t lasts[8] = {};
    alignas(64) uint64_t tails[8] = {};
    alignas(64) uint64_t lengthWords[8] = {};
    uint64_t blocks = 0;
    for (size_t i = 0; i < count; ++i) {
        at[i] = reinterpret_cast<uintptr_t>(inputs[i]);
        lasts[i] = lengths[i] / 8;
        // Length 13 leaves 5 bytes, so the mask keeps the low 40 bits. A remainder of 0 is a case
        // of its own because the shift would be by 64, and its last block then holds the length
        // alone.
        tails[i] = lengths[i] % 8 == 0 ? 0 : ~0ULL >> (64 - 8 * (lengths[i] % 8));
        lengthWords[i] = static_cast<uint64_t>(lengths[i]) << 56;
        // An input of 16 bytes takes three blocks, two of data and one with only the length; the
        // longest input sets the number of turns for all lanes.
        if (lasts[i] + 1 > blocks) blocks = lasts[i] + 1;
    }
    // One bit for each input: a count of 3 gives binary 111, so the lanes without an input never
    // become active.
    const __mmask8 used = static_cast<__mmask8>((1u << count) - 1);
    const __m512i last = _mm512_load_si512(lasts);
    const __m512i tail = _mm512_load_si512(tails);
    const __m512i lengthWord = _mm512_load_si512(lengthWords);
    __m512i address = _mm512_load_si512(at);
    __m512i v0 = _mm512_set1_epi64(static_cast<long long>(key.k0 ^ 0x736f6d6570736575ULL));
    __m512i v1 = _mm512_set1_epi64(static_cast<long long>(key.k1 ^ 0x646f72616e646f6dULL));
    __m512i v2 = _mm512_set1_epi64(static_cast<long long>(key.k0 ^ 0x6c7967656e657261ULL));
    __m512i v3 = _mm512_set1_epi64(static_cast<long long>(key.k1 ^ 0x7465646279746573ULL));
    for (uint64_t k = 0; k < blocks; ++k) {
        const __m512i block = _mm512_set1_epi64(static_cast<long long>(k));
        const __mmask8 active = _mm512_mask_cmple_epu64_mask(used, block, last);
        const __mmask8 ending = _mm512_mask_cmpeq_epu64_mask(used, block, last);
        // The lanes hold absolute addresses, hence the null base and the scale of 1.
        __m512i m = _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), active, address, nullptr, 1);
        m = _mm512_mask_or_epi64(m, ending, _mm512_and_si512(m, tail), lengthWord);
        // The rounds run on copies in all eight lanes; only active lanes are written back below,
        // so a shorter input keeps its state until the shared finish.
        __m512i n0 = v0, n1 = v1, n2 = v2, n3 = _mm512_xor_si512(v3, m);
        rounds(n0, n1, n2, n3, 2);
        n0 = _mm512_xor_si512(n0, m);
        v0 = _mm512_mask_mov_epi64(v0, active, n0);
        v1 = _mm512_mask_mov_epi64(v1, active, n1);
        v2 = _mm512_mask_mov_epi64(v2, active, n2);
        v3 = _mm512_mask_mov_epi64(v3, active, n3);
        address = _mm512_add_epi64(address, _mm512_set1_epi64(8));
    }
    // Every input has had its last block by now, whatever its length, so one finish serves all
    // lanes.
    v2 = _mm512_xor_si512(v2, _mm512_set1_epi64(0xff));
    rounds(v0, v1, v2, v3, 4);
    const __m512i hash = _mm512_xor_si512(_mm512_xor_si512(v0, v1), _mm512_xor_si512(v2, v3));
    alignas(64) uint64_t hashes[8];
    _mm512_store_si512(hashes, hash);
    // Only the first count hashes are copied: out needs no room for the unused lanes.
    std::memcpy(out, hashes, count * sizeof(uint64_t));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

void SipHash::ofEach(const SipKey& key, const uint8_t* const inputs[], const size_t lengths[], size_t count,
                     uint64_t out[]) {
#if defined(__x86_64__)
    // eachByVector() has arrays and lanes for eight inputs, so SideBySide must not exceed 8. Other
    // counts go one by one through of(), and a count of 0 writes nothing.
    if (count > 1 && count <= SideBySide && processorHasAvx512()) {
        eachByVector(key, inputs, lengths, count, out);
        return;
    }
#endif
    for (size_t i = 0; i < count; ++i) out[i] = of(key, inputs[i], lengths[i]);
}

// Gives what add() and value() give for the same bytes, without keeping an unfinished block
// between calls. For 20 bytes, two blocks go through the loop and the last word holds the 4 bytes
// left and the length.
uint64_t SipHash::of(const SipKey& key, const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL;
    uint64_t v1 = key.k1 ^ 0x646f72616e646f6dULL;
    uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL;
    uint64_t v3 = key.k1 ^ 0x7465646279746573ULL;
    const size_t whole = length / 8 * 8;
    for (size_t at = 0; at < whole; at += 8) {
        const uint64_t m = little64(p + at);
        v3 ^= m;
        round(v0, v1, v2, v3);
        round(v0, v1, v2, v3);
        v0 ^= m;
    }
    // The shift keeps only the length modulo 256, in the top byte, which lastBytes() leaves free
    // as it gets at most 7 bytes: a length of 300 goes in as 44.
    const uint64_t last = lastBytes(p + whole, length - whole) | static_cast<uint64_t>(length) << 56;
    return finish(v0, v1, v2, v3, last);
}

SipKey sipKey(const uint8_t bytes[16]) { return SipKey{little64(bytes), little64(bytes + 8)}; }

// The same four starting words stand in of() and eachByVector(); a change to one alone would make
// their hashes differ.
SipHash::SipHash(const SipKey& key)
    : v0_(key.k0 ^ 0x736f6d6570736575ULL),
      v1_(key.k1 ^ 0x646f72616e646f6dULL),
      v2_(key.k0 ^ 0x6c7967656e657261ULL),
      v3_(key.k1 ^ 0x7465646279746573ULL) {}

// m goes into v3_ before the two rounds and into v0_ after them, as in the loop of of().
void SipHash::block(uint64_t m) {
    v3_ ^= m;
    round(v0_, v1_, v2_, v3_);
    round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
}

// How the input is split between calls makes no difference. After 5 bytes, a call with 6 uses 3 to
// complete the block and leaves 3 in tail_.
SipHash& SipHash::add(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Taken before length_ grows: it is the number of bytes already waiting in tail_.
    size_t filled = length_ % 8;
    length_ += length;
    // The unfinished block first, then whole blocks straight from the bytes.
    while (filled != 0 && length > 0) {
        tail_ |= static_cast<uint64_t>(*p++) << (8 * filled);
        --length;
        if (++filled == 8) {
            block(tail_);
            // Bytes are ORed into tail_, so what is left of the old block would corrupt the next
            // one.
            tail_ = 0;
            filled = 0;
        }
    }
    for (; length >= 8; length -= 8, p += 8) block(little64(p));
    // If bytes remain here, the loop above ended with filled at 0, so tail_ is empty and they
    // start at its lowest byte.
    for (size_t i = 0; i < length; ++i) tail_ |= static_cast<uint64_t>(p[i]) << (8 * i);
    return *this;
}

// bytes may be 0 to 8, the size of the buffer; higher bytes of value are dropped. The value 0x1234
// in 2 bytes adds 0x34, then 0x12.
SipHash& SipHash::addLittle(uint64_t value, int bytes) {
    uint8_t out[8];
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
    return add(out, static_cast<size_t>(bytes));
}

// Finishes copies of the state, so more bytes can be added afterwards and the value asked for
// again.
uint64_t SipHash::value() const {
    uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    const uint64_t last = tail_ | (length_ << 56);
    return finish(v0, v1, v2, v3, last);
}

}  // namespace rosterix
