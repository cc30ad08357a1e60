// The benchmarks' host.
#include "bench/BenchHost.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/KeyInput.h"
#include "console/RunState.h"
#include "core/menu/EditMenu.h"
#include "host/Bios.h"
#include "platform/common/StandardRoutines.h"
#include "platform/dos/NativePath.h"
#include "userfiles/RecordFile.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::bench {

namespace {

BenchHost* host = nullptr;
FILE* screen = nullptr;
int emptyPolls = 0;  // HostPollKey calls in a row that gave no key

// The bench host's own services: the screen counted into /dev/null, the
// answers from the script, the heap counted.
struct BenchServices {
    static __attribute__((format(printf, 1, 0))) void print(const char* format, va_list args) {
        // Formatted straight into the stream: a text of any length is
        // written whole, and counted as written.
        const int n = std::vfprintf(screen, format, args);
        if (n > 0) host->printed += n;
    }
    static void input(char* buffer, int max, int) {
        std::string line = host->lines.empty() ? "" : host->lines.front();
        if (!host->lines.empty()) host->lines.pop_front();
        line.resize(std::min(line.size(), static_cast<size_t>(max)));
        std::snprintf(buffer, static_cast<size_t>(max) + 1, "%s", line.c_str());
    }
    static uint8_t askYesNo(uint8_t) { return 1; }
    // A key comes only once the module has polled a few times in vain, as a
    // person types at a prompt: the type-ahead that is dropped before the
    // confirmation and the closing pause never holds it.
    static constexpr int PollsBeforeAKey = 5;
    static uint8_t pollKey() {
        if (host->keys.empty() || emptyPolls < PollsBeforeAKey) {
            ++emptyPolls;
            return 0;
        }
        emptyPolls = 0;
        char c = host->keys.front();
        host->keys.pop_front();
        return static_cast<uint8_t>(c);
    }
    static uint8_t keyFlag() { return 1; }
    static void keyNotify() {}
    static void moreReset() {}
    static uint8_t moreCheck() { return 1; }

    // Blocks carry their size in front, so that the heap in use can be counted.
    static constexpr size_t HeapHeader = 16;
    static void* allocate(size_t size) {
        auto* block = static_cast<uint8_t*>(std::malloc(size + HeapHeader));
        if (block == nullptr) return nullptr;
        std::memcpy(block, &size, sizeof size);
        host->heap += static_cast<long>(size);
        host->heapPeak = std::max(host->heapPeak, host->heap);
        return block + HeapHeader;
    }
    static size_t sizeOf(void* pointer) {
        size_t size;
        std::memcpy(&size, static_cast<uint8_t*>(pointer) - HeapHeader, sizeof size);
        return size;
    }
    static void release(void* pointer) {
        if (pointer == nullptr) return;
        host->heap -= static_cast<long>(sizeOf(pointer));
        std::free(static_cast<uint8_t*>(pointer) - HeapHeader);
    }
    static void* resize(void* pointer, size_t size) {
        if (pointer == nullptr) return allocate(size);
        void* moved = allocate(size);
        if (moved == nullptr) return nullptr;
        std::memcpy(moved, pointer, std::min(sizeOf(pointer), size));
        release(pointer);
        return moved;
    }
};

// The BIOS count runs at about 18.2 ticks a second.
uint32_t monotonicTicks() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    // Multiplying by 182 before dividing by 10000 keeps the fraction in whole numbers: 1000 ms
    // give 18 ticks, 10000 ms give 182. The product is formed in 64 bits; only the result is
    // narrowed.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()) * 182 / 10000);
}

}  // namespace

BenchHost::BenchHost(const std::string& userDirectory, int users) : directory(userDirectory) {
    host = this;
    screen = std::fopen("/dev/null", "w");
    fillHostServices<BenchServices>(table);
    // Held open as the real hosts hold theirs, so that the passes reach
    // their files the same way.
    holdUserDirectory(directory);
    data.userDirectory = directory.c_str();
    data.userCount = static_cast<uint16_t>(users);
    installHost(&table, &data);
    installTickSource(monotonicTicks);
    startRun();
}

BenchHost::~BenchHost() {
    stopRun();
    releaseUserDirectory();
    installTickSource(nullptr);
    installHost(nullptr, nullptr);
    if (screen != nullptr) std::fclose(screen);
    screen = nullptr;
    host = nullptr;
}

std::vector<sample::FixtureUser> benchUsers(int count) {
    std::vector<sample::FixtureUser> users = sample::sampleUsers(count, 7);
    for (int i = 0; i < count; ++i) {
        sample::FixtureUser& user = users[static_cast<size_t>(i)];
        user.securityLevel = 10;
        // Counting starts at user 0, so 32767 users give 3277 females: numbers 0, 10 and so on to
        // 32760.
        user.sex = i % 10 == 0 ? UsersBbsSexFemale : UsersBbsSexMale;
        user.logLevel = LogNormal;
    }
    return users;
}

bool writeBenchBase(const std::string& directory, int count, std::vector<sample::FixtureUser>& users) {
    users = benchUsers(count);
    if (sample::writeFixtureBase(directory, users)) return true;
    std::fprintf(stderr, "cannot write the sample base in %s\n", directory.c_str());
    return false;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double runLevelEdit(BenchHost& bench, bool security, const char* level, char sex, bool passOnly,
                    const std::function<void()>& atPass) {
    const auto start = Clock::now();
    // The scripts are assigned, not appended, so nothing left from an earlier edit can answer this
    // one's prompts. The security edit takes its new level as a second line, the log edit as the
    // key '4'.
    if (security) {
        bench.lines = {level, "20"};
        bench.keys = {sex, '\r'};
    } else {
        bench.lines = {level};
        bench.keys = {sex, '4', '\r'};
    }
    const EditKind& edit = Edits[security ? EditSecurityLevel : EditLogLevel];
    EditMenu menu(edit);
    if (!menu.prepareUpdate(edit.title)) return -1;
    if (atPass) atPass();
    // Taken after atPass, so the time of the hook stays out of a pass-only figure; the figure for
    // the whole edit includes it.
    const auto passStart = Clock::now();
    menu.update();
    return secondsSince(passOnly ? passStart : start);
}

}  // namespace rosterix::bench
