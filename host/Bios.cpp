// The installed tick and keyboard status sources.
#include "host/Bios.h"

namespace rosterix {

namespace {
TickSource tickSource = nullptr;
KeyboardStatusSource keyboardStatusSource = nullptr;
}  // namespace

void installTickSource(TickSource source) { tickSource = source; }

uint32_t biosTickCount() { return tickSource != nullptr ? tickSource() : 0; }

void installKeyboardStatusSource(KeyboardStatusSource source) { keyboardStatusSource = source; }

uint8_t biosKeyboardStatus() { return keyboardStatusSource != nullptr ? keyboardStatusSource() : 0; }

}  // namespace rosterix
