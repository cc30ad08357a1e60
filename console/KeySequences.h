// Key sequences: the escape sequences terminals send for the cursor keys, the
// one form of each that the key input decodes, and the shape of a sequence.
// The key input decodes with them; a host recognises with them the complete
// sequences it turns into that one form or drops whole before the module
// sees them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/KeyCodes.h"

namespace rosterix {

// The key that ESC "[" final stands for in the key input's own decoding:
// KeyUp, KeyDown, KeyRight, KeyLeft, KeyHome, KeyEnd for "A", "B", "C", "D",
// "H", "K"; NoKey for every other character.
uint16_t cursorKeyForFinal(uint8_t final);

// A complete sequence as a terminal sends it (the length bytes after its ESC)
// in the key input's form: the final character of ESC "[" final for the
// cursor key it stands for, or 0 when it is no cursor key.
uint8_t cursorKeyFinalFor(const uint8_t* afterEscape, size_t length);

// 0x40 to 0x7E: the characters that end an ESC "[" sequence.
constexpr bool isFinalCharacter(uint8_t c) { return c >= 0x40 && c <= 0x7E; }

// Reads an escape sequence one character at a time after its ESC: ESC "[",
// parameters and intermediates (0x20 to 0x3F) and a final character; or
// ESC "O" and one more printable character (0x20 to 0x7E).
class EscapeSequenceScanner {
public:
    enum class Step {
        More,      // the character belongs to the sequence, which goes on
        Complete,  // the character ends the sequence
        Broken,    // the character is none of the sequence's and stands on its own
    };
    // REQUIRES: the last step was More (or none was taken yet).
    Step feed(uint8_t c);

private:
    enum class Part { Introducer, Parameters, SingleShift };
    Part part_ = Part::Introducer;
};

}  // namespace rosterix
