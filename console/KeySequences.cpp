// The table of key sequences, the shape of a sequence, and the key reader.
#include "console/KeySequences.h"

namespace rosterix {

namespace {

constexpr uint8_t Escape = KeyEscape;

// The key input's own form of the cursor keys: ESC "[" final.
struct CursorKeyForm {
    uint16_t key;
    uint8_t final;
};
constexpr CursorKeyForm CursorKeys[] = {
    {KeyUp, 'A'}, {KeyDown, 'B'}, {KeyRight, 'C'}, {KeyLeft, 'D'}, {KeyHome, 'H'}, {KeyEnd, 'K'},
};

// The keys of a sequence that ends in a letter: the final character, the key,
// the modifiers the final itself stands for, and the introducers it comes
// after.
constexpr uint8_t AfterCsi = 1;  // ESC "["
constexpr uint8_t AfterSs3 = 2;  // ESC "O"
struct FinalKey {
    uint8_t final;
    uint16_t key;
    uint8_t modifiers;
    uint8_t introducers;
};
constexpr FinalKey FinalKeys[] = {
    // The cursor keys, Home and End; after ESC "O" as in application mode.
    {'A', KeyUp, 0, AfterCsi | AfterSs3},
    {'B', KeyDown, 0, AfterCsi | AfterSs3},
    {'C', KeyRight, 0, AfterCsi | AfterSs3},
    {'D', KeyLeft, 0, AfterCsi | AfterSs3},
    {'H', KeyHome, 0, AfterCsi | AfterSs3},
    {'F', KeyEnd, 0, AfterCsi | AfterSs3},
    // End in the key input's own form.
    {'K', KeyEnd, 0, AfterCsi},
    // The keypad's 5: as xterm sends it, as the Linux console does.
    {'E', KeyCenter, 0, AfterCsi | AfterSs3},
    {'G', KeyCenter, 0, AfterCsi},
    // F1 to F4: the VT100's PF1 to PF4 after ESC "O", after ESC "[" with a
    // modifier.
    {'P', KeyF1, 0, AfterCsi | AfterSs3},
    {'Q', KeyF1 + 0x0100, 0, AfterCsi | AfterSs3},
    {'R', KeyF1 + 0x0200, 0, AfterCsi | AfterSs3},
    {'S', KeyF1 + 0x0300, 0, AfterCsi | AfterSs3},
    // Shift-Tab.
    {'Z', KeyBackTab, ModifierShift, AfterCsi},
    // rxvt's Shift-cursor keys.
    {'a', KeyUp, ModifierShift, AfterCsi},
    {'b', KeyDown, ModifierShift, AfterCsi},
    {'c', KeyRight, ModifierShift, AfterCsi},
    {'d', KeyLeft, ModifierShift, AfterCsi},
    // rxvt's Ctrl-cursor keys.
    {'a', KeyUp, ModifierCtrl, AfterSs3},
    {'b', KeyDown, ModifierCtrl, AfterSs3},
    {'c', KeyRight, ModifierCtrl, AfterSs3},
    {'d', KeyLeft, ModifierCtrl, AfterSs3},
};

// ESC "[" n "~": the keys of the VT220's editing keypad and its function keys.
struct NumberedKey {
    uint8_t number;
    uint16_t key;
};
constexpr NumberedKey NumberedKeys[] = {
    // The editing keypad; 7 and 8 as rxvt sends Home and End.
    {1, KeyHome},
    {2, KeyInsert},
    {3, KeyDelete},
    {4, KeyEnd},
    {5, KeyPageUp},
    {6, KeyPageDown},
    {7, KeyHome},
    {8, KeyEnd},
    // The function keys: F1 to F5, then past a gap F6 to F10, then F11, F12.
    {11, KeyF1},
    {12, KeyF1 + 0x0100},
    {13, KeyF1 + 0x0200},
    {14, KeyF1 + 0x0300},
    {15, KeyF1 + 0x0400},
    {17, KeyF1 + 0x0500},
    {18, KeyF1 + 0x0600},
    {19, KeyF1 + 0x0700},
    {20, KeyF1 + 0x0800},
    {21, KeyF10},
    {23, KeyF11},
    {24, KeyF12},
};

// A numbered key ends in "~"; rxvt ends it in "$", "^" or "@" for Shift, Ctrl
// and both.
struct NumberedEnd {
    uint8_t final;
    uint8_t modifiers;
};
constexpr NumberedEnd NumberedEnds[] = {
    {'~', 0}, {'$', ModifierShift}, {'^', ModifierCtrl}, {'@', ModifierCtrl | ModifierShift}};

constexpr TerminalKey Unknown{NoKey, 0};
constexpr uint16_t HighestParameter = 9999;
constexpr uint16_t HighestModifierParameter = 16;  // Meta, Ctrl, Alt and Shift: 1 + 15

}  // namespace

uint16_t cursorKeyForFinal(uint8_t final) {
    for (const CursorKeyForm& form : CursorKeys) {
        if (form.final == final) return form.key;
    }
    return NoKey;
}

uint8_t finalForCursorKey(uint16_t key) {
    for (const CursorKeyForm& form : CursorKeys) {
        if (form.key == key) return form.final;
    }
    return 0;
}

EscapeSequenceScanner::Step EscapeSequenceScanner::feed(uint8_t c) {
    switch (part_) {
        case Part::Introducer:
            if (c == '[') part_ = Part::Parameters;
            if (c == 'O') part_ = Part::SingleShift;
            return part_ == Part::Introducer ? Step::Broken : Step::More;
        case Part::Parameters:
            if (c >= 0x20 && c <= 0x3F) return Step::More;
            return isFinalCharacter(c) ? Step::Complete : Step::Broken;
        case Part::SingleShift: break;
    }
    return c >= 0x20 && c <= 0x7E ? Step::Complete : Step::Broken;
}

void KeyReader::begin(State state) {
    state_ = state;
    parameters_[0] = parameters_[1] = 0;
    parameterCount_ = 0;
    digits_ = false;
    unusual_ = false;
}

void KeyReader::end(TerminalKey key, bool give, KeySink sink) {
    const bool dropped = dropped_;
    state_ = State::Idle;
    dropped_ = false;
    if (give && !dropped) sink(key);
}

void KeyReader::parameter(uint8_t byte) {
    if (parameterCount_ == 0) parameterCount_ = 1;
    if (byte >= '0' && byte <= '9') {
        digits_ = true;
        if (parameterCount_ <= 2) {
            uint16_t& value = parameters_[parameterCount_ - 1];
            const uint16_t next = static_cast<uint16_t>(value * 10 + (byte - '0'));
            value = next > HighestParameter ? HighestParameter : next;
        }
    } else if (byte == ';') {
        if (parameterCount_ < UINT8_MAX) ++parameterCount_;
    } else {
        unusual_ = true;  // a private marker (< = > ?) or a sub-parameter (:)
    }
}

TerminalKey KeyReader::keyFor(uint8_t final) const {
    if (unusual_) return Unknown;
    if (state_ == State::Linux) {
        return final >= 'A' && final <= 'E' ? TerminalKey{static_cast<uint16_t>(KeyF1 + 0x0100 * (final - 'A')), 0}
                                            : Unknown;
    }
    // The modifier parameter: the second, or a lone first one above 1 (as
    // older terminals send ESC O 2 P for Shift-F1).
    auto modifiersOf = [](uint16_t parameter, uint8_t& modifiers) {
        if (parameter > HighestModifierParameter) return false;
        modifiers = parameter > 1 ? static_cast<uint8_t>(parameter - 1) : 0;
        return true;
    };
    if (state_ == State::Csi && parameterCount_ > 0) {
        for (const NumberedEnd& end : NumberedEnds) {
            if (end.final != final || parameterCount_ > 2) continue;
            uint8_t modifiers = 0;
            if (parameterCount_ == 2 && !modifiersOf(parameters_[1], modifiers)) return Unknown;
            for (const NumberedKey& numbered : NumberedKeys) {
                if (numbered.number == parameters_[0]) {
                    return {numbered.key, static_cast<uint8_t>(modifiers | end.modifiers)};
                }
            }
            return Unknown;
        }
    }
    if (parameterCount_ > 2) return Unknown;
    const uint8_t introducer = state_ == State::Csi ? AfterCsi : AfterSs3;
    for (const FinalKey& row : FinalKeys) {
        if (row.final != final || (row.introducers & introducer) == 0) continue;
        uint8_t modifiers = 0;
        if (parameterCount_ > 0 && !modifiersOf(parameters_[parameterCount_ - 1], modifiers)) return Unknown;
        return {row.key, static_cast<uint8_t>(modifiers | row.modifiers)};
    }
    return Unknown;
}

void KeyReader::feed(uint8_t byte, int64_t nowMs, KeySink sink) {
    lastMs_ = nowMs;
    switch (state_) {
        case State::Idle: break;
        case State::Escape:
            if (byte == '[') {
                begin(State::Csi);
                return;
            }
            if (byte == 'O') {
                begin(State::Ss3);
                return;
            }
            end({Escape, 0}, true, sink);  // Esc, then the byte on its own
            break;
        case State::Csi:
            if (byte == '[' && parameterCount_ == 0 && !unusual_) {
                state_ = State::Linux;
                return;
            }
            if (byte >= 0x30 && byte <= 0x3F) {
                parameter(byte);
                return;
            }
            // rxvt's Shift form ends in "$" right after the key's number,
            // where a sequence would otherwise have an intermediate.
            if (byte == '$' && digits_ && !unusual_) {
                end(keyFor(byte), true, sink);
                return;
            }
            if (byte >= 0x20 && byte <= 0x2F) {
                unusual_ = true;
                return;
            }
            if (isFinalCharacter(byte)) {
                end(keyFor(byte), true, sink);
                return;
            }
            end(Unknown, false, sink);  // broken off: the byte counts on its own
            break;
        case State::Ss3:
            if (byte >= 0x30 && byte <= 0x3F) {
                parameter(byte);
                return;
            }
            if (isFinalCharacter(byte)) {
                end(keyFor(byte), true, sink);
                return;
            }
            end(Unknown, false, sink);
            break;
        case State::Linux:
            if (isFinalCharacter(byte)) {
                end(keyFor(byte), true, sink);
                return;
            }
            end(Unknown, false, sink);
            break;
    }
    if (byte == Escape) {
        state_ = State::Escape;
        return;
    }
    sink({byte, 0});
}

void KeyReader::settle(int64_t nowMs, KeySink sink) {
    if (state_ == State::Idle || nowMs - lastMs_ < waitMs_) return;
    end({Escape, 0}, state_ == State::Escape, sink);
}

}  // namespace rosterix
