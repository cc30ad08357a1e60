// Fuzz target: the key input and its ANSI decoding.
//
// The input is a capacity for both key queues (or that their storage cannot
// be had) and a list of operations: keys arriving at the scripted host (each
// to be decoded or not, each at a tick of its own), getKey, peekKey,
// pollInput, readTimed, choose, keys pushed into a queue directly, and the
// tick count jumping back to 0 as at midnight, between operations or in the
// middle of a wait. A KeyInput runs them against the scripted host, and a
// plain model of the behaviour that console/KeyInput.h describes runs them
// against a model of that host. After every operation both must agree on the
// key given, the queues, the last-from-decoded flag, the host's tick count and
// the number of polls; the host's call discipline must hold throughout.
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include "console/KeyInput.h"
#include "fuzz/FuzzCheck.h"
#include "host/HostServices.h"
#include "host/ModuleFrame.h"
#include "tests/scripted/ScriptedHost.h"

namespace rosterix::fuzz {
namespace {

// Empty polls in a row with no key left to come after which a wait ends the
// run: more than any sequence wait, so that only a wait without end is cut.
// A wait for keys that the clock, gone back to 0, will not reach for years
// is cut after OperationPollLimit empty polls of one operation.
constexpr int IdleLimit = 24;
constexpr int OperationPollLimit = 256;
// The most ticks one operation's keys arrive after the current count.
constexpr uint32_t MaxDelay = 15;

// What happens on an empty poll, the same for the host and its model: the
// clock moves on one tick, or goes back to 0 on the poll chosen for midnight;
// a run that has nothing more to come and goes on polling is ended.
struct Clock {
    uint32_t ticks = 0;
    uint64_t emptyPolls = 0;
    uint64_t midnightAt = 0;  // 1-based number of the empty poll that resets; 0 none
    int idle = 0;
    int operationPolls = 0;
};

// True when the run is to end.
bool emptyPoll(Clock& clock, bool nothingToCome) {
    ++clock.emptyPolls;
    if (clock.emptyPolls == clock.midnightAt) {
        clock.ticks = 0;
    } else {
        ++clock.ticks;
    }
    clock.idle = nothingToCome ? clock.idle + 1 : 0;
    return clock.idle > IdleLimit || ++clock.operationPolls > OperationPollLimit;
}

struct ModelEnd {};

struct Key {
    uint32_t tick;
    uint8_t character;
    bool decode;
};

// A first-in-first-out queue of fixed capacity.
struct ModelQueue {
    size_t capacity;
    std::deque<uint16_t> keys;

    bool push(uint16_t key) {
        if (key == 0 || keys.size() >= capacity) return false;
        keys.push_back(key);
        return true;
    }
    uint16_t pop() {
        if (keys.empty()) return NoKey;
        uint16_t key = keys.front();
        keys.pop_front();
        return key;
    }
    uint16_t peek() const { return keys.empty() ? NoKey : keys.front(); }
};

// The key input as its documentation tells it, over a model of the host.
struct Model {
    explicit Model(size_t capacity) : direct{capacity, {}}, decoded{capacity, {}} {}

    std::deque<Key> pending;
    Clock clock;
    int polls = 0;
    ModelQueue direct;
    ModelQueue decoded;
    uint8_t lastFromDecoded = 0;
    bool noStorage = false;

    // The character polled and whether it is to be decoded; 0 when none.
    uint8_t poll(bool& decode) {
        ++polls;
        if (!pending.empty() && pending.front().tick <= clock.ticks) {
            Key key = pending.front();
            pending.pop_front();
            decode = key.decode;
            return key.character;
        }
        if (emptyPoll(clock, pending.empty())) throw ModelEnd{};
        return 0;
    }

    uint8_t readTimed(uint32_t ticks) {
        bool decode = false;
        uint8_t c = poll(decode);
        const uint32_t start = clock.ticks;
        if (c != 0 && !decode) {
            direct.push(c);
            c = 0;
        }
        while (c == 0 && clock.ticks - start < ticks) {
            uint8_t next = poll(decode);
            if (next == 0) continue;
            if (decode) {
                c = next;
            } else {
                direct.push(next);
            }
        }
        return c;
    }

