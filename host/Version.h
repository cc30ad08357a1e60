// The version of rosterix: the one text that the menu's banner shows and
// --version prints.
#pragma once

// A macro, so that the banner joins it to its format text at compile time.
// The banner's frame is laid out for four characters.
#define ROSTERIX_VERSION "1.00"
