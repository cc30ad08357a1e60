#include "core/edits/Words.h"

#include <cstddef>
#include <cstring>

#include "userfiles/UsersBbs.h"

namespace rosterix {

namespace {

// The words, and their lengths taken from them.
constexpr const char* SexWords[SexFilterCount] = {"all", "unknown", "male", "female"};
constexpr const char* LogWords[LogLevelCount] = {"friend", "normal", "suspicious", "extensive"};

constexpr size_t lengthOf(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

template <size_t N>
struct Lengths {
    size_t of[N];
};

template <size_t N>
constexpr Lengths<N> lengthsOf(const char* const (&words)[N]) {
    Lengths<N> lengths{};
    for (size_t i = 0; i < N; ++i) lengths.of[i] = lengthOf(words[i]);
    return lengths;
}

constexpr Lengths<SexFilterCount> SexWordLengths = lengthsOf(SexWords);
constexpr Lengths<LogLevelCount> LogWordLengths = lengthsOf(LogWords);

}  // namespace

const char* const SexFilterWords[SexFilterCount] = {SexWords[0], SexWords[1], SexWords[2], SexWords[3]};
const char* const LogLevelWords[LogLevelCount] = {LogWords[0], LogWords[1], LogWords[2], LogWords[3]};
const char* const LogLevelTitles[LogLevelCount] = {"Friend", "Normal", "Suspicious", "Extensive"};

namespace {

// Byte k from the top of a set holds flags 8k + 1 to 8k + 8, the first in
// its top bit: the dashes form of each byte, eight characters, and the
// letters form, the letters of its flags that are on, and their count.
constexpr FlagBytes makeFlagBytes() {
    FlagBytes bytes{};
    for (int k = 0; k < 4; ++k) {
        for (int byte = 0; byte < 256; ++byte) {
            int n = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const bool on = (byte & (0x80 >> bit)) != 0;
                bytes.dashes[k][byte][bit] = on ? FlagLetters[8 * k + bit] : '-';
                if (on) bytes.letters[k][byte][n++] = FlagLetters[8 * k + bit];
            }
            bytes.count[byte] = static_cast<uint8_t>(n);
        }
    }
    return bytes;
}

}  // namespace

constexpr FlagBytes FlagTextBytes = makeFlagBytes();

char* decimal(unsigned long value, char* out) {
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = '\0';
    return out;
}

const char* sexText(uint8_t sex, char* digits) { return sexWord(sex, digits).text; }

const char* logLevelText(uint32_t level, char* digits) { return logLevelWord(level, digits).text; }

namespace {

Word decimalWord(unsigned long value, char* digits) {
    decimal(value, digits);
    return {digits, std::strlen(digits)};
}

}  // namespace

Word sexWord(uint8_t sex, char* digits) {
    // SexFilter's numbers are the sex byte's + 1.
    if (sex <= UsersBbsSexFemale) return {SexWords[sex + 1], SexWordLengths.of[sex + 1]};
    return decimalWord(sex, digits);
}

Word logLevelWord(uint32_t level, char* digits) {
    if (level < LogLevelCount) return {LogWords[level], LogWordLengths.of[level]};
    return decimalWord(level, digits);
}

}  // namespace rosterix
