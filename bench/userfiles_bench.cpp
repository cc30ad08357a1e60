// Benchmark of the user files: the selection scan and two read-and-rewrite
// passes over a full-size Users.Bbs through the buffered record file, each
// timed against a plain sequential read of the same file, with the DOS calls
// each pass makes. (The update pass itself goes around the buffer, under
// record locks: bench/update_bench.cpp times it.)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/Program.h"
#include "host/Bios.h"
#include "host/HostServices.h"
#include "platform/common/StandardRoutines.h"
#include "platform/dos/DosHooks.h"
#include "tools/SampleBase.h"
#include "userfiles/BinFile.h"
#include "userfiles/UsersBbs.h"

namespace rosterix {

namespace {

using Clock = std::chrono::steady_clock;

// The BIOS count runs at about 18.2 ticks a second.
uint32_t monotonicTicks() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()) * 182 / 10000);
}

struct Result {
    double seconds = 0;
    long calls = 0;  // system calls (DOS primitives) of one run
    long reads = 0;
    long writes = 0;
    long seeks = 0;
    long records = 0;  // records the pass handled
    long matches = 0;
};

void takeDosCalls(Result& r) {
    const DosHooks& h = dosHooks();
    r.reads = h.reads;
    r.writes = h.writes;
    r.seeks = h.seeks;
    r.calls = h.opens + h.creates + h.closes + h.reads + h.writes + h.seeks;
}

// The fastest of `runs` runs; the call count is the same in every run.
Result best(int runs, const std::function<Result()>& pass) {
    Result fastest;
    for (int i = 0; i < runs; ++i) {
        resetDosHooks();
        const auto start = Clock::now();
        Result r = pass();
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (r.calls == 0) takeDosCalls(r);
        if (i == 0 || r.seconds < fastest.seconds) fastest = r;
    }
    return fastest;
}

// read(2) in 16 KiB blocks, the floor any pass over the file has to meet.
Result plainRead(const std::string& path) {
    Result r;
    std::vector<char> block(RecordBufferSize);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return r;
    r.calls = 2;
    long bytes = 0;
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        ++r.calls;
        ++r.reads;
        if (n <= 0) break;
        bytes += n;
        r.matches += block[0];  // touch the data, as a scan does
    }
    ::close(fd);
    r.records = bytes / static_cast<long>(UsersBbsRecordSize);
    return r;
}

// The selection scan: read-only, count, then read(CurrentRecord) to the end.
Result scan(const std::string& dir) {
    Result r;
    UsersBbsFile users(dir.c_str(), UsersBbsFileName);
    if (!users.open(ModeReadOnly, RecordBufferSize)) return r;
    const int16_t records = users.count();
    for (int16_t i = 0; i < records; ++i) {
        if (!users.read(CurrentRecord)) continue;
        ++r.records;
        if (users.securityLevel == 10 && users.sex == UsersBbsSexMale) ++r.matches;
    }
    users.close();
    return r;
}

// An update pass that rewrites every `step`th record as it was read.
Result update(const std::string& dir, int16_t step) {
    Result r;
    UsersBbsFile users(dir.c_str(), UsersBbsFileName);
    if (!users.open(ModeReadWrite, RecordBufferSize)) return r;
    const int16_t records = users.count();
    for (int32_t i = 0; i < records; i += step) {
        const auto n = static_cast<int16_t>(i);
        if (!users.read(n)) continue;
        if (users.write(n)) ++r.records;
    }
    if (!users.close()) r.records = -1;
    return r;
}

void report(const char* name, const Result& r, const Result& plain) {
    const auto perRecord = [&](long n) { return r.records > 0 ? static_cast<double>(n) / r.records : 0.0; };
    std::printf("%-34s %9.2f %8.2f %9ld %9.3f %7.3f %7.3f %7.3f\n", name, r.seconds * 1000, r.seconds / plain.seconds,
                r.calls, perRecord(r.calls), perRecord(r.reads), perRecord(r.writes), perRecord(r.seeks));
}

constexpr const char* UsageText =
    "Usage: rosterix_bench_userfiles [--users N] [--runs R]\n"
    "Times the selection scan and the update passes over a sample Users.Bbs of N users\n"
    "(default 32767) in a temporary directory; each figure is the best of R runs\n"
    "(default 5).\n";

}  // namespace

int runUserFilesBench(int argc, char** argv) {
    int users = MaxRecordCount;
    int runs = 5;
    if (!bench::readNumbers(argc, argv, {{"--users", &users, 1, MaxRecordCount}, {"--runs", &runs, 1, INT_MAX}})) {
        return bench::usage(UsageText);
    }

    HostServices table;
    fillStandardRoutines(table);
    HostData data;
    installHost(&table, &data);
    installTickSource(monotonicTicks);

    sample::TempDir dir;
    if (!sample::writeSampleBase(dir.path(), users, 1)) {
        std::fprintf(stderr, "cannot write the sample base in %s\n", dir.path().c_str());
        return 1;
    }
    const std::string path = dir.file(UsersBbsFileName);
    const std::string before = sample::readFile(path);
    plainRead(path);  // into the page cache before anything is timed

    const Result plain = best(runs, [&] { return plainRead(path); });
    const Result scanned = best(runs, [&] { return scan(dir.path()); });
    const Result all = best(runs, [&] { return update(dir.path(), 1); });
    const Result tenth = best(runs, [&] { return update(dir.path(), 10); });

    std::printf("Users.Bbs: %d records, %zu bytes; best of %d runs; system calls per record\n\n", users, before.size(),
                runs);
    std::printf("%-34s %9s %8s %9s %9s %7s %7s %7s\n", "pass", "ms", "x plain", "calls", "per rec", "reads", "writes",
                "seeks");
    report("plain read(2), 16 KiB blocks", plain, plain);
    report("scan: read(-1), level and sex", scanned, plain);
    report("buffered rewrite, every record", all, plain);
    report("buffered rewrite, every tenth", tenth, plain);
    std::printf("\nscan matched %ld of %ld records (level 10, male)\n", scanned.matches, scanned.records);

    const bool unchanged = sample::readFile(path) == before;
    const bool complete = all.records == users && tenth.records == (users + 9) / 10;
    std::printf("updates rewrote %ld and %ld records; file %s\n", all.records, tenth.records,
                unchanged ? "unchanged, byte for byte" : "CHANGED");
    const double ratio = scanned.seconds / plain.seconds;
    std::printf("goal, scan within 2x the plain read: %s (%.2fx)\n", ratio <= 2.0 ? "met" : "MISSED", ratio);

    installTickSource(nullptr);
    installHost(nullptr, nullptr);
    return unchanged && complete ? 0 : 1;
}

}  // namespace rosterix

int main(int argc, char** argv) { return rosterix::runUserFilesBench(argc, argv); }
