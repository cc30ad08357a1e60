// Two CPUID leaves and XCR0, read once, on the first checksum. The
// compiler's own features test (__builtin_cpu_supports) runs as the
// program starts and reads a dozen leaves, each of which a virtual machine
// traps: some 0.07 ms of every run, an eighth of the whole time of
// /bin/true, in a command that may work out no checksum at all.
#include "support/ProcessorFeatures.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace rosterix {

namespace {

struct Features {
    bool sse42 = false;
    bool avx2 = false;
    bool avx512 = false;
};

Features askProcessor() {
    Features features;
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return features;
    features.sse42 = (c & bit_SSE4_2) != 0;
    // The vector registers are usable only when the operating system saves
    // them (XCR0 holds the SSE and AVX states).
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return features;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 0x6u) != 0x6u) return features;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return features;
    features.avx2 = (b & bit_AVX2) != 0;
    // AVX-512 needs the mask registers and all 32 of the wide registers
    // kept as well.
    features.avx512 = features.avx2 && (b & bit_AVX512F) != 0 && (low & 0xE6u) == 0xE6u;
#endif
    return features;
}

const Features& features() {
    static const Features asked = askProcessor();
    return asked;
}

}  // namespace

bool processorHasSse42() { return features().sse42; }
bool processorHasAvx2() { return features().avx2; }
bool processorHasAvx512() { return features().avx512; }

}  // namespace rosterix
