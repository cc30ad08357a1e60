// The press-ENTER pause, the scan spinner and the texts of user names made
// fit to show.
#include "console/Terminal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/Cp437.h"
#include "console/KeyInput.h"
#include "console/RunState.h"
#include "host/Bios.h"
#include "host/ColorCodes.h"
#include "support/SafeText.h"

namespace rosterix {

namespace {

// Prints through the Host calls and reads host data without changing it. The pause waits on the
// shared key input and the spinner keeps its place in the run's state, so both work only between
// startRun() and stopRun(). The other helpers keep nothing between calls, though a colour they set
// is not put back. Name conversions work in place or into the caller's buffer.
constexpr char SpinnerCharacters[] = "|/-\\";
// More than one tick: at most one step every two ticks, about 110 ms.
constexpr uint32_t SpinnerTicks = 1;

// True when every byte is printable ASCII, 0x20 to 0x7E; eight at a time,
// the last eight (or four) taken where the text ends, over bytes seen.
bool printableAscii(const char* text, size_t length) {
    constexpr uint64_t Ones = 0x0101010101010101ULL;
    constexpr uint64_t Tops = 0x8080808080808080ULL;
    // A byte below 0x20, or one above 0x7E (its top bit set once 1 is added).
    auto outside = [](uint64_t word) {
        return ((((word - Ones * 0x20) & ~word) | ((word + Ones) | word)) & Tops) != 0;
    };
    if (length >= 8) {
        uint64_t word;
        for (size_t at = 0; at + 8 < length; at += 8) {
            std::memcpy(&word, text + at, 8);
            if (outside(word)) return false;
        }
        std::memcpy(&word, text + length - 8, 8);
        return !outside(word);
    }
    if (length >= 4) {
        uint32_t first, last;
        std::memcpy(&first, text, 4);
        std::memcpy(&last, text + length - 4, 4);
        return !outside(first | (uint64_t{last} << 32));
    }
    for (size_t at = 0; at < length; ++at) {
        const auto byte = static_cast<uint8_t>(text[at]);
        if (byte < 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

}  // namespace

// Row 0 waits without a prompt and -1 prompts at the cursor. The literal is split before ENTER
// because its E is a hex digit and would join the escape \x04.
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

// The backspace overwrites the character before the cursor, so the caller must have put one there.
// With lastTick 100 nothing happens at 101; at 102 the index goes from 0 to 1 and / is shown.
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

size_t shownName(const char* cp437, size_t length, char* out, size_t size) {
    if (size == 0) return 0;
    const ShownText shown = shownNameText(cp437, length, out, size);
    if (shown.bytes != out) {
        std::memcpy(out, shown.bytes, shown.length);
        out[shown.length] = '\0';
    }
    return shown.length;
}

ShownText shownNameText(const char* cp437, size_t length, char* out, size_t size) {
    if (size == 0) return {out, 0};
    // Printable ASCII, as most names are, is shown as it is.
    const size_t ascii = std::min<size_t>(length, 256);
    if (printableAscii(cp437, ascii)) return {cp437, std::min(ascii, size - 1)};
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
    return {out, safeText(utf8, n, out, size)};
}

}  // namespace rosterix
