// Key queues, ANSI cursor-key decoding and the single-key choice.
#include "console/KeyInput.h"

#include <new>

#include "console/KeySequences.h"
#include "host/Bios.h"
#include "host/HostServices.h"
#include "host/ModuleFrame.h"

namespace rosterix {

namespace {

// A remote terminal sends the rest of a sequence right behind the ESC; two
// ticks are one to two tick periods of real time.
constexpr uint32_t SequenceTicks = 2;

constexpr uint8_t NothingChosen = 255;

}  // namespace

KeyQueue::KeyQueue(int16_t capacity) : capacity_(capacity > 0 ? capacity : 0), slots_(nullptr) {
    if (capacity_ > 0) {
        slots_ = static_cast<uint16_t*>(HostAllocate(static_cast<size_t>(capacity_) * sizeof(uint16_t)));
        // A failed allocation sets the capacity to 0, so that push() refuses by its full test and
        // clear() never touches the null pointer.
        if (slots_ == nullptr) capacity_ = 0;
    }
    clear();
}

KeyQueue::~KeyQueue() {
    if (slots_ != nullptr) HostFree(slots_);
}

void KeyQueue::clear() {
    for (int16_t i = 0; i < capacity_; ++i) slots_[i] = NoKey;
    count_ = 0;
}

bool KeyQueue::push(uint16_t key) {
    if (key == 0 || count_ >= capacity_) return false;
    slots_[count_++] = key;
    return true;
}

bool KeyQueue::pushText(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    // The length is compared with the free slots before anything is stored: with 60 of 64 slots
    // taken, five characters are refused whole.
    if (static_cast<size_t>(count_) + length > static_cast<size_t>(capacity_)) return false;
    bool pushed = true;
    // Through uint8_t, since a signed char 0xE9 would widen to 0xFFE9 instead of 0x00E9.
    for (size_t i = 0; i < length && pushed; ++i) pushed = push(static_cast<uint8_t>(text[i]));
    return pushed;
}

uint16_t KeyQueue::pop() {
    if (count_ == 0) return NoKey;
    uint16_t key = slots_[0];
    for (int16_t i = 1; i < capacity_; ++i) slots_[i - 1] = slots_[i];
    // A non-zero count implies a capacity of at least 1, so the last slot exists.
    slots_[capacity_ - 1] = NoKey;
    --count_;
    return key;
}

uint16_t KeyQueue::peek() const { return count_ == 0 ? NoKey : slots_[0]; }

KeyInput::KeyInput(int16_t capacity) : direct_(capacity), decoded_(capacity) {}

void KeyInput::requireStorage() const {
    // Without its queues the keyboard could never deliver a key and every
    // menu would wait for ever; end the run instead.
    if (!direct_.hasStorage() || !decoded_.hasStorage()) {
        endRun(RunEndedWithFailure, "not enough memory for the key queues");
    }
}

// One deadline covers the whole call: a character for the direct queue is stored and the wait goes
// on with the time left. With ticks 0 the loop never runs, as no unsigned difference is below 0.
uint8_t KeyInput::readTimed(uint32_t ticks) {
    uint8_t c = HostPollKey();
    const uint32_t start = biosTickCount();
    if (c != 0 && HostKeyFlag() == 0) {
        HostKeyNotify();
        direct_.push(c);
        c = 0;
    }
    // Unsigned difference: when the count restarts at midnight it is huge and
    // the wait ends at once.
    while (c == 0 && biosTickCount() - start < ticks) {
        uint8_t next = HostPollKey();
        if (next == 0) continue;
        if (HostKeyFlag() != 0) {
            c = next;
        } else {
            HostKeyNotify();
            direct_.push(next);
        }
    }
    // Characters for the direct queue were notified where they were stored, so this is the single
    // notification for the decodable one.
    if (c != 0) HostKeyNotify();
    return c;
}

void KeyInput::pollInput() {
    // Every push refuses 0, so a character that did not arrive is not stored.
    uint8_t c = readTimed(0);
    if (c != KeyEscape) {
        decoded_.push(c);
        return;
    }
    // A lone ESC times out here with bracket 0, and only the ESC is queued. ESC [ A gives the one
    // key 0x4800; of ESC [ 5 ~ the first three characters are queued here and ~ by the next poll.
    uint8_t bracket = readTimed(SequenceTicks);
    if (bracket != '[') {
        decoded_.push(KeyEscape);
        decoded_.push(bracket);
        return;
    }
    uint8_t last = readTimed(SequenceTicks);
    const uint16_t key = cursorKeyForFinal(last);
    if (key != NoKey) {
        decoded_.push(key);
        return;
    }
    decoded_.push(KeyEscape);
    decoded_.push('[');
    decoded_.push(last);
}

void KeyInput::discardPending() {
    direct_.clear();
    decoded_.clear();
    HostDiscardInput();
    const uint32_t start = biosTickCount();
    while (HostPollKey() != 0) {
        HostKeyFlag();
        HostKeyNotify();
        if (biosTickCount() - start >= DiscardTicks) break;
    }
}

uint16_t KeyInput::getKey() {
    requireStorage();
    uint16_t key = direct_.pop();
    lastFromDecoded_ = 0;
    if (key == NoKey) {
        key = decoded_.pop();
        lastFromDecoded_ = 1;
    }
    // The result is not read back: a typed 'A' with both queues empty gives NoKey now and 65 on
    // the next call.
    if (key == NoKey) pollInput();
    return key;
}

uint16_t KeyInput::peekKey() {
    requireStorage();
    uint16_t key = direct_.peek();
    if (key == NoKey) key = decoded_.peek();
    if (key == NoKey) pollInput();
    return key;
}

char KeyInput::choose(const char* keySet) {
    uint8_t result = NothingChosen;
    while (result == NothingChosen) {
        uint16_t key = getKey();
        // NoKey is 0xFFFF and the extended keys start at 0x4700, so this one range test skips both
        // and the loop polls again.
        if (key < 1 || key > 255) continue;
        const int wanted = HostToUpper(key);
        for (const char* p = keySet; *p != '\0'; ++p) {
            const int offered = HostToUpper(static_cast<uint8_t>(*p));
            if (offered == wanted) {
                result = static_cast<uint8_t>(offered);
                break;
            }
        }
    }
    return static_cast<char>(result);
}

// The direct queue is read ahead of the decoded one, so the key overtakes decoded keys but follows
// those already in the direct queue.
bool pushBackNavigationKey(uint16_t key) {
    switch (key) {
        case KeyHome:
        case KeyUp:
        case KeyLeft:
        case KeyRight:
        case KeyEnd:
        case KeyDown:
        case KeyInsert:
        case KeyDelete: return keyInput.directQueue().push(key);
        default: return false;
    }
}

}  // namespace rosterix
