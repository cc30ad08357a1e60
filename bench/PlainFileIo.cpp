// Plain reads and writes of whole files and of single records.
#include "bench/PlainFileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "tools/SampleBase.h"

namespace rosterix::bench {

namespace {

// What the reads saw, kept so that they are not optimised away.
volatile long plainSeen;

double secondsFrom(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// read(2), or write(2) of what the file holds, in 16 KiB blocks over the file;
// -1 when the file cannot be opened, read or written whole.
double plainPass(const std::string& path, bool write) {
    std::vector<char> block(0x4000);
    const std::string bytes = write ? sample::readFile(path) : std::string();
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), write ? O_WRONLY : O_RDONLY);
    if (fd < 0) return -1;
    bool whole = true;
    long sum = 0;
    if (write) {
        for (size_t at = 0; at < bytes.size(); at += block.size()) {
            const size_t n = std::min(block.size(), bytes.size() - at);
            if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) whole = false;
        }
    } else {
        ssize_t n;
        while ((n = ::read(fd, block.data(), block.size())) > 0) sum += block[0];
        if (n < 0) whole = false;
    }
    ::close(fd);
    const double taken = secondsFrom(start);
    plainSeen = sum;
    return whole ? taken : -1;
}

}  // namespace

double bestPlain(int runs, const std::string& path, bool write) {
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        const double s = plainPass(path, write);
        if (s < 0) return -1;
        if (i == 0 || s < best) best = s;
    }
    return best;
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
        const double s = secondsFrom(written);
        if (run == 0 || s < best) best = s;
    }
    ::close(fd);
    return best;
}

}  // namespace rosterix::bench