    void pollInput() {
        uint8_t c = readTimed(0);
        if (c != KeyEscape) {
            decoded.push(c);
            return;
        }
        uint8_t bracket = readTimed(2);
        if (bracket != '[') {
            decoded.push(KeyEscape);
            decoded.push(bracket);
            return;
        }
        uint8_t last = readTimed(2);
        switch (last) {
            case 'A': decoded.push(KeyUp); return;
            case 'B': decoded.push(KeyDown); return;
            case 'C': decoded.push(KeyRight); return;
            case 'D': decoded.push(KeyLeft); return;
            case 'H': decoded.push(KeyHome); return;
            case 'K': decoded.push(KeyEnd); return;
            default: break;
        }
        decoded.push(KeyEscape);
        decoded.push('[');
        decoded.push(last);
    }

    uint16_t getKey() {
        if (noStorage) throw ModelEnd{};  // no key could ever come: the run ends
        uint16_t key = direct.pop();
        lastFromDecoded = 0;
        if (key == NoKey) {
            key = decoded.pop();
            lastFromDecoded = 1;
        }
        if (key == NoKey) pollInput();
        return key;
    }

    uint16_t peekKey() {
        if (noStorage) throw ModelEnd{};
        uint16_t key = direct.peek();
        if (key == NoKey) key = decoded.peek();
        if (key == NoKey) pollInput();
        return key;
    }

