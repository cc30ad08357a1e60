// Benchmark of the update pass alone, as the program runs it beside a live
// BBS (every span of records locked, read afresh, changed and written back),
// over a full-size user base, against a plain read and a plain write of the
// same file in 16 KiB blocks. Also the system calls per changed record and
// the memory the pass takes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchHost.h"
#include "bench/PlainFileIo.h"
#include "bench/Program.h"
#include "core/menu/BatchEdit.h"
#include "host/Bios.h"
#include "host/HostServices.h"
#include "host/ModuleFrame.h"
#include "platform/common/StandardRoutines.h"
#include "platform/dos/DosHooks.h"
#include "tools/SampleBase.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

// Builds a sample user base, measures plain reads and writes of its two files as floors, then
// times four level edits against them. For each edit, best() restores the base, lets timePass()
// run and measure the pass, and counts changed records by comparing the file before and after. One
// BenchHost serves all four edits and is gone before the base is restored again and the program
// starts itself with --pass-only. That child enters through the same runUpdateBench() and takes
// the passOnly() branch. Missed speed goals are only printed; the exit status depends on the
// changed-record counts and on the child's success.
extern char** environ;

namespace rosterix {

namespace {

using bench::BenchHost;
using bench::bestPlain;
using bench::bestRecordWrites;
using bench::Clock;
using bench::secondsSince;

// timePass() fills everything except changed, which best() adds from the file contents.
struct Timing {
    double seconds = 0;
    long changed = 0;
    long calls = 0;     // DOS primitives the pass called: system calls
    long heapPeak = 0;  // heap the pass took beyond what the edit held before it
};

// One edit: the dialogue and the scan untimed, then the update pass timed.
Timing timePass(BenchHost& host, bool security, const char* level, char sex) {
    Timing r;
    long before = 0;
    r.seconds = bench::runLevelEdit(host, security, level, sex, true, [&] {
        // Resetting at this point keeps the DOS calls of the dialogue and the scan out of the
        // count.
        resetDosHooks();
        before = host.heap;
        // The peak is lowered to the present heap, or an earlier, higher peak would be charged to
        // the pass. With 5000 bytes held and a peak of 9000, heapPeak becomes 4000.
        host.heapPeak = host.heap;
    });
    r.heapPeak = host.heapPeak - before;
    r.calls = dosHooks().calls();
    return r;
}

// Compares slot by slot, so a record rewritten with identical bytes does not count. An incomplete
// slot at the end of the shorter text is ignored: with 250 bytes and a record size of 100, only
// offsets 0 and 100 are compared.
long changedRecords(const std::string& before, const std::string& after, size_t recordSize) {
    long changed = 0;
    for (size_t at = 0; at + recordSize <= std::min(before.size(), after.size()); at += recordSize) {
        if (before.compare(at, recordSize, after, at, recordSize) != 0) ++changed;
    }
    return changed;
}

// Keeps the whole Timing of the fastest run, so its calls and heap figures belong to the same run
// as its seconds.
Timing best(int runs, BenchHost& host, const std::vector<sample::FixtureUser>& users, bool security, const char* level,
            char sex) {
    const std::string& dir = host.directory;
    Timing fastest;
    const std::string path = dir + "/" + (security ? UsersBbsFileName : UsersTxFileName);
    const size_t recordSize = security ? UsersBbsRecordSize : UsersTxRecordSize;
    for (int i = 0; i < runs; ++i) {
        // Every run needs the original records: editing ones that already hold the new level could
        // leave them byte for byte the same, and they would not be counted.
        sample::writeFixtureBase(dir, users);
        const std::string before = sample::readFile(path);
        Timing r = timePass(host, security, level, sex);
        r.changed = changedRecords(before, sample::readFile(path), recordSize);
        // The first run is taken unconditionally, since fastest starts at 0 seconds and no run
        // could beat that.
        if (i == 0 || r.seconds < fastest.seconds) fastest = r;
    }
    return fastest;
}

// The peak resident memory of a process that runs nothing but the pass over
// every record: the bench runs itself with --pass-only, and that process
// reports its own high-water mark (a spawned child's rusage would count the
// parent's memory from before the exec).
bool reportPassProcessPeak(const char* self, const std::string& dir, int users) {
    // The child writes to the same standard output, so text still buffered here has to go out
    // first to keep the lines in order.
    std::fflush(stdout);
    // A named string, because argv holds a bare pointer into it until the spawn.
    std::string count = std::to_string(users);
    const char* argv[] = {self, "--pass-only", dir.c_str(), count.c_str(), nullptr};
    pid_t child;
    // posix_spawn returns an error number rather than -1, and takes self as a path without
    // searching PATH.
    if (posix_spawn(&child, self, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    // A child ended by a signal counts as a failure, as does a non-zero exit status.
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// VmHWM of this process, in KiB; -1 when it cannot be read.
long residentPeakKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // The result is 1 only when the label matched and a number was read; other lines leave kib
        // at -1. The blank in the format accepts any run of spaces or tabs.
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

// Its return value becomes the child's exit status, which reportPassProcessPeak() checks.
int passOnly(const char* dir, int users) {
    bool ran = false;
    {
        BenchHost host(dir, users);
        // A RunEnd leaves ran false, so no memory figure is printed and the result is 1.
        try {
            ran = bench::runLevelEdit(host, true, "0", 'A', true) >= 0;
        } catch (const RunEnd& end) {
            std::fprintf(stderr, "the pass ended the run: %s\n", end.reason != nullptr ? end.reason : "");
        }
    }
    if (ran) {
        // The host is already destroyed here, but a high-water mark does not fall when memory is
        // released.
        std::printf("peak resident memory of a process running one pass over every record: %ld KiB (goal under 4096)\n",
                    residentPeakKiB());
    }
    return ran ? 0 : 1;
}

// goal is the highest ratio that still counts as met: 10 ms over a floor of 4 ms is 2.50x, met for
// a goal of 3.0 and missed for 2.0.
void report(const char* name, const Timing& r, double floor, const char* floorName, double goal) {
    const double ratio = r.seconds / floor;
    std::printf("%-36s %8.2f %6.2fx %-11s %-6s %7ld %8.2f %8.1f\n", name, r.seconds * 1000, ratio, floorName,
                ratio <= goal ? "met" : "MISSED", r.changed,
                r.changed > 0 ? static_cast<double>(r.calls) / static_cast<double>(r.changed) : 0.0,
                static_cast<double>(r.heapPeak) / 1024.0);
}

constexpr const char* UsageText =
    "Usage: rosterix_bench_update [--users N] [--runs R]\n"
    "Times the update pass alone over a sample base of N users (default 32767) in a\n"
    "temporary directory, against a plain 16 KiB-block read and write of the same file;\n"
    "each figure is the best of R runs (default 5).\n";

}  // namespace

int runUpdateBench(int argc, char** argv) {
    // Checked before the ordinary options; four arguments are what reportPassProcessPeak() passes,
    // program name included.
    if (argc == 4 && std::strcmp(argv[1], "--pass-only") == 0) return passOnly(argv[2], std::atoi(argv[3]));
    int count = MaxRecordCount;
    int runs = 5;
    if (!bench::readUsersAndRuns(argc, argv, count, runs)) return bench::usage(UsageText);

    sample::TempDir dir;
    std::vector<sample::FixtureUser> users;
    if (!bench::writeBenchBase(dir.path(), count, users)) return 1;
    const std::string usersBbs = dir.file(UsersBbsFileName);
    const std::string usersTx = dir.file(UsersTxFileName);
    const double readBbs = bestPlain(runs, usersBbs, false);
    const double writeBbs = bestPlain(runs, usersBbs, true);
    const double readTx = bestPlain(runs, usersTx, false);
    const double writeTx = bestPlain(runs, usersTx, true);

    const double tenthWritesBbs = bestRecordWrites(runs, usersBbs, UsersBbsRecordSize, count, 10);
    const double tenthWritesTx = bestRecordWrites(runs, usersTx, UsersTxRecordSize, count, 10);

    Timing allBbs, tenthBbs, allTx, tenthTx;
    {
        BenchHost host(dir.path(), count);
        // 'A' is expected to change every record and 'F' every tenth, which the counts checked at
        // the end confirm.
        allBbs = best(runs, host, users, true, "10", 'A');
        tenthBbs = best(runs, host, users, true, "0", 'F');
        allTx = best(runs, host, users, false, "10", 'A');
        tenthTx = best(runs, host, users, false, "0", 'F');
    }

    std::printf("%d users; best of %d runs; record locks on\n", count, runs);
    std::printf(
        "plain 16 KiB blocks: Users.Bbs read %.2f ms, write %.2f ms; UsersTx.Bbs read %.2f ms, write %.2f ms\n\n",
        readBbs * 1000, writeBbs * 1000, readTx * 1000, writeTx * 1000);
    std::printf("%-36s %8s %7s %-11s %-6s %7s %8s %8s\n", "update pass", "ms", "ratio", "of", "goal", "changed",
                "calls/ch", "heap KiB");
    // A pass that changes everything is held against a read plus a write of the file, a sparse one
    // against the read alone, with a looser goal.
    report("security level, every record", allBbs, readBbs + writeBbs, "read+write", 2.0);
    report("security level, every tenth record", tenthBbs, readBbs, "read", 3.0);
    report("log level, every record", allTx, readTx + writeTx, "read+write", 2.0);
    report("log level, every tenth record", tenthTx, readTx, "read", 3.0);
    std::printf(
        "\nfloor of the tenth: pwrite(2) of each of its %d records alone, Users.Bbs %.2f ms (%.2fx read), "
        "UsersTx.Bbs %.2f ms (%.2fx read)\n",
        (count + 9) / 10, tenthWritesBbs * 1000, tenthWritesBbs / readBbs, tenthWritesTx * 1000,
        tenthWritesTx / readTx);
    // The timed edits left their changes in the files, so the child gets a fresh base.
    sample::writeFixtureBase(dir.path(), users);
    const bool measured = reportPassProcessPeak(argv[0], dir.path(), count);
    const bool complete = allBbs.changed == count && tenthBbs.changed == (count + 9) / 10 && allTx.changed == count &&
                          tenthTx.changed == (count + 9) / 10;
    if (!complete) std::printf("a pass did not change the records it should have\n");
    return complete && measured ? 0 : 1;
}

}  // namespace rosterix

int main(int argc, char** argv) { return rosterix::runUpdateBench(argc, argv); }
