// Output translation for the terminal host.
#include "platform/terminal/OutputTranslator.h"


namespace rosterix {

namespace {

// Code page 437, bytes 0x80 to 0xFF, as Unicode code points.
constexpr char32_t Cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,   // 80 Ç ü é â ä à å ç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,   // 88 ê ë è ï î ì Ä Å
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,   // 90 É æ Æ ô ö ò û ù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,   // 98 ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,   // A0 á í ó ú ñ Ñ ª º
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,   // A8 ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,   // B0 ░ ▒ ▓ │ ┤ ╡ ╢ ╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,   // B8 ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,   // C0 └ ┴ ┬ ├ ─ ┼ ╞ ╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,   // C8 ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,   // D0 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,   // D8 ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,   // E0 α ß Γ π Σ σ µ τ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,   // E8 Φ Θ Ω δ ∞ φ ε ∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,   // F0 ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,   // F8 ° ∙ · √ ⁿ ² ■ no-break space
};

struct Utf8Table {
    char bytes[128][4] = {};
    uint8_t lengths[128] = {};
    constexpr Utf8Table() {
        for (int i = 0; i < 128; ++i) {
            char32_t c = Cp437High[i];
            if (c < 0x800) {
                bytes[i][0] = static_cast<char>(0xC0 | (c >> 6));
                bytes[i][1] = static_cast<char>(0x80 | (c & 0x3F));
                lengths[i] = 2;
            } else {
                bytes[i][0] = static_cast<char>(0xE0 | (c >> 12));
                bytes[i][1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                bytes[i][2] = static_cast<char>(0x80 | (c & 0x3F));
                lengths[i] = 3;
            }
        }
    }
};
constexpr Utf8Table Utf8{};

// The palette keeps to colours that read on dark and on light backgrounds:
// no yellow, no white, no bright cyan. Each sequence resets first, so that a
// bold code never leaks into the next.
constexpr std::string_view Palette[8] = {
    "",
    "\x1b[0;1;31m",   // 1 alert: bold red
    "\x1b[0;1;32m",   // 2 key: bold green
    "\x1b[0;35m",     // 3 accent: magenta
    "\x1b[0;1m",      // 4 emphasis: bold, default colour
    "\x1b[0;34m",     // 5 frame: blue
    "\x1b[0;36m",     // 6 text: cyan
    "\x1b[0m",        // 7 plain: the terminal's default colour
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

std::string_view OutputTranslator::colorSequence(uint8_t code) {
    return code >= 1 && code <= 7 ? Palette[code] : std::string_view();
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
