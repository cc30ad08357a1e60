// The keys read from the terminal that the module and the host's own prompts
// have not taken yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "console/KeySequences.h"

namespace rosterix {

class InputBuffer {
public:
    // How long the line must stay quiet after an ESC, or after any byte of a
    // sequence begun, before the ESC counts as Esc pressed alone (and a
    // sequence cut short as no key). Measured on a pseudo-terminal with a byte
    // written every 30 ms: the reads came 30.0 to 30.2 ms apart on an idle
    // machine, at most 35 ms apart with the test suite running beside them,
    // and at most 54 ms apart with twice and four times as many busy
    // processes as processors. 150 ms is almost three times the worst of
    // those gaps, and an Esc still takes effect well within a fifth of a
    // second.
    static constexpr int64_t SequenceWaitMs = 150;

    explicit InputBuffer(int64_t sequenceWaitMs = SequenceWaitMs) : reader_(sequenceWaitMs) {}

    // Bytes in the order they were read, at nowMs (a monotonic clock in
    // milliseconds). NUL bytes are dropped (a poll result of 0 means "no
    // key"), and so is an LF that directly follows a CR: a line end sent as
    // CR LF is one Enter, not two. The rest goes through the key reader,
    // whole or split across reads alike: the characters and the cursor keys
    // without modifiers are kept, every other key is dropped whole, and an
    // ESC waits for the rest of its sequence.
    void add(const uint8_t* bytes, size_t count, int64_t nowMs);
    // Nothing more has come from the terminal by nowMs: an ESC, or a sequence
    // cut short, that has waited for SequenceWaitMs since its last byte is
    // Esc, or nothing. Only when no byte read is left to be added.
    void settle(int64_t nowMs);
    // When settle() has something to do; -1 when nothing waits.
    int64_t settleAt() const { return reader_.waiting() ? reader_.settleAt() : -1; }

    bool empty() const { return keys_.empty(); }

    // The next key, for the host's own prompts: a character (KeyEscape is Esc
    // alone) or one of KeyUp, KeyDown, KeyRight, KeyLeft, KeyHome, KeyEnd.
    // REQUIRES: !empty().
    uint16_t takeKey();

    // The next key as bytes for the module, one at a time: a cursor key in the
    // key input's form, ESC "[" final, to be decoded; Esc alone as the byte
    // ESC, not to be decoded (it is no start of a sequence); every other
    // character as it is, to be decoded.
    // REQUIRES: !empty().
    struct ModuleByte {
        uint8_t byte;
        bool decode;
    };
    ModuleByte takeByte();

    // Drops every key, and the key of a sequence still coming in: the rest of
    // it is no key of its own. A CR among them still pairs with an LF read
    // next: the rest of a dropped line end is no Enter of its own.
    void clear();

private:
    KeyReader reader_;
    std::deque<uint16_t> keys_;
    int spelled_ = 0;  // bytes of the first key that takeByte has given
    bool afterCr_ = false;
};

}  // namespace rosterix
