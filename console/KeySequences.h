// Key sequences: the escape sequences terminals send for the keys that are no
// characters, and the key reader, which turns a terminal's bytes into keys.
// The terminal host reads every byte through the key reader and hands the
// module a cursor key in the one form the key input decodes (ESC "[" final).
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/KeyCodes.h"
#include "support/FunctionRef.h"

namespace rosterix {

// The key that ESC "[" final stands for in the key input's own decoding:
// KeyUp, KeyDown, KeyRight, KeyLeft, KeyHome, KeyEnd for "A", "B", "C", "D",
// "H", "K"; NoKey for every other character.
uint16_t cursorKeyForFinal(uint8_t final);

// The other way round: the final character of that form for one of those six
// keys, 0 for every other key.
uint8_t finalForCursorKey(uint16_t key);

// 0x40 to 0x7E: the characters that end an ESC "[" sequence.
constexpr bool isFinalCharacter(uint8_t c) { return c >= 0x40 && c <= 0x7E; }

// Reads an escape sequence one character at a time after its ESC: ESC "[",
// parameters and intermediates (0x20 to 0x3F) and a final character; or
// ESC "O" and one more printable character (0x20 to 0x7E).
class EscapeSequenceScanner {
public:
    enum class Step {
        More,      // the character belongs to the sequence, which goes on
        Complete,  // the character ends the sequence
        Broken,    // the character is none of the sequence's and stands on its own
    };
    // REQUIRES: the last step was More (or none was taken yet).
    Step feed(uint8_t c);

private:
    enum class Part { Introducer, Parameters, SingleShift };
    Part part_ = Part::Introducer;
};

// The modifiers held with a key, as xterm counts them: its modifier
// parameter less one.
constexpr uint8_t ModifierShift = 1;
constexpr uint8_t ModifierAlt = 2;
constexpr uint8_t ModifierCtrl = 4;
constexpr uint8_t ModifierMeta = 8;

// A key the key reader made of a terminal's bytes.
struct TerminalKey {
    // A character (1 to 255; KeyEscape is Esc pressed alone), an extended key
    // (KeyCodes.h), or NoKey: a complete sequence of no key the reader knows.
    uint16_t code;
    uint8_t modifiers;  // ModifierShift and the others
    bool operator==(const TerminalKey&) const = default;
};

// The key reader. It knows the sequences of xterm, of VT100 and VT220
// terminals, of the Linux console and of rxvt:
//
//   ESC [ params final   CSI: A B C D (cursor keys), H F (Home, End), K (End
//                        in the key input's form), E G (the keypad's 5),
//                        P Q R S (F1-F4), Z (Shift-Tab); with a modifier
//                        parameter: ESC [ 1 ; 5 A is Ctrl-Up
//   ESC [ n ~            Home 1 7, Insert 2, Delete 3, End 4 8, Page Up 5,
//                        Page Down 6, F1-F5 11-15, F6-F10 17-21, F11 23,
//                        F12 24; ESC [ 3 ; 2 ~ is Shift-Delete; rxvt ends
//                        them in $ ^ @ for Shift, Ctrl and both
//   ESC O params final   SS3: A B C D H F E P Q R S as above; ESC O 2 P is
//                        Shift-F1; a b c d are rxvt's Ctrl-cursor keys
//   ESC [ [ A to E       the Linux console's F1-F5
//
// Any other complete sequence of those shapes (parameters 0x30 to 0x3F,
// intermediates 0x20 to 0x2F, a final 0x40 to 0x7E) gives NoKey, so that no
// part of it is ever taken for a character. A byte that fits no sequence
// breaks the one begun off: what came of it gives no key, and the byte counts
// on its own. ESC followed by a byte that begins no sequence is Esc and then
// that byte. An ESC, or a part of a sequence, that the line leaves alone for
// the wait is Esc, or no key, as it stands.
class KeyReader {
public:
    using KeySink = FunctionRef<void(TerminalKey)>;

    // waitMs: how long the line must have stayed quiet since an ESC, or since
    // the last byte of a sequence begun, before the reader stops waiting for
    // the rest.
    explicit KeyReader(int64_t waitMs) : waitMs_(waitMs) {}

    // One byte, read at nowMs (a monotonic clock in milliseconds). Gives sink
    // the keys the byte completes: none, one, or two (Esc and then the byte,
    // when it begins no sequence). However late it comes, a byte still
    // belongs to the sequence under way: the wait ends only in settle().
    void feed(uint8_t byte, int64_t nowMs, KeySink sink);

    // Tells the reader that no byte has come by nowMs. Once the wait since the
    // last byte is over, a lone ESC gives Esc and a sequence cut short gives
    // nothing. Only for a caller that has no byte left to feed: bytes that
    // arrived while it was busy elsewhere may be the rest of the sequence.
    void settle(int64_t nowMs, KeySink sink);

    // An ESC, or a sequence begun, waits for more.
    bool waiting() const { return state_ != State::Idle; }
    // When settle() ends that wait. REQUIRES: waiting().
    int64_t settleAt() const { return lastMs_ + waitMs_; }

    // The sequence under way, or the ESC waiting, gives no key when it ends:
    // its first bytes were dropped. The bytes after it count as ever.
    void dropWaiting() { dropped_ = waiting(); }

private:
    enum class State : uint8_t { Idle, Escape, Csi, Ss3, Linux };

    void begin(State state);
    // The sequence ends: sink is given key unless the sequence was dropped.
    void end(TerminalKey key, bool give, KeySink sink);
    TerminalKey keyFor(uint8_t final) const;
    // A parameter byte of a CSI or SS3 sequence.
    void parameter(uint8_t byte);

    int64_t waitMs_;
    int64_t lastMs_ = 0;
    State state_ = State::Idle;
    bool dropped_ = false;
    // The sequence so far: its first two parameters, how many there are, and
    // whether a byte of no key's form came (a private marker, a
    // sub-parameter, an intermediate).
    uint16_t parameters_[2] = {};
    uint8_t parameterCount_ = 0;
    bool digits_ = false;
    bool unusual_ = false;
};

}  // namespace rosterix
