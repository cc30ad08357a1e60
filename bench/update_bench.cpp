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

#include "console/KeyInput.h"
#include "core/BatchEdit.h"
#include "core/LogLevelEdit.h"
#include "core/SecurityLevelEdit.h"
#include "host/Bios.h"
#include "host/HostServices.h"
#include "host/ModuleFrame.h"
#include "platform/common/StandardRoutines.h"
#include "platform/dos/DosHooks.h"
#include "tools/SampleBase.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

extern char** environ;

namespace rosterix {

namespace {

using Clock = std::chrono::steady_clock;

// A host that answers every question from a script, sends the screen to
// /dev/null and keeps count of the heap the module holds.
struct BenchHost {
    HostServices table;
    HostData data;
    std::string directory;
    std::deque<char> keys;
    std::deque<std::string> lines;
    char formatted[1024] = {};
    FILE* screen = nullptr;
    int emptyPolls = 0;  // HostPollKey calls in a row that found no key
    long heap = 0;       // bytes the module holds now
    long heapPeak = 0;   // the most it held since the last reset
};
BenchHost* host = nullptr;

void print(const char* format, va_list args) {
    char text[1024];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n > 0) std::fwrite(text, 1, static_cast<size_t>(n), host->screen);
}
const char* format(const char* format, va_list args) {
    std::vsnprintf(host->formatted, sizeof host->formatted, format, args);
    return host->formatted;
}
void input(char* buffer, int max, int) {
    std::string line = host->lines.empty() ? "" : host->lines.front();
    if (!host->lines.empty()) host->lines.pop_front();
    line.resize(std::min(line.size(), static_cast<size_t>(max)));
    std::snprintf(buffer, static_cast<size_t>(max) + 1, "%s", line.c_str());
}
uint8_t askYesNo(uint8_t) { return 1; }
// A key comes only once the module has polled a few times in vain, as a
// person types at a prompt: the type-ahead that is dropped before the
// confirmation and the closing pause never holds it.
constexpr int PollsBeforeAKey = 5;
uint8_t pollKey() {
    if (host->keys.empty() || host->emptyPolls < PollsBeforeAKey) {
        ++host->emptyPolls;
        return 0;
    }
    host->emptyPolls = 0;
    char c = host->keys.front();
    host->keys.pop_front();
    return static_cast<uint8_t>(c);
}
uint8_t keyFlag() { return 1; }
void keyNotify() {}
void moreReset() {}
uint8_t moreCheck() { return 1; }

// Blocks carry their size in front, so that the heap in use can be counted.
constexpr size_t HeapHeader = 16;
void* allocate(size_t size) {
    auto* block = static_cast<uint8_t*>(std::malloc(size + HeapHeader));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    host->heap += static_cast<long>(size);
    host->heapPeak = std::max(host->heapPeak, host->heap);
    return block + HeapHeader;
}
void release(void* pointer) {
    if (pointer == nullptr) return;
    uint8_t* block = static_cast<uint8_t*>(pointer) - HeapHeader;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    host->heap -= static_cast<long>(size);
    std::free(block);
}

void* resize(void* pointer, size_t size) {
    if (pointer == nullptr) return allocate(size);
    uint8_t* block = static_cast<uint8_t*>(pointer) - HeapHeader;
    size_t old;
    std::memcpy(&old, block, sizeof old);
    void* moved = allocate(size);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, pointer, std::min(old, size));
    release(pointer);
    return moved;
}

uint32_t monotonicTicks() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()) * 182 / 10000);
}

