// The terminal host's buffer of typed keys.
#include "platform/terminal/InputBuffer.h"

namespace rosterix {

namespace {

constexpr uint8_t Escape = 0x1B;

}  // namespace

void InputBuffer::add(const uint8_t* bytes, size_t count, int64_t nowMs) {
    // A cursor key goes on in the one form the module decodes. Any other key
    // (Insert, Delete, Page Up, the function keys, keys with modifiers) is
    // dropped: nothing the menus take, and passed on as it came its ESC would
    // read as Esc and its letters as typed.
    auto keep = [this](TerminalKey key) {
        if (key.code >= 1 && key.code <= 0xFF) {
            keys_.push_back(key.code);
        } else if (key.modifiers == 0 && finalForCursorKey(key.code) != 0) {
            keys_.push_back(key.code);
        }
    };
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        const bool lineFeedOfPair = afterCr_ && byte == '\n';
        afterCr_ = byte == '\r';
        if (byte == 0 || lineFeedOfPair) continue;
        reader_.feed(byte, nowMs, keep);
    }
}

void InputBuffer::settle(int64_t nowMs) {
    reader_.settle(nowMs, [this](TerminalKey key) { keys_.push_back(key.code); });
}

uint16_t InputBuffer::takeKey() {
    const uint16_t key = keys_.front();
    keys_.pop_front();
    spelled_ = 0;
    return key;
}

InputBuffer::ModuleByte InputBuffer::takeByte() {
    const uint16_t key = keys_.front();
    if (key <= 0xFF) {
        keys_.pop_front();
        return {static_cast<uint8_t>(key), key != Escape};
    }
    const uint8_t form[] = {Escape, '[', finalForCursorKey(key)};
    const uint8_t byte = form[spelled_++];
    if (spelled_ == sizeof form) takeKey();
    return {byte, true};
}

void InputBuffer::clear() {
    keys_.clear();
    spelled_ = 0;
    reader_.dropWaiting();
}

}  // namespace rosterix
