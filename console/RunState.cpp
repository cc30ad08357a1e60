// The state of one run, in static storage without a static constructor.
#include "console/RunState.h"

#include <new>

namespace rosterix {

namespace {

constexpr int16_t KeyQueueCapacity = 64;

union RunStorage {
    constexpr RunStorage() : unused(0) {}
    ~RunStorage() {}
    uint8_t unused;
    RunState state;
};
constinit RunStorage storage;
bool built = false;

}  // namespace

// The one keyboard object is the run's.
KeyInput& keyInput = storage.state.keyInput;

void startRun() {
    if (built) return;
    new (&storage.state) RunState(KeyQueueCapacity);
    built = true;
}

void stopRun() {
    if (!built) return;
    built = false;
    storage.state.~RunState();
}

RunState& runState() { return storage.state; }

}  // namespace rosterix
