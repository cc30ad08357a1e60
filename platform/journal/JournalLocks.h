// The locks on the journal's files, as this run takes them and as it reads
// those of others.
//
// SQLite's unix VFS locks bytes of the database file and of the log index
// (the -shm file) with locks of the process; this unit knows those bytes, to
// tell who holds the journal when a wait runs out and to hold the log still
// while it is looked at. In the database file: every connection reads under
// a shared lock on the shared range (one in the log mode holds it while it
// is open); a writer of the rollback mode holds the reserved byte, and the
// pending byte and the whole shared range alone while it writes the
// database. In the log index: the bytes of the log's writer, of a fold into
// the database, of a rebuild of the index and of five readers, then the byte
// that the first connection to open the index holds alone while it clears
// it.
//
// A pass is 'running' from its begin to its finish; its process holds an
// open-file-description lock on byte FirstRunningMark + id of the database file
// meanwhile (far from the bytes SQLite locks): its running mark.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <set>

namespace rosterix {

inline constexpr off_t FirstRunningMark = off_t{1} << 40;

inline constexpr off_t PendingByte = 0x40000000;
inline constexpr off_t ReservedByte = PendingByte + 1;
inline constexpr off_t SharedFirst = PendingByte + 2;
inline constexpr off_t SharedBytes = 510;
inline constexpr off_t IndexWriter = 120;
inline constexpr off_t IndexReaders = 123;
inline constexpr off_t IndexOpening = 128;

// The process (other than this one) that holds the journal, as far as it
// can be told from the locks SQLite's unix VFS takes: first the log index's
// writer, fold and rebuild, a reader's mark being set and the index being
// cleared, then the database's writer of the rollback mode; 0 when none is
// held by a process that can be told. Either descriptor may be -1.
long lockingProcess(int indexFd, int databaseFd);

// Holds the log still, within the wait: the locks that SQLite's unix VFS
// takes to write the log, to fold it into the database and to rebuild its
// index (so that a connection that would rebuild it meanwhile waits as for
// another rebuilding it, and is not left retrying until it takes the locks
// for broken: SQLITE_PROTOCOL), and a read lock on the database's shared
// range, so that no last connection to close deletes the log meanwhile.
// They are locks of an open file description, which conflict with SQLite's
// in this process as well. False when they could not be had in time.
bool holdLogStill(int indexFd, int databaseFd);

// Lets go of what holdLogStill took.
void letLogGo(int indexFd, int databaseFd);

// The running marks of passes on the database file at `fd`, and which of
// them this object holds. A process's own passes are known by its marks
// alone.
class RunningMarks {
public:
    // Sets the mark of pass `id`; false when it cannot be set.
    bool set(int fd, uint32_t id);
    void clear(int fd, uint32_t id);
    bool heldHere(uint32_t id) const { return held_.count(id) != 0; }
    // Whether another open of the database file holds the mark.
    bool heldByAnother(int fd, uint32_t id) const;

private:
    std::set<uint32_t> held_;
};

}  // namespace rosterix
