// Where the journal of a user-file directory lives: one file per directory
// (by its real path), in the journal directory, outside the user files.
#pragma once

#include <string>

namespace rosterix {

struct JournalLocation {
    std::string path;   // the journal file; empty when it cannot be had
    std::string error;  // why not, for the user
};

// The journal directory: `chosen` when not empty (--journal DIR), else
// $XDG_STATE_HOME/rosterix, else $HOME/.local/state/rosterix.
std::string journalDirectory(const std::string& chosen, const char* stateHome, const char* home);

// The journal file of userDirectory in journalDir, which is made (and its
// parents, mode 0700) when missing. The file's name is the directory's real
// path with every byte but letters, digits, '.', '_' and '-' written as %XX,
// and ".journal" after it; a name too long for the file system is cut and
// given a hash of the whole path instead.
JournalLocation journalFor(const std::string& userDirectory, const std::string& journalDir);

// The journal a run keeps: none with --no-journal (off), else journalFor the
// directory named by --journal (given) or the usual one. Where it cannot be
// had, path stays empty and error says why.
JournalLocation chooseJournal(const std::string& userDirectory, bool given, const std::string& directory, bool off);

}  // namespace rosterix
