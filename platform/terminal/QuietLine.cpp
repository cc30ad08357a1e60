// Dropping type-ahead until the line is quiet.
#include "platform/terminal/QuietLine.h"

#include <algorithm>

namespace rosterix {

void dropUntilQuiet(FunctionRef<bool(int timeoutMs)> drop, FunctionRef<int64_t()> now, FunctionRef<bool()> stop,
                    int quietMs, int limitMs) {
    const int64_t start = now();
    int64_t lastInput = start;
    for (;;) {
        const int64_t at = now();
        const int64_t quietLeft = lastInput + quietMs - at;
        const int64_t limitLeft = start + limitMs - at;
        if (quietLeft <= 0 || limitLeft <= 0 || stop()) return;
        // An early return with nothing leaves lastInput alone, so the next pass waits only for the
        // rest. Under the defaults, input 9950 ms in gets 50 ms more, not 150, as limitLeft is
        // shorter.
        if (drop(static_cast<int>(std::min(quietLeft, limitLeft)))) lastInput = now();
    }
}

}  // namespace rosterix
