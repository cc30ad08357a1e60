// Output translation for the terminal host.
#include "platform/terminal/OutputTranslator.h"

#include "console/Cp437.h"

namespace rosterix {

namespace {

// The UTF-8 of each byte from 0x80 on, made once at compile time.
struct Utf8Table {
    char bytes[128][4] = {};
    uint8_t lengths[128] = {};
    constexpr Utf8Table() {
        for (int i = 0; i < 128; ++i) {
            lengths[i] = static_cast<uint8_t>(cp437Utf8(static_cast<uint8_t>(0x80 + i), bytes[i]));
        }
    }
};
constexpr Utf8Table Utf8{};

// The palette keeps to colours that read on dark and on light backgrounds:
// no yellow, no white, no bright cyan. Each sequence resets first, so that a
// bold code never leaks into the next.
constexpr std::string_view Palette[8] = {
    "",
    "\x1b[0;1;31m",  // 1 alert: bold red
    "\x1b[0;1;32m",  // 2 key: bold green
    "\x1b[0;35m",    // 3 accent: magenta
    "\x1b[0;1m",     // 4 emphasis: bold, default colour
    "\x1b[0;34m",    // 5 frame: blue
    "\x1b[0;36m",    // 6 text: cyan
    "\x1b[0m",       // 7 plain: the terminal's default colour
};

// PC colour numbers (blue 1, green 2, red 4) in ANSI order (red 1, green 2, blue 4).
constexpr int AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool containsUtf8(const char* name) {
    for (const char* p = name; *p; ++p) {
        if ((p[0] | 0x20) != 'u' || (p[1] | 0x20) != 't' || (p[2] | 0x20) != 'f') continue;
        const char* digits = p[3] == '-' ? p + 4 : p + 3;
        if (digits[0] == '8' && (digits[1] < '0' || digits[1] > '9')) return true;
    }
    return false;
}

}  // namespace

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
    for (const char* name : {lcAll, lcCtype, lang}) {
        if (name != nullptr && name[0] != '\0') return containsUtf8(name);
    }
    return false;
}

bool terminalIsDumb(const char* term) { return term != nullptr && std::string_view(term) == "dumb"; }

bool colorWanted(bool noColorOption, const char* noColorVariable) {
    return !noColorOption && (noColorVariable == nullptr || noColorVariable[0] == '\0');
}

std::string_view cp437ToUtf8(uint8_t byte) {
    if (byte < 0x80) return {};
    return {Utf8.bytes[byte - 0x80], Utf8.lengths[byte - 0x80]};
}

void OutputTranslator::translate(std::string_view text, std::string& out) const {
    for (char ch : text) {
        auto byte = static_cast<uint8_t>(ch);
        if (byte >= 0x80) {
            if (style_.utf8) {
                out += cp437ToUtf8(byte);
            } else {
                out += ch;
            }
        } else if (byte >= 1 && byte <= 7) {
            if (style_.color) out += Palette[byte];
        } else if (byte >= 17 && byte <= 23) {
            // no column, no effect on this terminal
        } else if (byte == '\n') {
            out += "\r\n";
        } else if (byte == '\f') {
            out += style_.cursor ? AnsiClearScreen : std::string_view("\r\n");
        } else if (byte == '\r' || byte == '\b' || byte == '\t' || (byte >= 0x20 && byte < 0x7F)) {
            out += ch;
        } else {
            out += '?';
        }
    }
}

std::string OutputTranslator::translate(std::string_view text) const {
    std::string out;
    translate(text, out);
    return out;
}

void OutputTranslator::attribute(uint8_t value, std::string& out) const {
    if (!style_.color) return;
    int foreground = value & 0x0F;
    int background = (value >> 4) & 0x07;
    out += "\x1b[0;";
    out += std::to_string((foreground & 8 ? 90 : 30) + AnsiOfPc[foreground & 7]);
    out += ';';
    out += std::to_string(40 + AnsiOfPc[background]);
    out += 'm';
}

}  // namespace rosterix
