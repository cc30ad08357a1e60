// SQLite's log as its WAL file format has it, read to find whether SQLite
// would lose commits in it. SQLite takes a log up to its first frame that
// does not verify and nothing after it, so a changed bit in an early frame
// would silently drop every later pass: the store refuses a log that holds
// a commit of its own past such a frame.
//
// The format: a header of 32 bytes, then frames of a header of 24 bytes and
// a page each. Every number is big-endian: the header's magic, format, page
// size, fold count, two salts and its checksum; a frame's page number, the
// database's size in pages after the commit it ends (0 for a frame inside a
// transaction), the log's two salts and the checksum. The checksums run on
// from the header's first 24 bytes through each frame's first 8 bytes and
// page in turn, over words of 32 bits read big-endian for the magic
// 0x377f0683, little-endian for 0x377f0682. A frame counts when its salts
// are the header's and its checksum holds; SQLite reads a log up to the
// first frame that does not count and takes nothing after it, nor any of it
// when its header does not hold.
#pragma once

#include <cstdint>

namespace rosterix {

// Whether the log at fd holds, past the first frame that does not count, a
// frame of its own (its salts) that ends a commit: that commit, and all the
// log holds after the frame, is lost to SQLite. Frames of the log after its
// last commit that another transaction's rollback left, and frames of an
// earlier use of the file (other salts), end no commit of this log.
// `databasePageSize` is the database's, for a log whose header does not hold.
bool logLosesCommits(int fd, uint32_t databasePageSize);

// The page size the header of the database file at fd gives, 0 when it
// cannot be read.
uint32_t pageSizeOfDatabase(int fd);

}  // namespace rosterix
