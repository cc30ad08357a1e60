// The host's standard routines (memory, text, character and clock services),
// shared by the terminal host and the scripted test host.
#pragma once

#include <cstdarg>
#include <string>

#include "host/HostServices.h"

namespace rosterix {

// Fills the standard-routine entries of the table with the C library's.
void fillStandardRoutines(HostServices& table);

// The text a printf format makes of its arguments, however long, for the
// hosts' output and format services; empty for a format that makes nothing.
__attribute__((format(printf, 1, 0))) std::string formatText(const char* format, va_list args);

}  // namespace rosterix
