/*
 * Reads a write-ahead log once from front to back and tells whether a commit lies where SQLite
 * will not reach it. The header decides the byte order, the page size and whether a running
 * checksum can be followed at all. While frames verify, the checksum is carried from one to the
 * next; after the first that does not, frames are told by salts alone, and one that ends a commit
 * settles the answer. The page size read from the database file serves when the log's header does
 * not hold.
 */
#include "platform/journal/WalCheck.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "platform/journal/JournalFiles.h"

namespace rosterix {

namespace {

constexpr uint32_t LogMagic = 0x377f0682;
constexpr uint32_t LogFormat = 3007000;
constexpr size_t LogHeaderBytes = 32;
constexpr size_t FrameHeaderBytes = 24;

uint32_t bigEndian32(const uint8_t* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// The sums carry over from one add() to the next, so the order of calls matters. They wrap at 32
// bits. From zero, the words 1 and 2 give first 1 and second 3; then 3 and 4 give 7 and 14.
struct LogChecksum {
    uint32_t first = 0;
    uint32_t second = 0;
    void add(const uint8_t* bytes, size_t length, bool bigEndian) {
        auto word = [&](const uint8_t* at) {
            return bigEndian ? bigEndian32(at)
                             : uint32_t{at[3]} << 24 | uint32_t{at[2]} << 16 | uint32_t{at[1]} << 8 | at[0];
        };
        for (size_t at = 0; at + 8 <= length; at += 8) {
            first += word(bytes + at) + second;
            second += word(bytes + at + 4) + first;
        }
    }
    // The stored sums are big-endian whatever order the words were summed in.
    bool matches(const uint8_t* stored) const {
        return first == bigEndian32(stored) && second == bigEndian32(stored + 4);
    }
};

}  // namespace

// False also covers a log that is too short or cannot be read, so it does not prove the log whole.
bool logLosesCommits(int fd, uint32_t databasePageSize) {
    struct stat st;
    uint8_t header[LogHeaderBytes];
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(LogHeaderBytes) ||
        !readAt(fd, header, sizeof header, 0)) {
        return false;
    }
    const uint32_t magic = bigEndian32(header);
    const bool bigEndian = (magic & 1) != 0;
    auto pageSizeOk = [](uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; };
    uint32_t pageSize = bigEndian32(header + 8);
    LogChecksum sum;
    bool whole = false;
    if ((magic & ~1u) == LogMagic && pageSizeOk(pageSize)) {
        sum.add(header, 24, bigEndian);
        whole = sum.matches(header + 24);
        // A log of a format SQLite does not know it refuses itself.
        if (whole && bigEndian32(header + 4) != LogFormat) return false;
    } else {
        pageSize = databasePageSize;
    }
    // Without a page size the frames cannot be found; a databasePageSize of 0 ends here.
    if (!pageSizeOk(pageSize)) return false;
    std::vector<uint8_t> frame(FrameHeaderBytes + pageSize);
    bool counting = whole;  // every frame so far counts
    // A header that does not hold may be one whose salts changed: the log's
    // own frames are then told by the salts of its first.
    uint8_t firstSalts[8] = {};
    for (off_t at = LogHeaderBytes; at + static_cast<off_t>(frame.size()) <= st.st_size;
         at += static_cast<off_t>(frame.size())) {
        if (!readAt(fd, frame.data(), frame.size(), at)) return false;
        if (at == static_cast<off_t>(LogHeaderBytes)) std::memcpy(firstSalts, frame.data() + 8, 8);
        const bool own = std::memcmp(frame.data() + 8, header + 16, 8) == 0 ||
                         (!whole && std::memcmp(frame.data() + 8, firstSalts, 8) == 0);
        const bool page = bigEndian32(frame.data()) != 0;
        if (counting) {
            sum.add(frame.data(), 8, bigEndian);
            sum.add(frame.data() + FrameHeaderBytes, pageSize, bigEndian);
            // A commit that verifies is not lost. The first frame that fails falls through, so its
            // own commit counts as lost.
            if (own && page && sum.matches(frame.data() + 16)) continue;
            counting = false;
        }
        if (own && page && bigEndian32(frame.data() + 4) != 0) return true;
    }
    return false;
}

uint32_t pageSizeOfDatabase(int fd) {
    uint8_t header[100];
    if (fd < 0 || !readAt(fd, header, sizeof header, 0)) return 0;
    const uint32_t size = uint32_t{header[16]} << 8 | header[17];
    // 65536 does not fit the two bytes, so 1 stands for it; bytes 0x10 0x00 give 4096.
    return size == 1 ? 65536 : size;
}

}  // namespace rosterix
