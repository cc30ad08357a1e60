// Code page 437: the box characters used in screen texts (string literals,
// so that they join the format strings they stand in) and the whole code page
// as Unicode, for text that leaves the program as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#define CP437_LINE "\xC4"                 // ─ single horizontal
#define CP437_BAR "\xB3"                  // │ single vertical
#define CP437_DOUBLE_LINE "\xCD"          // ═ double horizontal
#define CP437_DOUBLE_BAR "\xBA"           // ║ double vertical
#define CP437_DOUBLE_TOP_LEFT "\xC9"      // ╔
#define CP437_DOUBLE_TOP_RIGHT "\xBB"     // ╗
#define CP437_DOUBLE_BOTTOM_LEFT "\xC8"   // ╚
#define CP437_DOUBLE_BOTTOM_RIGHT "\xBC"  // ╝

namespace rosterix {

constexpr char Cp437Line = '\xC4';  // ─, for texts built a character at a time

// Code page 437, bytes 0x80 to 0xFF, as Unicode code points.
inline constexpr char32_t Cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80 Ç ü é â ä à å ç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88 ê ë è ï î ì Ä Å
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90 É æ Æ ô ö ò û ù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98 ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0 á í ó ú ñ Ñ ª º
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8 ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0 ░ ▒ ▓ │ ┤ ╡ ╢ ╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8 ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0 └ ┴ ┬ ├ ─ ┼ ╞ ╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8 ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8 ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0 α ß Γ π Σ σ µ τ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8 Φ Θ Ω δ ∞ φ ε ∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0 ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8 ° ∙ · √ ⁿ ² ■ no-break space
};

// The UTF-8 bytes of a code page 437 byte (one for 0x00 to 0x7F, two or three
// above) into out, which holds at least 3; gives how many.
constexpr int cp437Utf8(uint8_t byte, char* out) {
    if (byte < 0x80) {
        out[0] = static_cast<char>(byte);
        return 1;
    }
    const char32_t c = Cp437High[byte - 0x80];
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
}

// The code page 437 byte of a code point: itself below 0x80, the byte of
// Cp437High that stands for it above; -1 for one the code page lacks.
constexpr int cp437Byte(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    for (int i = 0; i < 128; ++i) {
        if (Cp437High[i] == c) return 0x80 + i;
    }
    return -1;
}

// A run of one character, made at compile time, for frames and underlines.
template <size_t N>
struct Repeated {
    char text[N + 1] = {};
    constexpr explicit Repeated(char c) {
        for (size_t i = 0; i < N; ++i) text[i] = c;
    }
};

}  // namespace rosterix
