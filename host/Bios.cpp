// The installed tick source.
#include "host/Bios.h"

namespace rosterix {

namespace {
TickSource tickSource = nullptr;
}

void installTickSource(TickSource source) { tickSource = source; }

uint32_t biosTickCount() { return tickSource != nullptr ? tickSource() : 0; }

}  // namespace rosterix
