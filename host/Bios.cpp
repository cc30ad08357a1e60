// The installed tick source and tick wait.
#include "host/Bios.h"

namespace rosterix {

namespace {
TickSource tickSource = nullptr;
TickWait tickWait = nullptr;
}  // namespace

void installTickSource(TickSource source, TickWait wait) {
    tickSource = source;
    tickWait = wait;
}

uint32_t biosTickCount() { return tickSource != nullptr ? tickSource() : 0; }

uint32_t biosWaitTick(uint32_t last) {
    if (tickWait != nullptr) return tickWait(last);
    uint32_t now;
    // Tests for a different count, not a larger one, so the wrap from 0xFFFFFFFF to 0 ends it too.
    while ((now = biosTickCount()) == last) {}
    return now;
}

}  // namespace rosterix