    char choose(const std::string& keySet) {
        for (;;) {
            uint16_t key = getKey();
            if (key < 1 || key > 255) continue;
            for (char offered : keySet) {
                const int upper = HostToUpper(static_cast<uint8_t>(offered));
                if (upper == HostToUpper(key)) return static_cast<char>(upper);
            }
        }
    }
};

// The scripted host's clock follows the same rules as the model's.
Clock hostClock;

void check(ScriptedHost& host, KeyInput& input, const Model& model) {
    require(host.ticks == model.clock.ticks, "the tick count differs from the model's");
    require(host.pollCalls == model.polls, "the number of polls differs from the model's");
    require(host.pendingKeys() == model.pending.size(), "the keys left at the host differ from the model's");
    require(input.directQueue().count() == static_cast<int16_t>(model.direct.keys.size()),
            "the direct queue holds another number of keys than the model's");
    require(input.decodedQueue().count() == static_cast<int16_t>(model.decoded.keys.size()),
            "the decoded queue holds another number of keys than the model's");
    require(input.directQueue().peek() == model.direct.peek(), "the direct queue's oldest key differs");
    require(input.decodedQueue().peek() == model.decoded.peek(), "the decoded queue's oldest key differs");
    require(host.keyDisciplineErrors == 0, "a polled key was not notified exactly once");
    require(host.flagCalls == host.notifyCalls, "a polled key was flagged and notified a different number of times");
    require(hostClock.emptyPolls == model.clock.emptyPolls, "the number of empty polls differs from the model's");
}

}  // namespace

void fuzzInput(InputReader& in) {
    const uint8_t shape = in.byte();
    const auto capacity = static_cast<int16_t>(1 + shape % 64);
    const bool noMemory = (shape & 0x40) != 0;  // the queues get no storage
    const uint32_t startTick = (in.byte() & 1) != 0 ? 0xFFFFFFF8u : 0;

    ScriptedHost host;
    host.ticks = startTick;
    hostClock = Clock{};
    hostClock.ticks = startTick;
    host.onEmptyPoll = [](ScriptedHost& h) {
        hostClock.ticks = h.ticks;
        const bool end = emptyPoll(hostClock, h.pendingKeys() == 0);
        h.ticks = hostClock.ticks;
        if (end) endRun(RunEndedWithFailure, "no more keys");
    };
    if (noMemory) host.failAllocation = [](size_t) { return true; };
    KeyInput input(capacity);
    host.failAllocation = nullptr;
    const int16_t slots = noMemory ? 0 : capacity;
    Model model(static_cast<size_t>(slots));
    model.noStorage = noMemory;
    model.clock = hostClock;
    require(input.directQueue().capacity() == slots && input.decodedQueue().capacity() == slots,
            "a queue did not get the capacity asked for, or any without storage");
    require(input.directQueue().hasStorage() != noMemory && input.decodedQueue().hasStorage() != noMemory,
            "a queue has storage it could not get, or none it got");

    for (int operations = 0; !in.empty() && operations < 256; ++operations) {
        hostClock.idle = 0;
        hostClock.operationPolls = 0;
        model.clock.idle = 0;
        model.clock.operationPolls = 0;
        const uint8_t op = in.byte();
        std::optional<uint16_t> real;
        std::optional<uint16_t> expected;
        bool realEnded = false;
        bool modelEnded = false;
        try {
            switch (op % 10) {
                case 0:
                case 1: {  // keys arrive: a decode mask, a delay, up to 8 characters
                    const uint8_t mask = in.byte();
                    const uint32_t tick = host.ticks + in.byte() % (MaxDelay + 1);
                    const int count = 1 + (op >> 4) % 8;
                    for (int i = 0; i < count; ++i) {
                        uint8_t c = in.byte();
                        if (c == 0) c = KeyEscape;  // 0 is what the host gives for no key
                        const bool decode = ((mask >> i) & 1) == 0;
                        host.typeAt(tick, std::string(1, static_cast<char>(c)), decode);
                        model.pending.push_back({tick, c, decode});
                    }
                    break;
                }
                case 2: try { real = input.getKey();
                    } catch (const RunEnd&) {
                        realEnded = true;
                    }
                    try {
                        expected = model.getKey();
                    } catch (const ModelEnd&) {
                        modelEnded = true;
                    }
                    break;
                case 3: try { real = input.peekKey();
                    } catch (const RunEnd&) {
                        realEnded = true;
                    }
                    try {
                        expected = model.peekKey();
                    } catch (const ModelEnd&) {
                        modelEnded = true;
                    }
                    break;
                case 4: try { input.pollInput();
                    } catch (const RunEnd&) {
                        realEnded = true;
                    }
                    try {
                        model.pollInput();
                    } catch (const ModelEnd&) {
                        modelEnded = true;
                    }
                    break;
                case 5: {
                    const uint32_t ticks = in.byte() % 8;
                    try {
                        real = input.readTimed(ticks);
                    } catch (const RunEnd&) {
                        realEnded = true;
                    }
                    try {
                        expected = model.readTimed(ticks);
                    } catch (const ModelEnd&) {
                        modelEnded = true;
                    }
                    break;
                }
                case 6: {  // choose from a set of up to 7 characters, none of them 0 or 255
                    std::string keySet;
                    const int length = (op >> 4) % 8;
                    for (int i = 0; i < length; ++i) {
                        uint8_t c = in.byte();
                        if (c != 0 && c != 255) keySet.push_back(static_cast<char>(c));
                    }
                    try {
                        real = static_cast<uint8_t>(input.choose(keySet.c_str()));
                    } catch (const RunEnd&) {
                        realEnded = true;
                    }
                    try {
                        expected = static_cast<uint8_t>(model.choose(keySet));
                    } catch (const ModelEnd&) {
                        modelEnded = true;
                    }
                    if (real) {
                        require(keySet.find(static_cast<char>(*real)) != std::string::npos ||
                                    keySet.find(static_cast<char>(HostToLower(*real))) != std::string::npos,
                                "choose gave a character outside its set");
                    }
                    break;
                }
                case 7: {  // a key pushed into one of the queues by hand
                    const uint16_t key = in.le16();
                    const bool direct = (op & 0x10) != 0;
                    KeyQueue& queue = direct ? input.directQueue() : input.decodedQueue();
                    ModelQueue& modelQueue = direct ? model.direct : model.decoded;
                    real = queue.push(key);
                    expected = modelQueue.push(key);
                    break;
                }
                case 8: {  // a text pushed into the decoded queue
                    char text[8] = {};
                    const int length = (op >> 4) % 8;
                    for (int i = 0; i < length; ++i) text[i] = static_cast<char>(in.byte());
                    const size_t n = std::strlen(text);
                    real = input.decodedQueue().pushText(text);
                    const bool fits = model.decoded.keys.size() + n <= model.decoded.capacity;
                    if (fits) {
                        for (size_t i = 0; i < n; ++i) model.decoded.push(static_cast<uint8_t>(text[i]));
                    }
                    expected = fits;
                    break;
                }
                case 9:  // midnight: now, or at an empty poll still to come
                    if ((op & 0x10) != 0) {
                        host.ticks = 0;
                        model.clock.ticks = 0;
                        hostClock.ticks = 0;
                    } else {
                        const uint64_t at = hostClock.emptyPolls + 1 + in.byte() % 8;
                        hostClock.midnightAt = at;
                        model.clock.midnightAt = at;
                    }
                    break;
                default: break;
            }
        } catch (const RunEnd&) {
            violated("the run ended outside a wait for keys");
        }
        require(realEnded == modelEnded, "the run ended where the model's did not, or the other way round");
        if (realEnded) break;
        require(real == expected, "an operation gave another result than the model's");
        require(input.lastFromDecoded() == model.lastFromDecoded, "lastFromDecoded differs from the model's");
        check(host, input, model);
    }
}

}  // namespace rosterix::fuzz
