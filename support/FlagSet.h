// FlagSet: the 32 lettered on/off flags of a user record in one 32-bit value;
// BitSet1000: the set of items 1 to 1000 in 125 bytes.
//
// Both are plain values that sit inside the packed on-disk record structures:
// standard layout, trivially copyable, no padding.
#pragma once

#include <cstdint>
#include <type_traits>

namespace rosterix {

// The letters of flags 1 to 32, in order; the only place flags are named.
inline constexpr char FlagLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";
static_assert(sizeof(FlagLetters) == 32 + 1);

// Flag n (1 to 32) is bit 32 - n of value(): A is the most significant bit,
// 6 the least. Flag numbers outside 1 to 32 test false and change nothing.
class FlagSet {
public:
    FlagSet() = default;
    // The set that parse(text) gives; null is the empty text.
    explicit FlagSet(const char* text);
    explicit FlagSet(uint32_t value) : value_(value) {}

    uint32_t value() const { return value_; }

    void clear() { value_ = 0; }
    bool has(int n) const;
    void set(int n);
    void reset(int n);
    void add(FlagSet other) { value_ |= other.value_; }
    void remove(FlagSet other) { value_ &= ~other.value_; }
    void addText(const char* text) { add(FlagSet(text)); }
    void removeText(const char* text) { remove(FlagSet(text)); }

    // 32 characters: the letter of each flag that is on, "-" for each off,
    // into out, which holds 33 (terminated).
    void writeText(char* out) const;
    // The letters of the flags that are on, in flag order (A to Z, then 1 to
    // 6), into out, which holds 33 (terminated): "" for none.
    void writeLetters(char* out) const;
    // Sets value from the letters of text (either case), skipping characters
    // that name no flag, and returns it.
    uint32_t parse(const char* text);

    // The flag a character names (letters in either case, digits 1 to 6), or 0.
    static int indexOf(char c);
    // The letter of flag n; "?" for n outside 1 to 32.
    static char letter(int n);

    // Flag n takes the state flag 33 - n had: turns a field kept in the
    // opposite bit order into this one and back. In the header: every row
    // of a listing takes it.
    void mirror() {
        uint32_t v = value_;
        v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
        v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
        v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
        v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
        value_ = (v >> 16) | (v << 16);
    }

    bool operator==(const FlagSet& other) const = default;

private:
    uint32_t value_ = 0;
};

static_assert(sizeof(FlagSet) == 4 && alignof(FlagSet) <= 4);
static_assert(std::is_standard_layout_v<FlagSet> && std::is_trivially_copyable_v<FlagSet>);

// Item k (1 to 1000) is bit (k - 1) % 8 of bytes[(k - 1) / 8], bit 0 the
// least significant. Items outside 1 to 1000 test false and change nothing.
class BitSet1000 {
public:
    static constexpr int Items = 1000;

    // Every item in the set: all bytes 0xFF.
    BitSet1000();

    bool has(int k) const;
    void set(int k);
    void reset(int k);
    // Flips item k and returns its new state.
    bool toggle(int k);

    uint8_t bytes[Items / 8];
};

static_assert(sizeof(BitSet1000) == 125 && alignof(BitSet1000) == 1);
static_assert(std::is_standard_layout_v<BitSet1000> && std::is_trivially_copyable_v<BitSet1000>);

}  // namespace rosterix
