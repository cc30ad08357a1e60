// The host the benchmarks run the edits on: every question answered from a
// script, the screen sent to /dev/null (so that formatting and output still
// cost what they cost), the heap the module holds counted, and the BIOS tick
// count read off the real clock.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/HostServices.h"
#include "tools/SampleBase.h"

namespace rosterix::bench {

using Clock = std::chrono::steady_clock;

struct BenchHost {
    HostServices table;
    HostData data;
    std::string directory;
    std::deque<char> keys;          // handed out one at a time, at the prompts
    std::deque<std::string> lines;  // the answers of the line prompts, in turn
    long heap = 0;                  // bytes the module holds now
    long heapPeak = 0;              // the most it held since heapPeak was last set
    long printed = 0;               // bytes of screen output

    // Installs this host (and the key input) for users in directory.
    BenchHost(const std::string& userDirectory, int users);
    ~BenchHost();
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;
};

// The users of the benchmarks: all of level 10 and Normal; every tenth
// female, the others male. "Level 10" then selects every user, "female" a
// tenth of them, and both selections scan Users.Bbs.
std::vector<sample::FixtureUser> benchUsers(int count);

// Writes `count` of those users as the user files of `directory` into
// `users`; false (said on standard error) when they could not be written.
bool writeBenchBase(const std::string& directory, int count, std::vector<sample::FixtureUser>& users);

double secondsSince(Clock::time_point start);

// One level edit as the menu runs it: the prompts and the scan, then the
// update pass; security sets level 20 in Users.Bbs, otherwise Extensive in
// UsersTx.Bbs, for the users of `level` (0 all) and the sex key. atPass runs
// just before the pass. Gives the seconds of the whole edit, or of the pass
// alone; -1 when the edit found nothing to do.
double runLevelEdit(BenchHost& host, bool security, const char* level, char sex, bool passOnly,
                    const std::function<void()>& atPass = {});

}  // namespace rosterix::bench
