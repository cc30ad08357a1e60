// Outcomes of operations that can fail.
#include "support/Outcome.h"

#include <cstdio>

namespace rosterix {

Outcome Outcome::failureOf(int code, const char* format, va_list args) {
    Outcome outcome;
    outcome.ok_ = false;
    outcome.code_ = code;
    std::vsnprintf(outcome.why_, sizeof outcome.why_, format, args);
    if (outcome.why_[0] == '\0') std::snprintf(outcome.why_, sizeof outcome.why_, "failed");
    return outcome;
}

Outcome Outcome::failure(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Outcome outcome = failureOf(0, format, args);
    va_end(args);
    return outcome;
}

Outcome Outcome::failure(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Outcome outcome = failureOf(code, format, args);
    va_end(args);
    return outcome;
}

}  // namespace rosterix
