// Who changed a user: the entries of a journalled pass that changed the users
// of a selection, each matched to where its user is now the way undo finds
// users (the keyed fingerprint of the pass's layout, then the whole record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/engine/Undo.h"

namespace rosterix {

// An entry of the pass whose user is one of the users asked for.
struct UserEntry {
    size_t entry;    // in the pass's changes
    int32_t record;  // where its user is now; the entry's own record for a twin
    bool twin;       // its user cannot be told from another of the same fingerprint
    int32_t named;   // a record that holds the user now: `record`, or for a twin the first asked for
};

// The entries of `journalled` that changed one of `users` (records of the
// file as `now` holds it, ascending), in the order of the records shown. An
// entry whose user is among several of one fingerprint and none of them
// provably its own is given once, with its record in the pass, when any of
// them is asked for; an entry whose user is nowhere in the file is none.
std::vector<UserEntry> entriesOfUsers(const JournalledPass& journalled, const FileNow& now,
                                      const std::vector<int32_t>& users);

// The file as `now` holds it for the passes of one user file, layout and key:
// read once for each of them, however many passes share it.
class FilesNow {
public:
    // The file for this pass's edit, layout and keys; null (said why in
    // `problem`) when it cannot be read.
    const FileNow* forPass(const JournalledPass& journalled, Outcome& problem);

private:
    struct Kept {
        EditFile file;
        JournalLayout layout;
        SipKey key;
        FileNow now;
    };
    std::deque<Kept> kept_;  // which keeps each where it is as it grows
};

}  // namespace rosterix
