// The real program started as a script starts it, for the benchmarks that
// time whole runs of it.
#pragma once

#include <string>
#include <vector>

namespace rosterix::bench {

struct ProgramRun {
    double seconds = -1;  // the wall time; -1 when it did not end with status 0
    long peakKiB = 0;     // its peak resident memory: its own only when this process is small
};

// Runs `program` with `arguments`, its standard output (and, when `quiet`,
// its standard error) to /dev/null, and waits for it.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments, bool quiet);

// The peak resident memory of `program` run on its own, in KiB (-1 when it
// failed): measured from a small process of its own (the benchmark started
// afresh), since a child spawned from a benchmark that holds a user base
// would count the benchmark's memory. The benchmark's main begins with
// measureIfAsked.
long peakOnItsOwn(const std::string& program, const std::vector<std::string>& arguments);
// True when this process was started by peakOnItsOwn: it has run the program
// and printed its peak, and main returns `status`.
bool measureIfAsked(int argc, char** argv, int& status);

// Reads "--users N" (10 to 32767) and "--runs R" (1 or more) into users and
// runs; false for anything else on the line.
bool readUsersAndRuns(int argc, char** argv, int& users, int& runs);

}  // namespace rosterix::bench
