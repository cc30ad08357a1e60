// Benchmark of whole batch edits as the program runs them: the prompts, the
// selection scan of Users.Bbs and the update pass, on a full-size user base,
// each timed against a plain sequential read of the files it touches.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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
#include "platform/common/StandardRoutines.h"
#include "platform/dos/DosHooks.h"
#include "tools/SampleBase.h"
#include "userfiles/RecordFile.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

using bench::BenchHost;
using bench::Clock;

// One row's figures, all from the same run: the counts belong to the fastest run and are not
// summed over the runs.
struct Timing {
    double seconds = 0;
    long writes = 0;  // dosWrite calls of the run: one per changed record
    long reads = 0;   // dosRead calls of the run
};

// The fastest of `runs` runs of one edit, each on a freshly written base.
Timing best(int runs, BenchHost& host, const std::vector<sample::FixtureUser>& users, bool security, const char* level,
            char sex) {
    Timing fastest;
    for (int i = 0; i < runs; ++i) {
        // Every run needs the base anew: a security edit leaves its users at level 20, so a second
        // run selecting level 10 would find none of them.
        sample::writeFixtureBase(host.directory, users);
        // Reset after the base is written and just before the edit, so that the counters cover the
        // edit alone.
        resetDosHooks();
        const double seconds = bench::runLevelEdit(host, security, level, sex, false);
        if (i == 0 || seconds < fastest.seconds) {
            // The counters are read before the next round resets them, which keeps them paired
            // with the time of this run.
            fastest = {seconds, dosHooks().writes, dosHooks().reads};
        }
    }
    return fastest;
}

void report(const char* name, const Timing& r, double plain) {
    // Gives the time in milliseconds and as a multiple of the plain read: 0.030 s against a plain
    // 0.010 s prints 30.00 and 3.00.
    std::printf("%-44s %9.2f %8.2f %9ld %9ld\n", name, r.seconds * 1000, r.seconds / plain, r.reads, r.writes);
}

constexpr const char* UsageText =
    "Usage: rosterix_bench_edit [--users N] [--runs R]\n"
    "Times whole level edits (scan and update pass) over a sample base of N users\n"
    "(default 32767) in a temporary directory; each figure is the best of R runs\n"
    "(default 3).\n";

}  // namespace

int runEditBench(int argc, char** argv) {
    int count = MaxRecordCount;
    int runs = 3;
    if (!bench::readNumbers(argc, argv, {{"--users", &count, 10, MaxRecordCount}, {"--runs", &runs, 10, INT_MAX}})) {
        return bench::usage(UsageText);
    }

    sample::TempDir dir;
    BenchHost host(dir.path(), count);
    std::vector<sample::FixtureUser> users;
    if (!bench::writeBenchBase(dir.path(), count, users)) return 1;
    const std::string usersBbs = dir.file(UsersBbsFileName);
    const std::string usersTx = dir.file(UsersTxFileName);
    bench::bestPlain(1, usersTx, false);  // into the page cache before anything is timed
    const double plainBbs = bench::bestPlain(runs, usersBbs, false);
    const double plainBoth = plainBbs + bench::bestPlain(runs, usersTx, false);

    const Timing allSecurity = best(runs, host, users, true, "10", 'A');
    const Timing tenthSecurity = best(runs, host, users, true, "0", 'F');
    const Timing allLog = best(runs, host, users, false, "10", 'A');
    const Timing tenthLog = best(runs, host, users, false, "0", 'F');

    std::printf("%d users; Users.Bbs %ld bytes, UsersTx.Bbs %ld bytes; best of %d runs\n", count,
                static_cast<long>(count) * static_cast<long>(UsersBbsRecordSize),
                static_cast<long>(count) * static_cast<long>(UsersTxRecordSize), runs);
    std::printf("plain read(2), 16 KiB blocks: Users.Bbs %.2f ms, both files %.2f ms\n\n", plainBbs * 1000,
                plainBoth * 1000);
    std::printf("%-44s %9s %8s %9s %9s\n", "edit (scan + update pass)", "ms", "x plain", "reads", "writes");
    report("security level, every user (level 10)", allSecurity, plainBbs);
    report("security level, a tenth (female)", tenthSecurity, plainBbs);
    report("log level, every user (level 10)", allLog, plainBoth);
    report("log level, a tenth (female)", tenthLog, plainBoth);

    return 0;
}

}  // namespace rosterix

int main(int argc, char** argv) { return rosterix::runEditBench(argc, argv); }
