// Outcomes of operations that can fail.
#include "support/Outcome.h"

#include <cstdio>

namespace rosterix {

Outcome Outcome::failure(const char* format, ...) {
    Outcome outcome;
    outcome.ok_ = false;
    va_list args;
    va_start(args, format);
    std::vsnprintf(outcome.why_, sizeof outcome.why_, format, args);
    va_end(args);
    if (outcome.why_[0] == '\0') std::snprintf(outcome.why_, sizeof outcome.why_, "failed");
    return outcome;
}

}  // namespace rosterix
