// The real program started as a script starts it, for the benchmarks that
// time whole runs of it.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "tools/SampleBase.h"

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

// The size of a file in bytes, 0 when there is none.
long fileBytes(const std::string& path);

// The instructions `program` carries out in one run with `arguments`, as
// valgrind's callgrind counts them (the same count whatever else the machine
// is doing); -1 when valgrind is not on the machine or the run failed.
// Valgrind's processor has no AVX-512: a program that asks takes its AVX2
// code there.
long long instructionsOf(const std::string& program, const std::vector<std::string>& arguments);

// A sample base written once, and the work directory its user files are
// copied into afresh before each run that changes them.
class FreshBase {
public:
    // Writes the sample base of `users` users; false (said on standard
    // error) when it could not be written.
    bool write(int users);
    // Copies the base's user files over the work directory's.
    void fresh() const;
    const std::string& path() const { return work_.path(); }

private:
    sample::TempDir master_;
    sample::TempDir work_;
};

// Prints one goal of a benchmark on a line of its own, which scripts/bench
// gathers into its table: "goal  NAME  VALUE UNIT  limit LIMIT UNIT  met"
// (or MISSED); `unit` is "x" for a ratio of two figures of the same run.
// True when the goal is met (value at most limit, and not negative: a
// failed run never meets one).
bool goal(const char* name, double value, double limit, const char* unit = "x");

// The best (least) and the median of several figures.
struct Figures {
    std::vector<double> all;
    void add(double seconds) { all.push_back(seconds); }
    double best() const;
    double median() const;
    double mean() const;
};

// Prints a benchmark's usage on standard error; gives the status it then
// ends with, 2.
int usage(const char* text);

// A number a benchmark's command line may set: "--NAME N", N from least to
// most.
struct NumberOption {
    const char* name;
    int* value;
    int least;
    int most;
};

// Reads the options, each with its number, in any order and as often as
// given; false for anything else on the line, or a number out of range.
bool readNumbers(int argc, char** argv, std::initializer_list<NumberOption> options);

// Reads "--users N" (10 to 32767) and "--runs R" (1 or more) into users and
// runs; false for anything else on the line.
bool readUsersAndRuns(int argc, char** argv, int& users, int& runs);

}  // namespace rosterix::bench
