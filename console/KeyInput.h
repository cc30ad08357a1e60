// Program-wide key input: characters taken from the host without ever waiting
// inside it, ANSI cursor-key sequences turned into PC extended keys, two
// first-in-first-out key queues, and the single-key choice every menu uses.
#pragma once

#include <cstdint>

#include "console/KeyCodes.h"

namespace rosterix {

// A fixed-capacity first-in-first-out store of key codes. The oldest key is
// always in the first slot: taking a key shifts the others down by one.
// Slots from count() on hold NoKey.
class KeyQueue {
public:
    // Takes the slots from the host's allocator. When they cannot be had (or
    // capacity is not positive) the queue has capacity 0 and hasStorage() is
    // false: it refuses every key.
    explicit KeyQueue(int16_t capacity);
    ~KeyQueue();
    KeyQueue(const KeyQueue&) = delete;
    KeyQueue& operator=(const KeyQueue&) = delete;

    // Empties the queue; every slot becomes NoKey.
    void clear();
    // Stores key behind the newest one. False, with nothing changed, for key 0
    // or when the queue is full.
    bool push(uint16_t key);
    // Pushes each character of a zero-terminated text as its key code. False,
    // with nothing pushed, when the text does not fit into the free slots;
    // otherwise the result of the last push (true for an empty text).
    bool pushText(const char* text);
    // Takes the oldest key; NoKey when empty.
    uint16_t pop();
    // The oldest key, left in place; NoKey when empty.
    uint16_t peek() const;

    int16_t capacity() const { return capacity_; }
    int16_t count() const { return count_; }
    bool hasStorage() const { return slots_ != nullptr; }

private:
    int16_t capacity_;
    uint16_t* slots_;
    int16_t count_ = 0;
};

// The keyboard object. Characters that the host marks as not to be decoded
// (HostKeyFlag 0) go to the direct queue, which is always read first; the
// others pass the ANSI decoder into the decoded queue.
//
// Host discipline: HostKeyFlag is asked right after every non-zero
// HostPollKey, and HostKeyNotify is called exactly once for that character
// before HostPollKey is called again.
class KeyInput {
public:
    // Both queues get this capacity. When a queue's storage cannot be
    // allocated, the first getKey or peekKey ends the run.
    explicit KeyInput(int16_t capacity);
    KeyInput(const KeyInput&) = delete;
    KeyInput& operator=(const KeyInput&) = delete;

    // The next key, never waiting: the direct queue first, then the decoded
    // queue. When both are empty it reads one sequence from the host with
    // pollInput() and still returns NoKey; what was read comes on later calls.
    uint16_t getKey();
    // As getKey, but the key stays queued and lastFromDecoded() is unchanged.
    uint16_t peekKey();
    // Waits without limit for a key of keySet (zero-terminated, not changed),
    // letter case ignored, and returns the set's character in upper case.
    // Extended keys and characters outside the set are dropped; nothing is
    // echoed. keySet cannot offer character 255. Polls the host continuously.
    char choose(const char* keySet);

    // Reads at most one key sequence from the host into the decoded queue:
    // ESC [ A, B, C, D, H, K become KeyUp, KeyDown, KeyRight, KeyLeft, KeyHome,
    // KeyEnd; any other continuation is queued as the characters themselves.
    // Waits up to two ticks for each further character after an ESC. This is
    // the form a host hands the cursor keys on in; the terminal host reads a
    // terminal's own sequences with the key reader (KeySequences.h) and hands
    // on nothing else that begins with an ESC to be decoded.
    void pollInput();
    // Waits at most ticks BIOS ticks for a character to be decoded and returns
    // it, or 0 when none came; characters not to be decoded that arrive on the
    // way go to the direct queue. readTimed(0) is a single poll.
    uint8_t readTimed(uint32_t ticks);

    // Drops every key typed ahead: both queues are emptied, the host drops
    // what it holds (HostDiscardInput: its own buffer and the terminal's
    // pending input), then the host is polled (with the usual HostKeyFlag and
    // HostKeyNotify for each character) until a poll finds nothing, or for at
    // most DiscardTicks while keys keep coming. Asked before a question that
    // only the person at the keyboard may answer, so that pasted text or keys
    // typed during a long pass cannot.
    void discardPending();
    static constexpr uint32_t DiscardTicks = 18;  // about a second

    // 0 when the last getKey took its key from the direct queue, 1 when the
    // direct queue was empty.
    uint8_t lastFromDecoded() const { return lastFromDecoded_; }

    KeyQueue& directQueue() { return direct_; }
    KeyQueue& decodedQueue() { return decoded_; }

private:
    void requireStorage() const;

    KeyQueue direct_;
    KeyQueue decoded_;
    uint8_t lastFromDecoded_ = 0;
};

// The one keyboard object, the run's (RunState): it exists only between
// startRun() and stopRun(), the module's start-up and exit routines.
extern KeyInput& keyInput;

// Queues a navigation key (Home, Up, Left, Right, End, Down, Insert, Delete)
// in the direct queue of keyInput, so that the next getKey returns it. False
// for any other key, and when the queue is full.
bool pushBackNavigationKey(uint16_t key);

}  // namespace rosterix
