// The terminal host's buffer of typed bytes.
#include "platform/terminal/InputBuffer.h"

#include "console/KeySequences.h"

namespace rosterix {

namespace {

constexpr uint8_t Escape = 0x1B;

// Length of the complete key sequence that starts with ESC at bytes[0],
// counting the ESC; 0 when the bytes read so far hold no complete one. ESC O
// and a character that ends no sequence (a digit, a space) is no key either.
size_t sequenceLength(const uint8_t* bytes, size_t count) {
    EscapeSequenceScanner scanner;
    for (size_t i = 1; i < count; ++i) {
        switch (scanner.feed(bytes[i])) {
            case EscapeSequenceScanner::Step::More: continue;
            case EscapeSequenceScanner::Step::Complete: return isFinalCharacter(bytes[i]) ? i + 1 : 0;
            case EscapeSequenceScanner::Step::Broken: return 0;
        }
    }
    return 0;
}

}  // namespace

void InputBuffer::add(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        if (byte == Escape) {
            // A sequence arrives in one read; an ESC that ends a read, or one
            // not followed by a complete sequence, goes on as it is.
            size_t length = sequenceLength(bytes + i, count - i);
            if (length > 0) {
                // A cursor key goes on in the one form the module decodes.
                // Any other key (Insert, Delete, Page Up, the function keys,
                // keys with modifiers) is dropped: passed on, its ESC would
                // read as Esc and leave the menu.
                const uint8_t final = cursorKeyFinalFor(bytes + i + 1, length - 1);
                if (final != 0) {
                    bytes_.push_back(Escape);
                    bytes_.push_back('[');
                    bytes_.push_back(final);
                }
                afterCr_ = false;
                i += length - 1;
                continue;
            }
        }
        bool lineFeedOfPair = afterCr_ && byte == '\n';
        afterCr_ = byte == '\r';
        if (byte == 0 || lineFeedOfPair) continue;
        bytes_.push_back(byte);
    }
}

uint8_t InputBuffer::take() {
    uint8_t byte = bytes_.front();
    bytes_.pop_front();
    return byte;
}

}  // namespace rosterix
