#include "support/RecordHash.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "support/LittleEndian.h"
#include "support/ProcessorFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace rosterix {

namespace {

constexpr uint64_t RecordHashStart[4] = {0x9E3779B97F4A7C15u, 0xBF58476D1CE4E5B9u, 0x94D049BB133111EBu,
                                         0x2545F4914F6CDD1Du};
constexpr uint64_t RecordHashKey[4] = {0x9E3779B185EBCA87u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                                       0x85EBCA77C2B2AE63u};
constexpr uint64_t F0 = 0x9E3779B97F4A7C15u;
constexpr uint64_t F1 = 0xBF58476D1CE4E5B9u;
constexpr uint64_t F2 = 0x94D049BB133111EBu;
constexpr size_t Stripe = 32;

uint32_t finish(const uint64_t acc[4], size_t length) {
    uint64_t h = static_cast<uint64_t>(length) * F0;
    for (int l = 0; l < 4; ++l) {
        h ^= acc[l];
        h *= F1;
        h ^= h >> 31;
    }
    h ^= h >> 29;
    h *= F2;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

void stripe(uint64_t acc[4], const unsigned char* p) {
    for (int l = 0; l < 4; ++l) {
        const uint64_t w = little64(p + 8 * l);
        const uint64_t k = w ^ RecordHashKey[l];
        acc[l] += (k & 0xFFFFFFFFu) * (k >> 32);
        acc[l ^ 1] += w;
    }
}

// The stripe at `at` with the bytes of [zeroFrom, zeroTo) and those past the
// end as zeros.
void fillStripe(unsigned char out[Stripe], const unsigned char* p, size_t at, size_t length, size_t zeroFrom,
                size_t zeroTo) {
    const size_t n = length - at < Stripe ? length - at : Stripe;
    std::memset(out, 0, Stripe);
    std::memcpy(out, p + at, n);
    for (size_t i = zeroFrom > at ? zeroFrom : at; i < zeroTo && i < at + n; ++i) out[i - at] = 0;
}

#if defined(__x86_64__)
// A stripe's products go into `acc`, its words into `words`: the words of
// each pair of lanes trade places once, at the end (a sum of swapped words is
// the swapped sum), so that the loop needs no shuffle.
__attribute__((target("avx2"))) inline void stripeByVector(__m256i& acc, __m256i& words, __m256i key, __m256i w) {
    const __m256i k = _mm256_xor_si256(w, key);
    acc = _mm256_add_epi64(acc, _mm256_mul_epu32(k, _mm256_srli_epi64(k, 32)));
    words = _mm256_add_epi64(words, w);
    // The sums stay sums of one stripe after another: left to itself the
    // compiler works out every product of an unrolled run first, as a tree,
    // and keeps them on the stack (twice the instructions).
    __asm__("" : "+x"(acc), "+x"(words));
}

// Where byte i of a window 32 - n bytes in is set: below n; 64 - n bytes
// in: from n on.
alignas(32) constexpr unsigned char KeepEdges[3 * Stripe] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The stripe's bytes with those of [zeroFrom, zeroTo) cleared, `at` being
// where the stripe begins: two windows of KeepEdges make the mask.
__attribute__((target("avx2"))) inline __m256i withZeros(__m256i w, size_t at, size_t zeroFrom, size_t zeroTo) {
    auto place = [at](size_t edge) -> size_t { return edge <= at ? 0 : edge - at >= Stripe ? Stripe : edge - at; };
    const __m256i below = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(KeepEdges + Stripe - place(zeroFrom)));
    const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(KeepEdges + 2 * Stripe - place(zeroTo)));
    return _mm256_and_si256(w, _mm256_or_si256(below, from));
}

// The stripes from `at` to `to` (whole stripes, none of them with a byte
// taken as zeros), four at a time where there are four: no test of the
// zeros in the loop, the stripes one after another into two pairs of
// accumulators.
__attribute__((target("avx2"))) inline void plainStripes(const unsigned char* p, size_t at, size_t to, __m256i key,
                                                         __m256i& acc, __m256i& words, __m256i& other,
                                                         __m256i& otherWords) {
    for (; at + 4 * Stripe <= to; at += 4 * Stripe) {
        stripeByVector(acc, words, key, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at)));
        stripeByVector(other, otherWords, key, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + Stripe)));
        stripeByVector(acc, words, key, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 2 * Stripe)));
        stripeByVector(other, otherWords, key,
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 3 * Stripe)));
    }
    for (; at < to; at += Stripe) {
        stripeByVector(acc, words, key, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at)));
    }
}

