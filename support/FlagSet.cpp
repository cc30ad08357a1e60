// The 32-flag set and the 1000-item bit set.
#include "support/FlagSet.h"

#include <bit>

namespace rosterix {

namespace {

constexpr int FlagCount = 32;

bool isFlag(int n) { return n >= 1 && n <= FlagCount; }

uint32_t bitOf(int n) { return uint32_t{1} << (FlagCount - n); }

bool isItem(int k) { return k >= 1 && k <= BitSet1000::Items; }

}  // namespace

FlagSet::FlagSet(const char* text) { parse(text); }

bool FlagSet::has(int n) const { return isFlag(n) && (value_ & bitOf(n)) != 0; }

void FlagSet::set(int n) {
    if (isFlag(n)) value_ |= bitOf(n);
}

void FlagSet::reset(int n) {
    if (isFlag(n)) value_ &= ~bitOf(n);
}

void FlagSet::writeText(char* out) const {
    for (int n = 1; n <= FlagCount; ++n) out[n - 1] = (value_ & bitOf(n)) != 0 ? FlagLetters[n - 1] : '-';
    out[FlagCount] = '\0';
}

void FlagSet::writeLetters(char* out) const {
    // Only the flags that are on: flag n is the bit with n - 1 zeros above it.
    for (uint32_t rest = value_; rest != 0;) {
        const int above = std::countl_zero(rest);
        *out++ = FlagLetters[above];
        rest &= ~(uint32_t{0x80000000} >> above);
    }
    *out = '\0';
}

uint32_t FlagSet::parse(const char* text) {
    value_ = 0;
    if (text == nullptr) return value_;
    for (const char* p = text; *p != 0; ++p) set(indexOf(*p));
    return value_;
}

int FlagSet::indexOf(char c) {
    // The zero byte would make the empty pattern, which is found at 0.
    if (c == 0) return 0;
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    for (int n = 1; n <= FlagCount; ++n) {
        if (FlagLetters[n - 1] == upper) return n;
    }
    return 0;
}

char FlagSet::letter(int n) { return isFlag(n) ? FlagLetters[n - 1] : '?'; }

// Flag n sits at bit 32 - n, so flag 33 - n at bit n - 1: the bits reversed.
// A plain loop rather than the host's fill: records holding this set may be
// built before a host is installed.
BitSet1000::BitSet1000() {
    for (uint8_t& byte : bytes) byte = 0xFF;
}

bool BitSet1000::has(int k) const { return isItem(k) && (bytes[(k - 1) / 8] >> ((k - 1) % 8) & 1) != 0; }

void BitSet1000::set(int k) {
    if (isItem(k)) bytes[(k - 1) / 8] = static_cast<uint8_t>(bytes[(k - 1) / 8] | 1 << ((k - 1) % 8));
}

void BitSet1000::reset(int k) {
    if (isItem(k)) bytes[(k - 1) / 8] = static_cast<uint8_t>(bytes[(k - 1) / 8] & ~(1 << ((k - 1) % 8)));
}

bool BitSet1000::toggle(int k) {
    if (!isItem(k)) return false;
    bytes[(k - 1) / 8] = static_cast<uint8_t>(bytes[(k - 1) / 8] ^ 1 << ((k - 1) % 8));
    return has(k);
}

}  // namespace rosterix
