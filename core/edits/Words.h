// The words of the system for what a record holds, and the one way each
// value is written: the sexes, the log levels and the flags, as the command
// line takes them and every listing, message and journal entry gives them.
// The menu's screens take the log levels' titles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/edits/SexFilter.h"
#include "support/FlagSet.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

// Indexed by SexFilter's numbers: "all", "unknown", "male", "female".
extern const char* const SexFilterWords[SexFilterCount];
// Indexed by the log level: "friend", "normal", "suspicious", "extensive";
// and as the menu titles them: "Friend", "Normal", ...
extern const char* const LogLevelWords[LogLevelCount];
extern const char* const LogLevelTitles[LogLevelCount];

// How a flag field is written. Each form, given back to enable or disable,
// names exactly the flags it shows:
// - Dashes: the menu's 32 columns, the letter of each flag that is on and
//   "-" for each that is off;
// - Letters: the letters of the flags that are on, A to Z then 1 to 6, "-"
//   for none (text for the eye, the journal);
// - Bare: those letters, "" for none (CSV, JSON).
enum class FlagForm : uint8_t { Dashes, Letters, Bare };

// The forms of each byte of a set, which flagText puts together (Words.cpp
// makes them).
struct FlagBytes {
    char dashes[4][256][8];
    char letters[4][256][8];
    uint8_t count[256];  // of the letters
};
extern const FlagBytes FlagTextBytes;

// Into out, which holds 33 bytes; gives the length of the text. Every row of
// a listing writes its flags: it is made in place, eight bytes a byte of
// the set.
inline size_t flagText(FlagSet set, FlagForm form, char* out) {
    const uint32_t value = set.value();
    if (form == FlagForm::Dashes) {
        for (int k = 0; k < 4; ++k)
            std::memcpy(out + 8 * k, FlagTextBytes.dashes[k][(value >> (24 - 8 * k)) & 0xFFu], 8);
        out[32] = '\0';
        return 32;
    }
    // The counts first, so that no byte's place waits for the byte before.
    const uint32_t b0 = value >> 24, b1 = (value >> 16) & 0xFFu, b2 = (value >> 8) & 0xFFu, b3 = value & 0xFFu;
    const size_t at1 = FlagTextBytes.count[b0];
    const size_t at2 = at1 + FlagTextBytes.count[b1];
    const size_t at3 = at2 + FlagTextBytes.count[b2];
    const size_t length = at3 + FlagTextBytes.count[b3];
    std::memcpy(out, FlagTextBytes.letters[0][b0], 8);
    std::memcpy(out + at1, FlagTextBytes.letters[1][b1], 8);
    std::memcpy(out + at2, FlagTextBytes.letters[2][b2], 8);
    std::memcpy(out + at3, FlagTextBytes.letters[3][b3], 8);
    out[length] = '\0';
    if (length == 0 && form == FlagForm::Letters) {
        std::memcpy(out, "-", 2);
        return 1;
    }
    return length;
}

// The decimal digits of value into out (24 bytes), which it gives back.
char* decimal(unsigned long value, char* out);

// A sex byte's word ("unknown", "male", "female"), or its number for any
// other byte, written into digits (24 bytes).
const char* sexText(uint8_t sex, char* digits);

// A log level's word, or its number for a value without one, written into
// digits (24 bytes).
const char* logLevelText(uint32_t level, char* digits);

// A word of the two above with its length, for a writer that copies it as
// it is: printable ASCII, no comma, quote or backslash in it.
struct Word {
    const char* text;
    size_t length;
};
Word sexWord(uint8_t sex, char* digits);
Word logLevelWord(uint32_t level, char* digits);

}  // namespace rosterix
