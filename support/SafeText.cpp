// Terminal-safe text.
#include "support/SafeText.h"

#include <cstdint>

namespace rosterix {

namespace {

// The length of the valid UTF-8 character at text (1 to 4), or 0 when the
// bytes there are no valid, printable character: a control byte, DEL, an
// overlong form, a surrogate, a code point above U+10FFFF or a sequence cut
// short. A C1 control is a character of two bytes that is not printable:
// *control is set and its length given.
size_t utf8Character(const unsigned char* text, size_t left, bool* control) {
    *control = false;
    const unsigned char lead = text[0];
    if (lead < 0x20 || lead == 0x7F) return 0;
    if (lead < 0x80) return 1;
    size_t length;
    uint32_t point;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
    } else {
        return 0;
    }
    if (left < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        point = (point << 6) | (text[i] & 0x3Fu);
    }
    static constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF) return 0;
    if (point >= 0xD800 && point <= 0xDFFF) return 0;
    *control = point >= 0x80 && point <= 0x9F;  // C1 controls, CSI among them
    return length;
}

}  // namespace

size_t utf8Length(const char* text, size_t left) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (left == 0) return 0;
    if (bytes[0] < 0x80) return 1;
    bool control = false;
    return utf8Character(bytes, left, &control);
}

size_t safeText(const char* text, size_t length, char* out, size_t size) {
    if (size == 0) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t used = 0;
    for (size_t at = 0; at < length;) {
        bool control = false;
        const size_t n = utf8Character(bytes + at, length - at, &control);
        const bool shown = n > 0 && !control;
        if (used + (shown ? n : 1) >= size) break;
        if (shown) {
            for (size_t i = 0; i < n; ++i) out[used++] = text[at + i];
        } else {
            out[used++] = '?';
        }
        at += n == 0 ? 1 : n;
    }
    out[used] = '\0';
    return used;
}

std::string safeString(const std::string& text) {
    std::string shown(text.size() + 1, '\0');
    shown.resize(safeText(text.data(), text.size(), shown.data(), shown.size()));
    return shown;
}

std::string safeString(const char* text) { return safeString(std::string(text)); }

}  // namespace rosterix
