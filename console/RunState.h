// What lives for the whole of one run of the module, in one object: the key
// input with its two queues, the scan spinner and the percentage the update
// pass's line shows last. The module's start-up table builds it and its exit
// table destroys it; a test builds one for each dialogue it runs.
#pragma once

#include <cstdint>

#include "console/KeyInput.h"

namespace rosterix {

struct SpinnerState {
    bool started = false;  // the first step only notes the time
    uint32_t lastTick = 0;
    uint16_t index = 0;  // the character shown, of "|/-\"
};

struct RunState {
    explicit RunState(int16_t keyQueueCapacity) : keyInput(keyQueueCapacity) {}

    KeyInput keyInput;
    SpinnerState spinner;
    // The percentage the update pass's line shows last; 100 between passes,
    // so that every pass shows its 0%.
    int32_t lastPercent = 100;
};

// Builds the run's state, with 64-key queues; does nothing when it exists.
void startRun();
// Destroys it; keys still queued are discarded. Does nothing when it does not
// exist.
void stopRun();
// The state of the run under way: only between startRun and stopRun.
RunState& runState();

}  // namespace rosterix
