// The framed banner at the top of every screen of the menu.
#pragma once

namespace rosterix {

// Clears the screen and draws the framed banner, 79 columns wide.
void showBanner();

}  // namespace rosterix
