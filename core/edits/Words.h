// The words of the system for what a record holds: the sexes a selection
// takes and the log levels, as the command line takes them and every listing,
// message and journal entry gives them.
#pragma once

#include "core/edits/SexFilter.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

// Indexed by SexFilter's numbers: "all", "unknown", "male", "female".
extern const char* const SexFilterWords[SexFilterCount];
// Indexed by the log level: "friend", "normal", "suspicious", "extensive".
extern const char* const LogLevelWords[LogLevelCount];

}  // namespace rosterix
