// The line editor behind HostInput: what each typed byte does to the line and
// what is echoed for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/KeySequences.h"

namespace rosterix {

class LineEditor {
public:
    // max: the most characters the line takes (below 0 counts as 0).
    // mode: InputModeNumber takes digits only; every other mode takes the
    // printable ASCII characters.
    LineEditor(int max, int mode);

    struct Step {
        std::string echo;   // terminal bytes to write for this byte
        bool done = false;  // Enter ended the line
    };

    // One byte from the keyboard. Enter (CR or LF) ends the line; backspace
    // (BS or DEL) takes back the last character; a character past max or
    // outside the mode is ignored; escape sequences (ESC [ ... final, ESC O x)
    // are swallowed whole, and an ESC before anything else is dropped.
    Step feed(uint8_t byte);

    const std::string& text() const { return text_; }

private:
    bool accepts(uint8_t byte) const;

    size_t max_;
    int mode_;
    std::optional<EscapeSequenceScanner> sequence_;  // being swallowed since its ESC
    std::string text_;
};

}  // namespace rosterix