// The sums of a stripe taken back out of `acc` and `words`.
__attribute__((target("avx2"))) inline void takeBack(__m256i& acc, __m256i& words, __m256i key, __m256i w) {
    const __m256i k = _mm256_xor_si256(w, key);
    acc = _mm256_sub_epi64(acc, _mm256_mul_epu32(k, _mm256_srli_epi64(k, 32)));
    words = _mm256_sub_epi64(words, w);
}

// `Count` whole stripes from `p`, taken in one straight run of code (the
// records of a user file are of one length, so the count is known): no
// loop, no test, the stripes in turn into the two pairs of accumulators.
template <size_t Count>
__attribute__((target("avx2"), always_inline)) inline void fixedStripes(const unsigned char* p, __m256i key,
                                                                        __m256i& acc, __m256i& words, __m256i& other,
                                                                        __m256i& otherWords) {
#pragma GCC unroll 64
    for (size_t i = 0; i + 1 < Count; i += 2) {
        stripeByVector(acc, words, key, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i * Stripe)));
        stripeByVector(other, otherWords, key,
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + (i + 1) * Stripe)));
    }
    if constexpr (Count % 2 != 0) {
        stripeByVector(acc, words, key, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + (Count - 1) * Stripe)));
    }
}

// The stripes after the main run, and the hash: the stripes from `from` on
// that the main run left (none of them with a byte taken as zeros), those
// that hold a byte taken as zeros put right, the end, and the finish.
__attribute__((target("avx2"), always_inline)) inline uint32_t endStripes(const unsigned char* p, size_t from,
                                                                          size_t length, size_t zeroFrom, size_t zeroTo,
                                                                          __m256i key, __m256i acc, __m256i words,
                                                                          __m256i other, __m256i otherWords) {
    const bool zeros = zeroFrom < zeroTo;
    auto touches = [&](size_t at, size_t n) { return zeros && at < zeroTo && zeroFrom < at + n; };
    const size_t whole = length / Stripe * Stripe;
    plainStripes(p, from, whole, key, acc, words, other, otherWords);
    // Every whole stripe went in as it is; those that hold a byte taken as
    // zeros are put right now (their sums taken back, those with the zeros
    // put in): the sums are sums modulo 2^64, so that the order makes no
    // difference.
    if (zeros && zeroFrom < whole) {
        for (size_t at = zeroFrom / Stripe * Stripe; at < whole && at < zeroTo; at += Stripe) {
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
            takeBack(other, otherWords, key, w);
            stripeByVector(acc, words, key, withZeros(w, at, zeroFrom, zeroTo));
        }
    }
    const size_t at = whole;
    if (at < length && length >= Stripe) {
        // The 32 bytes that end the input, those taken already as zeros.
        const size_t base = length - Stripe;
        __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + base));
        w = withZeros(w, base, base, at);
        if (touches(base, Stripe)) w = withZeros(w, base, zeroFrom, zeroTo);
        stripeByVector(acc, words, key, w);
    } else if (at < length) {
        unsigned char last[Stripe];
        fillStripe(last, p, at, length, zeroFrom, zeroTo);
        stripeByVector(acc, words, key, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last)));
    }
    const __m256i summed = _mm256_add_epi64(words, otherWords);
    acc = _mm256_add_epi64(_mm256_add_epi64(acc, other), _mm256_shuffle_epi32(summed, _MM_SHUFFLE(1, 0, 3, 2)));
    uint64_t out[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), acc);
    return finish(out, length);
}

__attribute__((target("avx2"))) uint32_t recordHashByVector(const unsigned char* p, size_t length, size_t zeroFrom,
                                                            size_t zeroTo) {
    // The stripes' sums go into two pairs of accumulators side by side, added
    // at the end: a sum in any order is the same sum.
    __m256i acc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(RecordHashStart));
    __m256i other = _mm256_setzero_si256();
    __m256i words = _mm256_setzero_si256();
    __m256i otherWords = _mm256_setzero_si256();
    const __m256i key = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(RecordHashKey));
    // The records of Users.Bbs (1016 bytes) and of UsersTx.Bbs (711) have a
    // run of code of their own.
    size_t from = 0;
    switch (length / Stripe) {
        case 31:
            fixedStripes<31>(p, key, acc, words, other, otherWords);
            from = 31 * Stripe;
            break;
        case 22:
            fixedStripes<22>(p, key, acc, words, other, otherWords);
            from = 22 * Stripe;
            break;
        default: break;
    }
    return endStripes(p, from, length, zeroFrom, zeroTo, key, acc, words, other, otherWords);
}

