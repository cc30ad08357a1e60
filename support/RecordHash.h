// A fast hash of 32 bits for telling records apart: not against someone
// who chooses the bytes (a keyed hash is for that), but quick enough to run
// over every byte of every record of a pass, twice.
//
// Its definition, which the journals keep values of and so must never
// change (the constants are in RecordHash.cpp): four 64-bit accumulators
// start at RecordHashStart; the bytes go in stripes of 32, each read as four
// little-endian words w[0..3]. A last part of fewer than 32 bytes goes as
// the 32 bytes that end the input, those before the part read as zeros (so
// that it is one more load, not a copy); an input shorter than 32 bytes is
// filled up with zeros. For each word, with k = w[l] ^ RecordHashKey[l],
//     acc[l]     += (k mod 2^32) * (k div 2^32)
//     acc[l ^ 1] += w[l]
// and the hash is finish(acc, length): h = length * F0, then for each
// accumulator h ^= acc[l], h *= F1, h ^= h >> 31; then h ^= h >> 29,
// h *= F2, h ^= h >> 32, the low 32 bits. The processor's vector unit takes
// a stripe (AVX2) or two (AVX-512) in a few instructions where it has one;
// recordHashPortable computes the same without it. With `zeroLength`, the bytes from `zeroFrom`
// on, that many, are taken as zeros (a record without its field, uncopied).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rosterix {

uint32_t recordHash(const void* bytes, size_t length, size_t zeroFrom = 0, size_t zeroLength = 0);
uint32_t recordHashPortable(const void* bytes, size_t length, size_t zeroFrom = 0, size_t zeroLength = 0);

// The hash by one way of working it out (recordHash takes the widest the
// processor has); a way the processor lacks gives recordHashPortable's.
enum class HashUnit { Portable, Avx2, Avx512 };
uint32_t recordHashBy(HashUnit unit, const void* bytes, size_t length, size_t zeroFrom = 0, size_t zeroLength = 0);

}  // namespace rosterix
