// The entry the fuzzer (and the corpus replay) calls, the same for every
// target.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rosterix::fuzz::InputReader in(data, size);
    rosterix::fuzz::fuzzInput(in);
    return 0;
}
