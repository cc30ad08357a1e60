/*
 * Reads /proc to name a process and to tell whether a recorded one still runs. processStillThere
 * compares the boot id and then the start time, since a pid alone may have passed to a new
 * process. A file that cannot be read comes out as an empty string or 0.
 */
#include "platform/journal/Processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rosterix {

namespace {

// The first `most` bytes of a small file (of /proc), in one read; empty
// when it cannot be read.
std::string readShortFile(const char* path, size_t most) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text(most, '\0');
    ssize_t n;
    while ((n = read(fd, text.data(), most)) < 0 && errno == EINTR) {}
    close(fd);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

}  // namespace

std::string processName(long pid) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%ld/comm", pid);
    const std::string text = readShortFile(path, 64);
    std::string name;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && i == text.size() - 1) break;
        // Bytes outside printable ASCII become '?', so the name fits on one line of a message.
        name += text[i] >= 0x20 && text[i] < 0x7F ? text[i] : '?';
    }
    return name;
}

int64_t processStart(long pid) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const std::string text = readShortFile(path, 1023);
    if (text.empty()) return 0;
    // The name (field 2) may hold spaces and parentheses: the fields after
    // it begin after its last ')'.
    const char* at = std::strrchr(text.c_str(), ')');
    // Each turn moves to the space before the next field: after 20 turns `at` stands before field
    // 22, the start time in clock ticks since boot.
    for (int field = 2; at != nullptr && field < 22; ++field) at = std::strchr(at + 1, ' ');
    return at != nullptr ? std::strtoll(at + 1, nullptr, 10) : 0;
}

const std::string& bootId() {
    static const std::string id = [] {
        std::string text = readShortFile("/proc/sys/kernel/random/boot_id", 64);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }();
    return id;
}

bool processStillThere(int64_t pid, int64_t start, const char* boot) {
    // A start of 0 means unknown and must not match the 0 that processStart gives for a process
    // that is gone.
    if (pid <= 0 || pid == getpid() || start == 0 || boot == nullptr || bootId().empty() || bootId() != boot) {
        return false;
    }
    return processStart(static_cast<long>(pid)) == start;
}

}  // namespace rosterix
