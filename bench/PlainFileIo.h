// The floors the benchmarks measure the passes against: plain reads and
// writes of a whole file in 16 KiB blocks, and single-record writes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace rosterix::bench {

using Clock = std::chrono::steady_clock;

// read(2), or write(2) of what the file holds, in 16 KiB blocks over the
// whole file; the best of runs, in seconds, or -1 when a run could not open,
// read or write the file whole.
double bestPlain(int runs, const std::string& path, bool write);

// The least any pass that rewrites exactly the changed records must spend:
// one pwrite(2) of every step-th record of users alone, with no lock and no
// read; the best of runs, in seconds.
double bestRecordWrites(int runs, const std::string& path, size_t recordSize, int users, int step);

}  // namespace rosterix::bench
