// The table of cursor-key sequences and the shape of a sequence.
#include "console/KeySequences.h"

#include "console/KeyCodes.h"

namespace rosterix {

namespace {

// One row per cursor key: the final character of ESC "[" final, the form the
// key input decodes, and the other forms terminals send for the same key
// (after the ESC), which a host delivers in that one form.
struct CursorKeyForms {
    uint16_t key;
    uint8_t final;
    const char* otherForms[4];
};
constexpr CursorKeyForms CursorKeys[] = {
    {KeyUp, 'A', {"OA"}},  // ESC O: the cursor keys in application mode
    {KeyDown, 'B', {"OB"}},
    {KeyRight, 'C', {"OC"}},
    {KeyLeft, 'D', {"OD"}},
    {KeyHome, 'H', {"OH", "[1~", "[7~"}},       // 1~ and 7~: as VT and rxvt send it
    {KeyEnd, 'K', {"[F", "OF", "[4~", "[8~"}},  // F: as xterm sends it
};

bool same(const char* form, const uint8_t* bytes, size_t length) {
    size_t i = 0;
    while (i < length && form[i] != '\0' && static_cast<uint8_t>(form[i]) == bytes[i]) ++i;
    return i == length && form[i] == '\0';
}

}  // namespace

uint16_t cursorKeyForFinal(uint8_t final) {
    for (const CursorKeyForms& row : CursorKeys) {
        if (row.final == final) return row.key;
    }
    return NoKey;
}

uint8_t cursorKeyFinalFor(const uint8_t* afterEscape, size_t length) {
    for (const CursorKeyForms& row : CursorKeys) {
        const char decoded[] = {'[', static_cast<char>(row.final), '\0'};
        if (same(decoded, afterEscape, length)) return row.final;
        for (const char* form : row.otherForms) {
            if (form != nullptr && same(form, afterEscape, length)) return row.final;
        }
    }
    return 0;
}

EscapeSequenceScanner::Step EscapeSequenceScanner::feed(uint8_t c) {
    switch (part_) {
        case Part::Introducer:
            if (c == '[') part_ = Part::Parameters;
            if (c == 'O') part_ = Part::SingleShift;
            return part_ == Part::Introducer ? Step::Broken : Step::More;
        case Part::Parameters:
            if (c >= 0x20 && c <= 0x3F) return Step::More;
            return isFinalCharacter(c) ? Step::Complete : Step::Broken;
        case Part::SingleShift: break;
    }
    return c >= 0x20 && c <= 0x7E ? Step::Complete : Step::Broken;
}

}  // namespace rosterix
