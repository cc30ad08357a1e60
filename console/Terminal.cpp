// The press-ENTER pause, the scan spinner, name conversion and the small
// positioning, colour, box and host-state helpers.
#include "console/Terminal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/Cp437.h"
#include "console/KeyInput.h"
#include "console/RunState.h"
#include "host/Bios.h"
#include "host/ColorCodes.h"
#include "host/String.h"
#include "support/SafeText.h"

namespace rosterix {

namespace {

constexpr char SpinnerCharacters[] = "|/-\\";
// More than one tick: at most one step every two ticks, about 110 ms.
constexpr uint32_t SpinnerTicks = 1;

// The line set of one box style: corners, then vertical and horizontal.
struct BoxLines {
    char topLeft, topRight, bottomLeft, bottomRight, vertical, horizontal;
};
constexpr BoxLines SingleLines = {'\xDA', '\xBF', '\xC0', '\xD9', '\xB3', '\xC4'};            // ┌ ┐ └ ┘ │ ─
constexpr BoxLines DoubleLines = {'\xC9', '\xBB', '\xC8', '\xBC', '\xBA', '\xCD'};            // ╔ ╗ ╚ ╝ ║ ═
constexpr BoxLines DoubleHorizontalLines = {'\xD5', '\xB8', '\xD4', '\xBE', '\xB3', '\xCD'};  // ╒ ╕ ╘ ╛ │ ═
constexpr BoxLines DoubleVerticalLines = {'\xD6', '\xB7', '\xD3', '\xBD', '\xBA', '\xC4'};    // ╓ ╖ ╙ ╜ ║ ─

const BoxLines& boxLinesFor(uint8_t style) {
    switch (style & 0x0F) {
        case BoxDouble: return DoubleLines;
        case BoxDoubleHorizontal: return DoubleHorizontalLines;
        case BoxDoubleVertical: return DoubleVerticalLines;
        default: return SingleLines;
    }
}

uint16_t readLittleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t readLittleEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

constexpr int SessionFieldOffset = 608;

}  // namespace

void pressEnterPause(int16_t row) {
    static_assert(ColorPlain == 7 && ColorEmphasis == 4, "the prompt below spells these codes");
    if (row != 0) {
        if (row != -1) HostGotoXY(1, row);
        // 26 spaces, then "Press [" in colour 7, "ENTER" in colour 4, the rest in 7.
        HostPrint(
            "                          \x07Press [\x04"
            "ENTER\x07]  to continue.");
    }
    keyInput.choose("\r");
}

void spinnerStep() {
    SpinnerState& spinner = runState().spinner;
    if (!spinner.started) {
        spinner.started = true;
        spinner.lastTick = biosTickCount();
    }
    const uint32_t now = biosTickCount();
    if (now - spinner.lastTick > SpinnerTicks) {
        spinner.lastTick = now;
        spinner.index = static_cast<uint16_t>((spinner.index + 1) % 4);
        HostPrint("\b%c", SpinnerCharacters[spinner.index]);
    }
}

char* lengthPrefixedToText(char* buffer) {
    const size_t n = static_cast<uint8_t>(buffer[0]);
    std::memmove(buffer, buffer + 1, n);
    buffer[n] = '\0';
    return buffer;
}

char* textToLengthPrefixed(char* buffer) {
    size_t n = std::strlen(buffer);
    if (n > 255) n = 255;
    std::memmove(buffer + 1, buffer, n);
    buffer[0] = static_cast<char>(n);
    return buffer;
}

char* printableCopy(char* out, size_t size, const char* text, size_t length) {
    if (size == 0) return out;
    size_t n = 0;
    for (; n + 1 < size && n < length; ++n) {
        const auto byte = static_cast<uint8_t>(text[n]);
        out[n] = byte < 0x20 || byte == 0x7F ? '?' : text[n];
    }
    out[n] = '\0';
    return out;
}

void printCentred(int16_t row, const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const int length = static_cast<int>(std::strlen(line));
    int column = (80 - length + countColorCodes(line)) / 2 + 1;
    if (column < 1) column = 1;
    HostGotoXY(column, row);
    HostPrint("%s", line);
}

void setColor(uint8_t foreground, uint8_t background) {
    HostSetColor(static_cast<uint8_t>((background * 16) | foreground));
}

void clearRows(int16_t first, int16_t last) {
    HostSetColor(1);
    for (int row = first; row <= last; ++row) {
        HostGotoXY(1, row);
        HostClearEol();
    }
}

void drawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color, uint8_t style) {
    HostBoxColor(color);
    const BoxLines& lines = boxLinesFor(style);
    const int inside = x2 - x1 - 1 > 0 ? x2 - x1 - 1 : 0;
    const String horizontal(lines.horizontal, inside);
    const String blanks(' ', (style & BoxFill) != 0 ? inside : 0);

    HostGotoXY(x1, y1);
    HostPrint("%c%s%c", lines.topLeft, horizontal.text(), lines.topRight);
    for (int row = y1 + 1; row < y2; ++row) {
        HostGotoXY(x1, row);
        HostPrint("%c", lines.vertical);
        if ((style & BoxFill) != 0) HostPrint("%s", blanks.text());
        HostGotoXY(x2, row);
        HostPrint("%c", lines.vertical);
    }
    HostGotoXY(x1, y2);
    HostPrint("%c%s%c", lines.bottomLeft, horizontal.text(), lines.bottomRight);
}

bool allToggleKeysActive() {
    constexpr uint8_t ToggleBits = 0xF0;
    return (biosKeyboardStatus() & ToggleBits) == ToggleBits;
}

bool sessionBitsSet(const HostData& data) {
    if (data.sessionBlock == nullptr) return false;
    return (readLittleEndian32(data.sessionBlock + SessionFieldOffset) & SessionBitsMask) != 0;
}

const uint8_t* findEntry(const HostData& data, uint16_t key) {
    if (data.entryTable == nullptr) return nullptr;
    const uint8_t* below = nullptr;
    uint16_t belowKey = 0;
    for (uint16_t i = 0; i < data.entryTableCount; ++i) {
        const uint8_t* entry = data.entryTable + static_cast<size_t>(i) * EntryTableEntrySize;
        const uint16_t entryKey = readLittleEndian16(entry);
        if (entryKey == key) return entry;
        if (entryKey < key && (below == nullptr || entryKey > belowKey)) {
            below = entry;
            belowKey = entryKey;
        }
    }
    return below;
}

size_t shownName(const char* cp437, size_t length, char* out, size_t size) {
    char utf8[256 * 3 + 1];
    size_t n = 0;
    for (size_t i = 0; i < length && i < 256; ++i) {
        const auto byte = static_cast<uint8_t>(cp437[i]);
        if (byte < 0x20 || byte == 0x7F) {
            utf8[n++] = '?';
        } else {
            n += static_cast<size_t>(cp437Utf8(byte, utf8 + n));
        }
    }
    return safeText(utf8, n, out, size);
}

}  // namespace rosterix