// GCC 12's AVX-512 intrinsics start some results from an undefined value,
// which its own warnings then take for an uninitialised one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Two stripes at a time in the 512-bit registers: the even stripes go into
// the low half, the odd into the high, which are the two pairs of
// accumulators of the 256-bit code, split apart for the rest of the input.
__attribute__((target("avx512f,avx2"))) uint32_t recordHashByWideVector(const unsigned char* p, size_t length,
                                                                        size_t zeroFrom, size_t zeroTo) {
    const __m256i key = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(RecordHashKey));
    const __m512i keys = _mm512_broadcast_i64x4(key);
    __m512i acc = _mm512_inserti64x4(_mm512_setzero_si512(),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(RecordHashStart)), 0);
    __m512i words = _mm512_setzero_si512();
    const size_t pairs = length / (2 * Stripe);
#pragma GCC unroll 4
    for (size_t i = 0; i < pairs; ++i) {
        const __m512i w = _mm512_loadu_si512(p + i * 2 * Stripe);
        const __m512i k = _mm512_xor_si512(w, keys);
        acc = _mm512_add_epi64(acc, _mm512_mul_epu32(k, _mm512_srli_epi64(k, 32)));
        words = _mm512_add_epi64(words, w);
        __asm__("" : "+v"(acc), "+v"(words));
    }
    return endStripes(p, pairs * 2 * Stripe, length, zeroFrom, zeroTo, key, _mm512_castsi512_si256(acc),
                      _mm512_castsi512_si256(words), _mm512_extracti64x4_epi64(acc, 1),
                      _mm512_extracti64x4_epi64(words, 1));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

uint32_t recordHashPortable(const void* bytes, size_t length, size_t zeroFrom, size_t zeroLength) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    const size_t zeroTo = zeroFrom + zeroLength;
    uint64_t acc[4];
    std::memcpy(acc, RecordHashStart, sizeof acc);
    size_t at = 0;
    for (; at + Stripe <= length; at += Stripe) {
        if (zeroTo <= at || zeroFrom >= at + Stripe || zeroLength == 0) {
            stripe(acc, p + at);
        } else {
            unsigned char one[Stripe];
            fillStripe(one, p, at, length, zeroFrom, zeroTo);
            stripe(acc, one);
        }
    }
    if (at < length) {
        unsigned char one[Stripe];
        if (length >= Stripe) {
            // The 32 bytes that end the input, those taken already as zeros.
            const size_t base = length - Stripe;
            fillStripe(one, p, base, length, zeroFrom, zeroTo);
            std::memset(one, 0, at - base);
        } else {
            fillStripe(one, p, at, length, zeroFrom, zeroTo);
        }
        stripe(acc, one);
    }
    return finish(acc, length);
}

namespace {

// The way the hash is worked out on this processor, chosen on the first
// call: a call through it is a load and a jump, no test.
using HashBy = uint32_t (*)(const unsigned char* p, size_t length, size_t zeroFrom, size_t zeroTo);

uint32_t portableTo(const unsigned char* p, size_t length, size_t zeroFrom, size_t zeroTo) {
    return recordHashPortable(p, length, zeroFrom, zeroTo - zeroFrom);
}

uint32_t chooseAndHash(const unsigned char* p, size_t length, size_t zeroFrom, size_t zeroTo);

std::atomic<HashBy> hashBy{chooseAndHash};

uint32_t chooseAndHash(const unsigned char* p, size_t length, size_t zeroFrom, size_t zeroTo) {
    HashBy chosen = portableTo;
#if defined(__x86_64__)
    if (processorHasAvx512()) {
        chosen = recordHashByWideVector;
    } else if (processorHasAvx2()) {
        chosen = recordHashByVector;
    }
#endif
    hashBy.store(chosen, std::memory_order_relaxed);
    return chosen(p, length, zeroFrom, zeroTo);
}

}  // namespace

uint32_t recordHashBy(HashUnit unit, const void* bytes, size_t length, size_t zeroFrom, size_t zeroLength) {
    const auto* p = static_cast<const unsigned char*>(bytes);
#if defined(__x86_64__)
    if (unit == HashUnit::Avx512 && processorHasAvx512()) {
        return recordHashByWideVector(p, length, zeroFrom, zeroFrom + zeroLength);
    }
    if (unit == HashUnit::Avx2 && processorHasAvx2())
        return recordHashByVector(p, length, zeroFrom, zeroFrom + zeroLength);
#else
    (void)unit;
#endif
    return recordHashPortable(p, length, zeroFrom, zeroLength);
}

uint32_t recordHash(const void* bytes, size_t length, size_t zeroFrom, size_t zeroLength) {
    return hashBy.load(std::memory_order_relaxed)(static_cast<const unsigned char*>(bytes), length, zeroFrom,
                                                  zeroFrom + zeroLength);
}

}  // namespace rosterix
