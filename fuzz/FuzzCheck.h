// What the fuzz targets share: a check that ends the process when an
// invariant breaks, a reader that takes the input apart byte by byte, and
// the entry the fuzzer calls (FuzzEntry.cpp), which hands the target's
// fuzzInput the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace rosterix::fuzz {

// The process ends at once, so that the fuzzer keeps the input that did it
// and the replay of a corpus fails its test.
[[noreturn]] inline void violated(const char* what) {
    std::fprintf(stderr, "fuzz invariant violated: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds) violated(what);
}

// Hands out the bytes of an input in order; past its end every read gives 0.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    size_t left() const { return empty() ? 0 : size_ - at_; }

    uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    uint16_t le16() {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }
    uint32_t le32() {
        const uint32_t low = le16();
        return low | (static_cast<uint32_t>(le16()) << 16);
    }
    // The bytes not read yet; reading none of them.
    const uint8_t* rest() const { return data_ + (empty() ? size_ : at_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The target's run on one input; each target defines it.
void fuzzInput(InputReader& in);

}  // namespace rosterix::fuzz
