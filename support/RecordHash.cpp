#include "support/RecordHash.h"

#include <cstring>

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

uint64_t little64(const unsigned char* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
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
__attribute__((target("avx2"))) inline __m256i stripeByVector(__m256i acc, __m256i key, const unsigned char* p) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i k = _mm256_xor_si256(w, key);
    // Each word's high half beside its low one, and the words of each pair
    // of lanes swapped.
    const __m256i high = _mm256_shuffle_epi32(k, _MM_SHUFFLE(0, 3, 0, 1));
    const __m256i swapped = _mm256_shuffle_epi32(w, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_mul_epu32(k, high), swapped));
}

__attribute__((target("avx2"))) uint32_t recordHashByVector(const unsigned char* p, size_t length, size_t zeroFrom,
                                                            size_t zeroTo) {
    __m256i acc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(RecordHashStart));
    const __m256i key = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(RecordHashKey));
    for (size_t at = 0; at < length;) {
        // Whole stripes up to the next one that needs zeros or filling.
        const size_t plain = at < zeroTo && zeroFrom < zeroTo ? zeroFrom : length;
        for (; at + Stripe <= plain; at += Stripe) acc = stripeByVector(acc, key, p + at);
        if (at >= length) break;
        unsigned char one[Stripe];
        fillStripe(one, p, at, length, zeroFrom, zeroTo);
        acc = stripeByVector(acc, key, one);
        at += Stripe;
    }
    uint64_t out[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), acc);
    return finish(out, length);
}

const bool vectorUnit = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

uint32_t recordHashPortable(const void* bytes, size_t length, size_t zeroFrom, size_t zeroLength) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    const size_t zeroTo = zeroFrom + zeroLength;
    uint64_t acc[4];
    std::memcpy(acc, RecordHashStart, sizeof acc);
    for (size_t at = 0; at < length; at += Stripe) {
        if (at + Stripe <= length && (zeroTo <= at || zeroFrom >= at + Stripe || zeroLength == 0)) {
            stripe(acc, p + at);
        } else {
            unsigned char one[Stripe];
            fillStripe(one, p, at, length, zeroFrom, zeroTo);
            stripe(acc, one);
        }
    }
    return finish(acc, length);
}

uint32_t recordHash(const void* bytes, size_t length, size_t zeroFrom, size_t zeroLength) {
#if defined(__x86_64__)
    if (vectorUnit) {
        return recordHashByVector(static_cast<const unsigned char*>(bytes), length, zeroFrom,
                                  zeroLength == 0 ? zeroFrom : zeroFrom + zeroLength);
    }
#endif
    return recordHashPortable(bytes, length, zeroFrom, zeroLength);
}

}  // namespace rosterix
