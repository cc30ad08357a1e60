// Benchmark of whole batch edits as the program runs them: the prompts, the
// selection scan of Users.Bbs and the update pass, on a full-size user base,
// each timed against a plain sequential read of the files it touches.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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
#include "platform/common/StandardRoutines.h"
#include "platform/dos/DosHooks.h"
#include "tools/SampleBase.h"
#include "userfiles/RecordFile.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

using Clock = std::chrono::steady_clock;

// A host that answers every question from a script and sends the screen to
// /dev/null, so that formatting and output still cost what they cost.
struct BenchHost {
    HostServices table;
    HostData data;
    std::string directory;
    std::deque<char> keys;
    std::deque<std::string> lines;
    char formatted[1024] = {};
    FILE* screen = nullptr;
    long printed = 0;
};
BenchHost* host = nullptr;

__attribute__((format(printf, 1, 0))) void print(const char* format, va_list args) {
    char text[1024];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n > 0) host->printed += static_cast<long>(std::fwrite(text, 1, static_cast<size_t>(n), host->screen));
}
__attribute__((format(printf, 1, 0))) const char* format(const char* format, va_list args) {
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
uint8_t pollKey() {
    if (host->keys.empty()) return 0;
    char c = host->keys.front();
    host->keys.pop_front();
    return static_cast<uint8_t>(c);
}
uint8_t keyFlag() { return 1; }
void keyNotify() {}
void moreReset() {}
uint8_t moreCheck() { return 1; }

// The BIOS count runs at about 18.2 ticks a second.
uint32_t monotonicTicks() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()) * 182 / 10000);
}

struct Result {
    double seconds = 0;
    long writes = 0;    // dosWrite calls of the run: one per changed record
    long reads = 0;     // dosRead calls of the run
};

// read(2) in 16 KiB blocks over each file, the floor any pass has to meet.
double plainRead(const std::vector<std::string>& paths) {
    std::vector<char> block(RecordBufferSize);
    const auto start = Clock::now();
    long sum = 0;
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) return 0;
        ssize_t n;
        while ((n = ::read(fd, block.data(), block.size())) > 0) sum += block[0];
        ::close(fd);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return sum == -1 ? 0 : seconds;   // keeps the reads from being optimised away
}

// The users of the base: all of level 10 and Normal; every tenth female, the
// others male. "Level 10, all sexes" then matches every user, "all levels,
// female" a tenth of them; both are filtered, so both scan Users.Bbs.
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

// The fastest of `runs` runs of one edit, each on a freshly written base.
Result best(int runs, const std::string& dir, const std::vector<sample::FixtureUser>& users,
            const std::function<void()>& edit) {
    Result fastest;
    for (int i = 0; i < runs; ++i) {
        sample::writeFixtureBase(dir, users);
        resetDosHooks();
        const auto start = Clock::now();
        edit();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (i == 0 || seconds < fastest.seconds) {
            fastest = {seconds, dosHooks().writes, dosHooks().reads};
        }
    }
    return fastest;
}

// Modify in the security level sub-menu: the level and sex filters, new level
// 20, yes, and Enter at the closing pause.
void securityEdit(const char* level, char sex) {
    host->lines = {level, "20"};
    host->keys = {sex, '\r'};
    SecurityLevelEdit edit;
    if (edit.prepareUpdate("Security Level")) edit.update();
}

// Modify in the log level sub-menu: the filters, Extensive, yes, Enter.
void logLevelEdit(const char* level, char sex) {
    host->lines = {level};
    host->keys = {sex, '4', '\r'};
    LogLevelEdit edit;
    if (edit.prepareUpdate("Log Level")) edit.update();
}

void report(const char* name, const Result& r, double plain) {
    std::printf("%-44s %9.2f %8.2f %9ld %9ld\n", name, r.seconds * 1000, r.seconds / plain, r.reads, r.writes);
}

int usage() {
    std::fputs("Usage: rosterix_bench_edit [--users N] [--runs R]\n"
               "Times whole level edits (scan and update pass) over a sample base of N users\n"
               "(default 32767) in a temporary directory; each figure is the best of R runs\n"
               "(default 3).\n",
               stderr);
    return 2;
}

}  // namespace

int runEditBench(int argc, char** argv) {
    int count = MaxRecordCount;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--users" || arg == "--runs") && i + 1 < argc) {
            const int value = std::atoi(argv[++i]);
            if (value < 10 || (arg == "--users" && value > MaxRecordCount)) return usage();
            (arg == "--users" ? count : runs) = value;
        } else {
            return usage();
        }
    }

    sample::TempDir dir;
    BenchHost bench;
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
    bench.directory = dir.path();
    bench.data.userDirectory = bench.directory.c_str();
    bench.data.userCount = static_cast<uint16_t>(count);
    installHost(&bench.table, &bench.data);
    installTickSource(monotonicTicks);
    startKeyInput();

    const std::vector<sample::FixtureUser> users = benchUsers(count);
    if (bench.screen == nullptr || !sample::writeFixtureBase(dir.path(), users)) {
        std::fprintf(stderr, "cannot write the sample base in %s\n", dir.path().c_str());
        return 1;
    }
    const std::string usersBbs = dir.file(UsersBbsFileName);
    const std::string usersTx = dir.file(UsersTxFileName);
    plainRead({usersBbs, usersTx});   // into the page cache before anything is timed
    double plainBbs = plainRead({usersBbs});
    double plainBoth = plainRead({usersBbs, usersTx});
    for (int i = 1; i < runs; ++i) {
        plainBbs = std::min(plainBbs, plainRead({usersBbs}));
        plainBoth = std::min(plainBoth, plainRead({usersBbs, usersTx}));
    }

    const Result allSecurity = best(runs, dir.path(), users, [] { securityEdit("10", 'A'); });
    const Result tenthSecurity = best(runs, dir.path(), users, [] { securityEdit("0", 'F'); });
    const Result allLog = best(runs, dir.path(), users, [] { logLevelEdit("10", 'A'); });
    const Result tenthLog = best(runs, dir.path(), users, [] { logLevelEdit("0", 'F'); });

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

    stopKeyInput();
    installTickSource(nullptr);
    installHost(nullptr, nullptr);
    std::fclose(bench.screen);
    return 0;
}

}  // namespace rosterix

int main(int argc, char** argv) { return rosterix::runEditBench(argc, argv); }
