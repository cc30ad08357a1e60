// SipHash-2-4: a short keyed hash of 64 bits. With a secret key nobody can
// choose two inputs that hash alike, which a CRC (linear in its input)
// cannot promise; the journal keys its users' fingerprints and its seals so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rosterix {

struct SipKey {
    uint64_t k0 = 0;
    uint64_t k1 = 0;
};

// The key from 16 bytes, little-endian halves.
SipKey sipKey(const uint8_t bytes[16]);

// A hash worked out in parts: each add() takes bytes after those before,
// and the value is that of all of them in one piece.
class SipHash {
public:
    explicit SipHash(const SipKey& key);
    SipHash& add(const void* bytes, size_t length);
    SipHash& addByte(uint8_t byte) { return add(&byte, 1); }
    SipHash& addLittle(uint64_t value, int bytes);
    uint64_t value() const;

    // The hash of these bytes in one piece, as add() and value() would give
    // it: the state in registers throughout, the last block in three loads.
    static uint64_t of(const SipKey& key, const void* bytes, size_t length);

    // The hashes of `count` inputs (at most SideBySide), each as of() gives
    // it, worked out side by side in the processor's vector unit (AVX-512)
    // where it has one. Each input must have the whole 8-byte words that its
    // length reaches readable: 8 * (length / 8 + 1) bytes; what lies past
    // its length counts for nothing.
    static constexpr size_t SideBySide = 8;
    static void ofEach(const SipKey& key, const uint8_t* const inputs[], const size_t lengths[], size_t count,
                       uint64_t out[]);

private:
    void block(uint64_t m);

    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;  // the bytes of an unfinished block, little-endian
    uint64_t length_ = 0;
};

}  // namespace rosterix
