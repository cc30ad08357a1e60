// The installed tick and keyboard status sources, and the tick wait.
#include "host/Bios.h"

namespace rosterix {

namespace {
// Keeps the function pointers the host installs for the tick count and the keyboard status and
// calls through them, reading either source as 0 while none is installed.
TickSource tickSource = nullptr;
TickWait tickWait = nullptr;
KeyboardStatusSource keyboardStatusSource = nullptr;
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

void installKeyboardStatusSource(KeyboardStatusSource source) { keyboardStatusSource = source; }

uint8_t biosKeyboardStatus() { return keyboardStatusSource != nullptr ? keyboardStatusSource() : 0; }

}  // namespace rosterix
