// The framed banner at the top of every screen of the menu.
#include "core/menu/MenuBanner.h"

#include "console/Cp437.h"
#include "host/ColorCodes.h"
#include "host/HostServices.h"
#include "host/Version.h"

namespace rosterix {

namespace {

constexpr Repeated<77> FrameLine('\xCD');  // ═

// Exactly 40 columns, so that the title line closes the frame at column 79.
#define ROSTERIX_AUTHORSHIP "Copyright (c) 2026, Rosterix developers."
static_assert(sizeof(ROSTERIX_AUTHORSHIP) - 1 == 40);
static_assert(sizeof(ROSTERIX_VERSION) - 1 == 4, "the title line closes the frame at column 79");

}  // namespace

void showBanner() {
    HostPrint("\f");
    HostPrint("\n");
    HostPrint("%c" CP437_DOUBLE_TOP_LEFT "%s" CP437_DOUBLE_TOP_RIGHT "\n", ColorFrame, FrameLine.text);
    HostPrint("%c" CP437_DOUBLE_BAR "     %cRosterix version " ROSTERIX_VERSION "  %c" CP437_LINE CP437_LINE
              "  %c" ROSTERIX_AUTHORSHIP "     %c" CP437_DOUBLE_BAR "\n",
              ColorFrame, ColorText, ColorPlain, ColorAccent, ColorFrame);
    HostPrint("%c" CP437_DOUBLE_BOTTOM_LEFT "%s" CP437_DOUBLE_BOTTOM_RIGHT "\n", ColorFrame, FrameLine.text);
    HostPrint("\n\n");
}

}  // namespace rosterix
