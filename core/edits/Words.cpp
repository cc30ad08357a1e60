#include "core/edits/Words.h"

namespace rosterix {

const char* const SexFilterWords[SexFilterCount] = {"all", "unknown", "male", "female"};
const char* const LogLevelWords[LogLevelCount] = {"friend", "normal", "suspicious", "extensive"};

}  // namespace rosterix
