// SipHash-2-4 as Aumasson and Bernstein give it: two rounds a block, four to
// finish.
#include "support/SipHash.h"

#include <cstring>

#include "support/LittleEndian.h"

namespace rosterix {

namespace {

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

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
        return little32(p) | static_cast<uint64_t>(little32(p + n - 4)) << (8 * (n - 4));
    }
    if (n == 0) return 0;
    return p[0] | static_cast<uint64_t>(p[n / 2]) << (8 * (n / 2)) | static_cast<uint64_t>(p[n - 1]) << (8 * (n - 1));
}

// The last block (the input's last bytes and its length) and the four
// finishing rounds.
inline uint64_t finish(uint64_t v0, uint64_t v1, uint64_t v2, uint64_t v3, uint64_t last) {
    v3 ^= last;
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    for (int i = 0; i < 4; ++i) round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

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
    const uint64_t last = lastBytes(p + whole, length - whole) | static_cast<uint64_t>(length) << 56;
    return finish(v0, v1, v2, v3, last);
}

SipKey sipKey(const uint8_t bytes[16]) { return SipKey{little64(bytes), little64(bytes + 8)}; }

SipHash::SipHash(const SipKey& key)
    : v0_(key.k0 ^ 0x736f6d6570736575ULL),
      v1_(key.k1 ^ 0x646f72616e646f6dULL),
      v2_(key.k0 ^ 0x6c7967656e657261ULL),
      v3_(key.k1 ^ 0x7465646279746573ULL) {}

void SipHash::block(uint64_t m) {
    v3_ ^= m;
    round(v0_, v1_, v2_, v3_);
    round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
}

SipHash& SipHash::add(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    size_t filled = length_ % 8;
    length_ += length;
    // The unfinished block first, then whole blocks straight from the bytes.
    while (filled != 0 && length > 0) {
        tail_ |= static_cast<uint64_t>(*p++) << (8 * filled);
        --length;
        if (++filled == 8) {
            block(tail_);
            tail_ = 0;
            filled = 0;
        }
    }
    for (; length >= 8; length -= 8, p += 8) block(little64(p));
    for (size_t i = 0; i < length; ++i) tail_ |= static_cast<uint64_t>(p[i]) << (8 * i);
    return *this;
}

SipHash& SipHash::addLittle(uint64_t value, int bytes) {
    uint8_t out[8];
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
    return add(out, static_cast<size_t>(bytes));
}

uint64_t SipHash::value() const {
    uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    const uint64_t last = tail_ | (length_ << 56);
    return finish(v0, v1, v2, v3, last);
}

}  // namespace rosterix
