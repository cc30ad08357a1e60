// The host's standard routines (memory, text, character and clock services),
// shared by the terminal host and the scripted test host.
#pragma once

#include "host/HostServices.h"

namespace rosterix {

// Fills the standard-routine entries of the table with the C library's.
void fillStandardRoutines(HostServices& table);

}  // namespace rosterix
