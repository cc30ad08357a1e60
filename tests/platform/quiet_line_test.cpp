// Type-ahead dropped until the line is quiet, on a line and a clock of the
// test's own: no real time passes.
#include "platform/terminal/QuietLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace rosterix {
namespace {

// A line whose keys arrive at given milliseconds, and its clock.
struct FakeLine {
    std::deque<int64_t> arrivals;
    int64_t now = 0;
    int dropped = 0;
    int wakes = 0;  // waits that a signal ends early with nothing: the first few

    bool drop(int timeoutMs) {
        if (wakes > 0) {
            --wakes;
            now += 1;
            return false;
        }
        if (arrivals.empty() || arrivals.front() > now + timeoutMs) {
            now += timeoutMs;
            return false;
        }
        now = std::max(now, arrivals.front());
        while (!arrivals.empty() && arrivals.front() <= now) {
            arrivals.pop_front();
            ++dropped;
        }
        return true;
    }
};

std::vector<int64_t> every(int64_t from, int64_t step, int count) {
    std::vector<int64_t> times;
    for (int i = 0; i < count; ++i) times.push_back(from + i * step);
    return times;
}

TEST(QuietLineTest, DropsUntilNoKeyHasComeFor150Milliseconds) {
    std::vector<int64_t> streamThenLate = every(0, 30, 10);
    streamThenLate.push_back(270 + 151);  // typed once the line has been quiet
    const struct {
        const char* why;
        std::vector<int64_t> arrivals;
        int wakes;
        bool stop;
        int64_t endsAt;
        int dropped;
        size_t left;
    } cases[] = {
        {"a quiet line: the quiet time once", {}, 0, false, 150, 0, 0},
        {"a key every 30 ms: until 150 ms after the last", every(10, 30, 10), 0, false, 10 + 270 + 150, 10, 0},
        {"a key after the quiet time is left for the question", streamThenLate, 0, false, 270 + 150, 10, 1},
        {"a key 149 ms after the last is still dropped", {0, 149}, 0, false, 149 + 150, 2, 0},
        {"a signal's early wake does not shorten the quiet time", {}, 3, false, 150, 0, 0},
        {"a line that never goes quiet gets its question after ten seconds", every(0, 30, 1000), 0, false, 10000,
         334, 666},
        {"an ending run does not wait", every(0, 30, 3), 0, true, 0, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FakeLine line;
        line.arrivals.assign(c.arrivals.begin(), c.arrivals.end());
        line.wakes = c.wakes;
        auto drop = [&line](int timeoutMs) { return line.drop(timeoutMs); };
        auto now = [&line] { return line.now; };
        auto stop = [&c] { return c.stop; };
        dropUntilQuiet(drop, now, stop);
        EXPECT_EQ(line.now, c.endsAt);
        EXPECT_EQ(line.dropped, c.dropped);
        EXPECT_EQ(line.arrivals.size(), c.left);
    }
}

}  // namespace
}  // namespace rosterix
