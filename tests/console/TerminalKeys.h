// The key sequences of the common terminals, as the tests of the key reader,
// of the terminal host's input buffer and of the real program on a
// pseudo-terminal send them.
#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/KeyCodes.h"
#include "console/KeySequences.h"

namespace rosterix::testing {

struct TerminalKeyCase {
    const char* bytes;   // as the terminal sends them, ESC first
    uint16_t key;        // what the key reader makes of them; NoKey: a sequence of no key it knows
    uint8_t modifiers;
    const char* name;
};

constexpr uint16_t functionKey(int n) {
    return n <= 10 ? static_cast<uint16_t>(KeyF1 + 0x0100 * (n - 1)) : (n == 11 ? KeyF11 : KeyF12);
}

constexpr uint8_t Shift = ModifierShift;
constexpr uint8_t Alt = ModifierAlt;
constexpr uint8_t Ctrl = ModifierCtrl;
constexpr uint8_t Meta = ModifierMeta;

inline constexpr TerminalKeyCase TerminalKeys[] = {
    // xterm
    {"\x1b[A", KeyUp, 0, "Up"},
    {"\x1b[B", KeyDown, 0, "Down"},
    {"\x1b[C", KeyRight, 0, "Right"},
    {"\x1b[D", KeyLeft, 0, "Left"},
    {"\x1b[H", KeyHome, 0, "Home (xterm)"},
    {"\x1b[F", KeyEnd, 0, "End (xterm)"},
    {"\x1b[E", KeyCenter, 0, "keypad 5 (xterm)"},
    {"\x1b[2~", KeyInsert, 0, "Insert"},
    {"\x1b[3~", KeyDelete, 0, "Delete"},
    {"\x1b[5~", KeyPageUp, 0, "Page Up"},
    {"\x1b[6~", KeyPageDown, 0, "Page Down"},
    {"\x1b[15~", functionKey(5), 0, "F5 (xterm)"},
    {"\x1b[17~", functionKey(6), 0, "F6"},
    {"\x1b[18~", functionKey(7), 0, "F7"},
    {"\x1b[19~", functionKey(8), 0, "F8"},
    {"\x1b[20~", functionKey(9), 0, "F9"},
    {"\x1b[21~", functionKey(10), 0, "F10"},
    {"\x1b[23~", functionKey(11), 0, "F11"},
    {"\x1b[24~", functionKey(12), 0, "F12"},
    {"\x1b[Z", KeyBackTab, Shift, "Shift-Tab"},
    // SS3: VT100's PF1-PF4, xterm's F1-F4, the cursor keys in application mode
    {"\x1bOP", functionKey(1), 0, "F1 (ESC O P)"},
    {"\x1bOQ", functionKey(2), 0, "F2 (ESC O Q)"},
    {"\x1bOR", functionKey(3), 0, "F3 (ESC O R)"},
    {"\x1bOS", functionKey(4), 0, "F4 (ESC O S)"},
    {"\x1bOA", KeyUp, 0, "Up (application mode)"},
    {"\x1bOB", KeyDown, 0, "Down (application mode)"},
    {"\x1bOC", KeyRight, 0, "Right (application mode)"},
    {"\x1bOD", KeyLeft, 0, "Left (application mode)"},
    {"\x1bOH", KeyHome, 0, "Home (application mode)"},
    {"\x1bOF", KeyEnd, 0, "End (application mode)"},
    {"\x1bOE", KeyCenter, 0, "keypad 5 (application mode)"},
    // modifiers
    {"\x1b[1;5A", KeyUp, Ctrl, "Ctrl-Up"},
    {"\x1b[1;2D", KeyLeft, Shift, "Shift-Left"},
    {"\x1b[1;3H", KeyHome, Alt, "Alt-Home"},
    {"\x1b[1;2P", functionKey(1), Shift, "Shift-F1 (xterm)"},
    {"\x1b[1;8S", functionKey(4), Shift | Alt | Ctrl, "Shift-Alt-Ctrl-F4"},
    {"\x1b[3;2~", KeyDelete, Shift, "Shift-Delete"},
    {"\x1b[15;5~", functionKey(5), Ctrl, "Ctrl-F5"},
    {"\x1b[24;9~", functionKey(12), Meta, "Meta-F12"},
    {"\x1bO2P", functionKey(1), Shift, "Shift-F1 (ESC O 2 P)"},
    {"\x1bO5A", KeyUp, Ctrl, "Ctrl-Up (ESC O 5 A)"},
    // VT220
    {"\x1b[1~", KeyHome, 0, "Home (VT220 Find)"},
    {"\x1b[4~", KeyEnd, 0, "End (VT220 Select)"},
    {"\x1b[11~", functionKey(1), 0, "F1 (ESC [ 11 ~)"},
    {"\x1b[12~", functionKey(2), 0, "F2 (ESC [ 12 ~)"},
    {"\x1b[13~", functionKey(3), 0, "F3 (ESC [ 13 ~)"},
    {"\x1b[14~", functionKey(4), 0, "F4 (ESC [ 14 ~)"},
    {"\x1b[25~", NoKey, 0, "F13 (VT220)"},
    {"\x1b[28~", NoKey, 0, "Help (VT220)"},
    {"\x1b[29~", NoKey, 0, "Do (VT220)"},
    // the Linux console
    {"\x1b[[A", functionKey(1), 0, "F1 (Linux console)"},
    {"\x1b[[B", functionKey(2), 0, "F2 (Linux console)"},
    {"\x1b[[C", functionKey(3), 0, "F3 (Linux console)"},
    {"\x1b[[D", functionKey(4), 0, "F4 (Linux console)"},
    {"\x1b[[E", functionKey(5), 0, "F5 (Linux console)"},
    {"\x1b[G", KeyCenter, 0, "keypad 5 (Linux console)"},
    // rxvt
    {"\x1b[7~", KeyHome, 0, "Home (rxvt)"},
    {"\x1b[8~", KeyEnd, 0, "End (rxvt)"},
    {"\x1b[2$", KeyInsert, Shift, "Shift-Insert (rxvt)"},
    {"\x1b[3^", KeyDelete, Ctrl, "Ctrl-Delete (rxvt)"},
    {"\x1b[11^", functionKey(1), Ctrl, "Ctrl-F1 (rxvt)"},
    {"\x1b[2@", KeyInsert, Ctrl | Shift, "Ctrl-Shift-Insert (rxvt)"},
    {"\x1b[a", KeyUp, Shift, "Shift-Up (rxvt)"},
    {"\x1b[d", KeyLeft, Shift, "Shift-Left (rxvt)"},
    {"\x1bOa", KeyUp, Ctrl, "Ctrl-Up (rxvt)"},
    {"\x1bOc", KeyRight, Ctrl, "Ctrl-Right (rxvt)"},
    // the key input's own form of End
    {"\x1b[K", KeyEnd, 0, "End (ESC [ K)"},
    // well formed, but of no key known
    {"\x1b[99~", NoKey, 0, "ESC [ 99 ~"},
    {"\x1b[200~", NoKey, 0, "the start of a bracketed paste"},
    {"\x1b[~", NoKey, 0, "ESC [ ~ without a number"},
    {"\x1b[65536~", NoKey, 0, "a number past any key's"},
    {"\x1b[?1;2c", NoKey, 0, "a terminal's answer with a private marker"},
    {"\x1b[12;40R", NoKey, 0, "a cursor position report"},
    {"\x1b[<0;10;5M", NoKey, 0, "a mouse report"},
    {"\x1b[1;2;3A", NoKey, 0, "three parameters"},
    {"\x1b[1;99A", NoKey, 0, "a modifier past any key's"},
    {"\x1b[1:2A", NoKey, 0, "a sub-parameter"},
    {"\x1b[ q", NoKey, 0, "an intermediate"},
    {"\x1b[[Z", NoKey, 0, "ESC [ [ past F5"},
    {"\x1bOM", NoKey, 0, "keypad Enter in application mode"},
    {"\x1bOz", NoKey, 0, "ESC O z"},
    {"\x1bO1;5x", NoKey, 0, "SS3 with parameters"},
};

// One key of each form the reader tells apart, for the tests that take real
// time over every byte (the table's own rows, found by their bytes).
inline constexpr const char* OneKeyOfEachForm[] = {
    "\x1b[A",   "\x1bOP",     "\x1b[[A",  "\x1b[1~",      "\x1b[3~",  "\x1b[15~", "\x1b[1;5A", "\x1b[3;2~", "\x1bO2P",
    "\x1b[2$",  "\x1b[11^",   "\x1b[99~", "\x1b[?1;2c",   "\x1b[ q",  "\x1bOz",   "\x1b[[Z",   "\x1b[<0;10;5M",
};

inline const TerminalKeyCase& terminalKey(std::string_view bytes) {
    for (const auto& row : TerminalKeys) {
        if (bytes == row.bytes) return row;
    }
    throw std::logic_error("no such row: " + std::string(bytes.substr(1)));
}

}  // namespace rosterix::testing

namespace rosterix {

// How a failed expectation shows a key.
inline void PrintTo(const TerminalKey& key, std::ostream* out) {
    *out << "{0x" << std::hex << key.code << ", modifiers " << std::dec << int{key.modifiers} << "}";
}

}  // namespace rosterix
