#include "core/edits/Words.h"

#include <cstddef>
#include <cstring>

#include "userfiles/UsersBbs.h"

namespace rosterix {

const char* const SexFilterWords[SexFilterCount] = {"all", "unknown", "male", "female"};
const char* const LogLevelWords[LogLevelCount] = {"friend", "normal", "suspicious", "extensive"};
const char* const LogLevelTitles[LogLevelCount] = {"Friend", "Normal", "Suspicious", "Extensive"};

namespace {

// The dashes form of each byte of a set, eight characters a byte: byte k
// from the top holds flags 8k + 1 to 8k + 8, the first in its top bit.
struct DashBytes {
    char text[4][256][8];
};

constexpr DashBytes makeDashBytes() {
    DashBytes dashes{};
    for (int k = 0; k < 4; ++k) {
        for (int byte = 0; byte < 256; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                const bool on = (byte & (0x80 >> bit)) != 0;
                dashes.text[k][byte][bit] = on ? FlagLetters[8 * k + bit] : '-';
            }
        }
    }
    return dashes;
}

constexpr DashBytes Dashes = makeDashBytes();

// The letters form of each byte of a set: the letters of its flags that
// are on, and their count.
struct LetterBytes {
    char text[4][256][8];
    uint8_t count[256];
};

constexpr LetterBytes makeLetterBytes() {
    LetterBytes letters{};
    for (int byte = 0; byte < 256; ++byte) {
        for (int k = 0; k < 4; ++k) {
            int n = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if ((byte & (0x80 >> bit)) != 0) letters.text[k][byte][n++] = FlagLetters[8 * k + bit];
            }
            letters.count[byte] = static_cast<uint8_t>(n);
        }
    }
    return letters;
}

constexpr LetterBytes Letters = makeLetterBytes();

// The letters of the flags that are on; gives their count.
size_t letters(uint32_t value, char* out) {
    char* at = out;
    for (int k = 0; k < 4; ++k) {
        const uint32_t byte = (value >> (24 - 8 * k)) & 0xFFu;
        std::memcpy(at, Letters.text[k][byte], 8);
        at += Letters.count[byte];
    }
    *at = '\0';
    return static_cast<size_t>(at - out);
}

}  // namespace

size_t flagText(FlagSet set, FlagForm form, char* out) {
    const uint32_t value = set.value();
    switch (form) {
        case FlagForm::Dashes:
            for (int k = 0; k < 4; ++k) std::memcpy(out + 8 * k, Dashes.text[k][(value >> (24 - 8 * k)) & 0xFFu], 8);
            out[32] = '\0';
            return 32;
        case FlagForm::Letters: {
            const size_t n = letters(value, out);
            if (n > 0) return n;
            std::strcpy(out, "-");
            return 1;
        }
        case FlagForm::Bare: return letters(value, out);
    }
    out[0] = '\0';
    return 0;
}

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

const char* sexText(uint8_t sex, char* digits) {
    // SexFilter's numbers are the sex byte's + 1.
    return sex <= UsersBbsSexFemale ? SexFilterWords[sex + 1] : decimal(sex, digits);
}

const char* logLevelText(uint32_t level, char* digits) {
    return level < LogLevelCount ? LogLevelWords[level] : decimal(level, digits);
}

}  // namespace rosterix
