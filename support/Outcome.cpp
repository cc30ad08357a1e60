// Outcomes of operations that can fail.
#include "support/Outcome.h"

#include <cstdio>

namespace rosterix {

namespace {

constexpr int FailureStatus = 1;
constexpr int MisuseStatus = 2;

}  // namespace

// The public makers open the argument list, pass it here and close it after the return. The list
// is walked twice, once to measure the sentence and once to write it.
Outcome Outcome::failureOf(int exitStatus, int code, const char* format, va_list args) {
    Outcome outcome;
    outcome.ok_ = false;
    outcome.code_ = code;
    outcome.exitStatus_ = exitStatus;
    // The measuring call uses args up, so the writing call needs this copy, taken beforehand.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    if (length > 0) {
        // vsnprintf also writes a terminator: "disk full" measures 9, so the string grows to 10
        // bytes and is cut back to 9.
        outcome.why_.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(outcome.why_.data(), outcome.why_.size(), format, again);
        outcome.why_.resize(static_cast<size_t>(length));
    }
    va_end(again);
    // An empty sentence or a formatting error ends here with a fallback word.
    if (outcome.why_.empty()) outcome.why_ = "failed";
    return outcome;
}

Outcome Outcome::failure(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Outcome outcome = failureOf(FailureStatus, 0, format, args);
    va_end(args);
    return outcome;
}

Outcome Outcome::failure(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Outcome outcome = failureOf(FailureStatus, code, format, args);
    va_end(args);
    return outcome;
}

Outcome Outcome::misuse(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Outcome outcome = failureOf(MisuseStatus, 0, format, args);
    va_end(args);
    return outcome;
}

Outcome Outcome::withCode(int code) const {
    Outcome outcome = *this;
    if (!ok_) outcome.code_ = code;
    return outcome;
}

}  // namespace rosterix
