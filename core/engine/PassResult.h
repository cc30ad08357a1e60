// What a pass did: its counts, the records it did not write and why, and
// what kept it from writing anything.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/UpdatePass.h"
#include "host/Journal.h"
#include "support/Outcome.h"

namespace rosterix {

// What kept a pass from writing anything: the code of its problem. None is
// the code of a problem the pass met part way (a journal that failed as it
// went), after which it went on.
enum class PassStop : int {
    None = 0,
    Journal,  // the journal could not be kept: nothing was written
    Open,     // the user file could not be opened
    Memory,   // no memory for the pass
};

struct PassResult {
    // Why the pass stopped before its first record (its code a PassStop),
    // or what failed part way; a success for neither.
    Outcome problem;
    unsigned selected = 0;
    unsigned changed = 0;  // the records the change altered
    unsigned written = 0;  // of them, the ones the file now holds as changed
    unsigned notWritten = 0;
    unsigned missing = 0;  // selected records the file holds no whole record for
    uint32_t passId = 0;   // in the journal; 0 when none was kept
    // Passes of other directories that the journal dropped at the pass's
    // end to keep its bound.
    std::vector<JournalDrop> dropped;
    // Of a dry run: why the pass itself could not open the file for
    // writing; a success when it could.
    Outcome writeRefused;

    // The first records not written, each with why.
    struct Unwritten {
        int16_t record;
        NotWrittenReason reason;
    };
    static constexpr int UnwrittenShown = 8;
    Unwritten unwritten[UnwrittenShown] = {};
    unsigned unwrittenCount = 0;  // all with a reason, the missing ones too
    unsigned unwrittenKept = 0;   // in `unwritten`: the first that are not missing, at most UnwrittenShown

    PassStop stop() const { return problem.ok() ? PassStop::None : static_cast<PassStop>(problem.code()); }
    bool stopped() const { return stop() != PassStop::None; }
    bool complete() const { return problem.ok() && notWritten == 0; }
};

}  // namespace rosterix