void installBenchHost(BenchHost& bench, const std::string& dir, int users) {
    host = &bench;
    bench.screen = std::fopen("/dev/null", "w");
    fillStandardRoutines(bench.table);
    bench.table.set<SvcPrint>(print);
    bench.table.set<SvcFormat>(format);
    bench.table.set<SvcInput>(input);
    bench.table.set<SvcAskYesNo>(askYesNo);
    bench.table.set<SvcPollKey>(pollKey);
    bench.table.set<SvcKeyFlag>(keyFlag);
    bench.table.set<SvcKeyNotify>(keyNotify);
    bench.table.set<SvcMoreReset>(moreReset);
    bench.table.set<SvcMoreCheck>(moreCheck);
    bench.table.set<SvcAllocate>(allocate);
    bench.table.set<SvcFree>(release);
    bench.table.set<SvcResize>(resize);
    bench.directory = dir;
    bench.data.userDirectory = bench.directory.c_str();
    bench.data.userCount = static_cast<uint16_t>(users);
    installHost(&bench.table, &bench.data);
    installTickSource(monotonicTicks);
    startKeyInput();
}

void removeBenchHost(BenchHost& bench) {
    stopKeyInput();
    installTickSource(nullptr);
    installHost(nullptr, nullptr);
    std::fclose(bench.screen);
    host = nullptr;
}

// The users: all of level 10 and Normal; every tenth female, the others male.
// "Level 10" then selects every user, "female" a tenth of them.
std::vector<sample::FixtureUser> benchUsers(int count) {
    std::vector<sample::FixtureUser> users = sample::sampleUsers(count, 7);
    for (int i = 0; i < count; ++i) {
        sample::FixtureUser& user = users[static_cast<size_t>(i)];
        user.securityLevel = 10;
        user.sex = i % 10 == 0 ? UsersBbsSexFemale : UsersBbsSexMale;
        user.logLevel = LogNormal;
    }
    return users;
}

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// read(2), or write(2) of what the file holds, in 16 KiB blocks over the file.
double plainPass(const std::string& path, bool write) {
    std::vector<char> block(0x4000);
    const std::string bytes = write ? sample::readFile(path) : std::string();
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), write ? O_WRONLY : O_RDONLY);
    if (fd < 0) return 0;
    long sum = 0;
    if (write) {
        for (size_t at = 0; at < bytes.size(); at += block.size()) {
            const size_t n = std::min(block.size(), bytes.size() - at);
            if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) sum = -1;
        }
    } else {
        ssize_t n;
        while ((n = ::read(fd, block.data(), block.size())) > 0) sum += block[0];
    }
    ::close(fd);
    const double taken = seconds(start);
    return sum == -1 ? 0 : taken;   // the sum keeps the reads from being optimised away
}

double bestPlain(int runs, const std::string& path, bool write) {
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        const double s = plainPass(path, write);
        if (i == 0 || s < best) best = s;
    }
    return best;
}

struct Result {
    double seconds = 0;
    long changed = 0;
    long calls = 0;      // DOS primitives the pass called: system calls
    long heapPeak = 0;   // heap the pass took beyond what the edit held before it
};

// One edit: the dialogue and the scan untimed, then the update pass timed.
// The edit objects live on the stack; only the pass is measured.
Result timePass(bool security, const char* level, char sex) {
    Result r;
    if (security) {
        host->lines = {level, "20"};
        host->keys = {sex, '\r'};
        SecurityLevelEdit edit;
        if (!edit.prepareUpdate("User Level")) return r;
        resetDosHooks();
        const long before = host->heap;
        host->heapPeak = host->heap;
        const auto start = Clock::now();
        edit.update();
        r.seconds = seconds(start);
        r.heapPeak = host->heapPeak - before;
    } else {
        host->lines = {level};
        host->keys = {sex, '4', '\r'};
        LogLevelEdit edit;
        if (!edit.prepareUpdate("Log Level")) return r;
        resetDosHooks();
        const long before = host->heap;
        host->heapPeak = host->heap;
        const auto start = Clock::now();
        edit.update();
        r.seconds = seconds(start);
        r.heapPeak = host->heapPeak - before;
    }
    const DosHooks& h = dosHooks();
    r.calls = h.opens + h.creates + h.closes + h.reads + h.writes + h.seeks + h.locks + h.unlocks;
    r.changed = h.writes;   // counted below from the files instead
    return r;
}

