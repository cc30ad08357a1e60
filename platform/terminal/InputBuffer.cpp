// The terminal host's buffer of typed bytes.
#include "platform/terminal/InputBuffer.h"

#include <string>

namespace rosterix {

namespace {

constexpr uint8_t Escape = 0x1B;

// The key sequences a terminal sends for its cursor keys, in the one form the
// module decodes (ESC [ A, B, C, D, H, K). A complete sequence that is not
// here (Insert, Delete, Page Up, the function keys, keys with modifiers) is
// dropped: passed on, its ESC would read as Esc and leave the menu.
struct Translation {
    const char* sent;       // after the ESC
    const char* delivered;  // after the ESC, or null to drop the key
};
constexpr Translation Translations[] = {
    {"[A", "[A"}, {"[B", "[B"}, {"[C", "[C"}, {"[D", "[D"}, {"[H", "[H"}, {"[K", "[K"},
    {"[F", "[K"},                                   // End, as xterm sends it
    {"OA", "[A"}, {"OB", "[B"}, {"OC", "[C"}, {"OD", "[D"},  // cursor keys in application mode
    {"OH", "[H"}, {"OF", "[K"},                     // Home and End in application mode
    {"[1~", "[H"}, {"[7~", "[H"},                   // Home, as VT and rxvt send it
    {"[4~", "[K"}, {"[8~", "[K"},                   // End
};

// Length of the complete sequence that starts with ESC at bytes[0], counting
// the ESC; 0 when the bytes read so far hold no complete one.
size_t sequenceLength(const uint8_t* bytes, size_t count) {
    if (count < 3) return 0;
    if (bytes[1] == 'O') return bytes[2] >= 0x40 && bytes[2] <= 0x7E ? 3 : 0;
    if (bytes[1] != '[') return 0;
    size_t i = 2;
    while (i < count && bytes[i] >= 0x20 && bytes[i] <= 0x3F) ++i;   // parameters and intermediates
    if (i < count && bytes[i] >= 0x40 && bytes[i] <= 0x7E) return i + 1;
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
                std::string sent(reinterpret_cast<const char*>(bytes + i + 1), length - 1);
                const char* delivered = nullptr;
                for (const Translation& t : Translations) {
                    if (sent == t.sent) delivered = t.delivered;
                }
                if (delivered != nullptr) {
                    bytes_.push_back(Escape);
                    for (const char* p = delivered; *p; ++p) bytes_.push_back(static_cast<uint8_t>(*p));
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
