// The journal of the update passes in one SQLite database of the user's,
// shared by every user-file directory; each directory is known there by its
// device, inode and birth time (or path), so that two directories whose
// names differ only in letter case never share a pass, a directory made
// anew in the place of another never inherits its passes, and a renamed one
// keeps its history where the file system tells its birth.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/Journal.h"

namespace rosterix {

// The journal's directory: `chosen` when not empty (--journal DIR), else
// $XDG_STATE_HOME/rosterix (an absolute XDG_STATE_HOME only), else
// $HOME/.local/state/rosterix; empty when none of them is there.
std::string journalDirectory(const std::string& chosen, const char* stateHome, const char* home);

// The file name of the database in the journal's directory.
inline constexpr const char* JournalFileName = "journal.sqlite";

// What the journal keeps: every directory that is there keeps its newest
// `perDirectory` passes whatever the others do; beyond them, of all
// directories together, at most `passes` passes with at most `bytes` bytes of
// entries, the passes of directories that are gone dropped first, then the
// oldest, when a pass ends. (An every-user pass of 32,767 users stores about
// half a MiB: two such boards with a hundred passes each keep the database
// file under 64 MiB.)
struct JournalBounds {
    int64_t passes = 200;
    int64_t bytes = int64_t{40} << 20;
    int64_t perDirectory = 20;
};

// The journal a run keeps, or why it cannot be had. `journal` is null when
// none is kept (--no-journal) or when it cannot be had; then `problem` is
// the failure that says why, and passes that write must write nothing.
struct JournalChoice {
    std::unique_ptr<Journal> journal;
    Outcome problem;
};

// The journal of userDirectory in journalDir. Nothing is opened or made
// yet: the database is made (with its directory, mode 0700, the file 0600)
// by the first pass that writes, and read by history and undo only when it
// exists. A directory or database that is a symbolic link, is not the
// user's, or can be written by group or others is refused, and so is a
// database of a newer schema. `directoryFd`, when not -1, is the user-file
// directory as the host opened it (kept open by the caller while the journal
// lives): it is then told by that descriptor rather than by its path.
std::unique_ptr<Journal> openSqliteJournal(const std::string& journalDir, const std::string& userDirectory,
                                           const JournalBounds& bounds = JournalBounds{}, int directoryFd = -1);

// The journal of a run: none with --no-journal (off); else the one in the
// directory named by --journal (given) or the usual one.
JournalChoice chooseJournal(const std::string& userDirectory, bool given, const std::string& directory, bool off,
                            int directoryFd = -1);

// For the tests: the call that syncs the journal's directory when a new
// journal takes its name (fsync; nullptr puts it back).
void setJournalDirectorySync(int (*call)(int fd));

// For the tests: the sleeps of a run's waits for a journal that another run
// holds, SQLite's own among them, in microseconds (nullptr puts the real ones
// back). A wait ends after ten seconds asleep, so that with a sleep that
// returns at once it ends at once.
void setJournalSleep(void (*sleep)(int microseconds));

}  // namespace rosterix