long changedRecords(const std::string& before, const std::string& after, size_t recordSize) {
    long changed = 0;
    for (size_t at = 0; at + recordSize <= std::min(before.size(), after.size()); at += recordSize) {
        if (before.compare(at, recordSize, after, at, recordSize) != 0) ++changed;
    }
    return changed;
}

Result best(int runs, const std::string& dir, const std::vector<sample::FixtureUser>& users, bool security,
            const char* level, char sex) {
    Result fastest;
    const std::string path = dir + "/" + (security ? UsersBbsFileName : UsersTxFileName);
    const size_t recordSize = security ? UsersBbsRecordSize : UsersTxRecordSize;
    for (int i = 0; i < runs; ++i) {
        sample::writeFixtureBase(dir, users);
        const std::string before = sample::readFile(path);
        Result r = timePass(security, level, sex);
        r.changed = changedRecords(before, sample::readFile(path), recordSize);
        if (i == 0 || r.seconds < fastest.seconds) fastest = r;
    }
    return fastest;
}

// The peak resident memory of a process that runs nothing but the pass over
// every record: the bench runs itself with --pass-only, and that process
// reports its own high-water mark (a spawned child's rusage would count the
// parent's memory from before the exec).
bool reportPassProcessPeak(const char* self, const std::string& dir, int users) {
    std::fflush(stdout);
    std::string count = std::to_string(users);
    const char* argv[] = {self, "--pass-only", dir.c_str(), count.c_str(), nullptr};
    pid_t child;
    if (posix_spawn(&child, self, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// VmHWM of this process, in KiB; -1 when it cannot be read.
long residentPeakKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

int passOnly(const char* dir, int users) {
    BenchHost bench;
    installBenchHost(bench, dir, users);
    host->lines = {"0", "30"};
    host->keys = {'A', '\r'};
    bool ran = false;
    try {
        SecurityLevelEdit edit;
        ran = edit.prepareUpdate("User Level");
        if (ran) edit.update();
    } catch (const RunEnd& end) {
        std::fprintf(stderr, "the pass ended the run: %s\n", end.reason != nullptr ? end.reason : "");
        ran = false;
    }
    removeBenchHost(bench);
    if (ran) {
        std::printf("peak resident memory of a process running one pass over every record: %ld KiB (goal under 4096)\n",
                    residentPeakKiB());
    }
    return ran ? 0 : 1;
}

// The least any pass that rewrites exactly the changed records must spend:
// one pwrite(2) of each changed record, with no lock and no read.
double bestRecordWrites(int runs, const std::string& path, size_t recordSize, int users, int step) {
    std::vector<char> record(recordSize);
    double best = 0;
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return 0;
    for (int run = 0; run < runs; ++run) {
        for (int r = 0; r < users; r += step) {
            const off_t at = static_cast<off_t>(r) * static_cast<off_t>(recordSize);
            if (::pread(fd, record.data(), recordSize, at) != static_cast<ssize_t>(recordSize)) break;
        }
        const auto written = Clock::now();
        for (int r = 0; r < users; r += step) {
            const off_t at = static_cast<off_t>(r) * static_cast<off_t>(recordSize);
            if (::pwrite(fd, record.data(), recordSize, at) != static_cast<ssize_t>(recordSize)) break;
        }
        const double s = seconds(written);
        if (run == 0 || s < best) best = s;
    }
    ::close(fd);
    return best;
}

void report(const char* name, const Result& r, double floor, const char* floorName, double goal) {
    const double ratio = r.seconds / floor;
    std::printf("%-36s %8.2f %6.2fx %-11s %-6s %7ld %8.2f %8.1f\n", name, r.seconds * 1000, ratio, floorName,
                ratio <= goal ? "met" : "MISSED", r.changed,
                r.changed > 0 ? static_cast<double>(r.calls) / static_cast<double>(r.changed) : 0.0,
                static_cast<double>(r.heapPeak) / 1024.0);
}

int usage() {
    std::fputs("Usage: rosterix_bench_update [--users N] [--runs R]\n"
               "Times the update pass alone over a sample base of N users (default 32767) in a\n"
               "temporary directory, against a plain 16 KiB-block read and write of the same file;\n"
               "each figure is the best of R runs (default 5).\n",
               stderr);
    return 2;
}

}  // namespace

int runUpdateBench(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--pass-only") == 0) return passOnly(argv[2], std::atoi(argv[3]));
    int count = MaxRecordCount;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--users" || arg == "--runs") && i + 1 < argc) {
            const int value = std::atoi(argv[++i]);
            if (value < 1 || (arg == "--users" && (value < 10 || value > MaxRecordCount))) return usage();
            (arg == "--users" ? count : runs) = value;
        } else {
            return usage();
        }
    }

    sample::TempDir dir;
    const std::vector<sample::FixtureUser> users = benchUsers(count);
    if (!sample::writeFixtureBase(dir.path(), users)) {
        std::fprintf(stderr, "cannot write the sample base in %s\n", dir.path().c_str());
        return 1;
    }
    const std::string usersBbs = dir.file(UsersBbsFileName);
    const std::string usersTx = dir.file(UsersTxFileName);
    const double readBbs = bestPlain(runs, usersBbs, false);
    const double writeBbs = bestPlain(runs, usersBbs, true);
    const double readTx = bestPlain(runs, usersTx, false);
    const double writeTx = bestPlain(runs, usersTx, true);

    const double tenthWritesBbs = bestRecordWrites(runs, usersBbs, UsersBbsRecordSize, count, 10);
    const double tenthWritesTx = bestRecordWrites(runs, usersTx, UsersTxRecordSize, count, 10);

    BenchHost bench;
    installBenchHost(bench, dir.path(), count);
    const Result allBbs = best(runs, dir.path(), users, true, "10", 'A');
    const Result tenthBbs = best(runs, dir.path(), users, true, "0", 'F');
    const Result allTx = best(runs, dir.path(), users, false, "10", 'A');
    const Result tenthTx = best(runs, dir.path(), users, false, "0", 'F');
    removeBenchHost(bench);


    std::printf("%d users; best of %d runs; record locks on\n", count, runs);
    std::printf("plain 16 KiB blocks: Users.Bbs read %.2f ms, write %.2f ms; UsersTx.Bbs read %.2f ms, write %.2f ms\n\n",
                readBbs * 1000, writeBbs * 1000, readTx * 1000, writeTx * 1000);
    std::printf("%-36s %8s %7s %-11s %-6s %7s %8s %8s\n", "update pass", "ms", "ratio", "of", "goal", "changed",
                "calls/ch", "heap KiB");
    report("security level, every record", allBbs, readBbs + writeBbs, "read+write", 2.0);
    report("security level, every tenth record", tenthBbs, readBbs, "read", 3.0);
    report("log level, every record", allTx, readTx + writeTx, "read+write", 2.0);
    report("log level, every tenth record", tenthTx, readTx, "read", 3.0);
    std::printf("\nfloor of the tenth: pwrite(2) of each of its %d records alone, Users.Bbs %.2f ms (%.2fx read), "
                "UsersTx.Bbs %.2f ms (%.2fx read)\n",
                (count + 9) / 10, tenthWritesBbs * 1000, tenthWritesBbs / readBbs, tenthWritesTx * 1000,
                tenthWritesTx / readTx);
    sample::writeFixtureBase(dir.path(), users);
    const bool measured = reportPassProcessPeak(argv[0], dir.path(), count);
    const bool complete = allBbs.changed == count && tenthBbs.changed == (count + 9) / 10 && allTx.changed == count &&
                          tenthTx.changed == (count + 9) / 10;
    if (!complete) std::printf("a pass did not change the records it should have\n");
    return complete && measured ? 0 : 1;
}

}  // namespace rosterix

int main(int argc, char** argv) { return rosterix::runUpdateBench(argc, argv); }
