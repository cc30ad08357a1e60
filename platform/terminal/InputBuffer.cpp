// The terminal host's buffer of typed bytes.
#include "platform/terminal/InputBuffer.h"

namespace rosterix {

void InputBuffer::add(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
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
