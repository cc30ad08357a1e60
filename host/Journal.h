// The journal of the update passes, as the host keeps it: a store outside the
// user files in which every pass that writes records what it is going to
// change before it changes it, so that it can be listed and undone. The host
// keeps one per run (or none), for the run's user-file directory alone; the
// module reaches it through hostJournal().
//
// The store keeps what it is given; it understands no record. The module
// packs a pass's changes into stretches of bytes and reads them back, and
// checks everything it reads, since the store is a file that others can
// change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/FunctionRef.h"
#include "support/Outcome.h"

namespace rosterix {

// A pass as the journal keeps it. The texts are NUL-terminated and may hold
// anything: whoever shows them makes them safe first.
struct JournalPass {
    enum class State : uint8_t { Running, Done, CutShort, Undone };

    uint32_t id = 0;
    int64_t started = 0;   // seconds since 1970
    char edit[16] = {};    // the edit's field name: access, expiry-on, expiry-off, log, level
    char action[16] = {};  // enable, disable, set, undo
    char value[48] = {};   // the flags, the level or the log level as the command line names it
    char selection[256] = {};
    uint32_t undoOf = 0;  // the pass an undo reverts; 0 for an edit
    State state = State::Running;
    uint32_t matched = 0;
    uint32_t changed = 0;
    uint32_t notWritten = 0;
    uint32_t restored = 0;  // of an undone pass: what its undo put back
    uint32_t left = 0;      // and what it left
};

// The counts a pass ends with.
struct JournalCounts {
    uint32_t matched = 0;
    uint32_t changed = 0;
    uint32_t notWritten = 0;
};

class Journal {
public:
    virtual ~Journal() = default;

    // Where the journal is, for messages.
    virtual const char* where() const = 0;

    // Begins a pass: drops the passes of this directory beyond the newest
    // ones the journal keeps, records `pass` as running (its id is filled
    // in) and holds the pass's running mark until finish() or the end of the
    // process. Until commit(), nothing of the pass is visible to others.
    virtual Outcome begin(JournalPass& pass) = 0;
    // Stores the planned changes of the stretch of records that begins at
    // `firstRecord`, in place of any stored before for it. An empty stretch
    // is removed.
    virtual Outcome plan(uint32_t pass, int16_t firstRecord, const uint8_t* bytes, size_t length) = 0;
    // Makes everything since begin() or the last commit durable: on disk,
    // synced, before it returns.
    virtual Outcome commit() = 0;
    // Records the pass's end and its counts, and lets go of its running
    // mark. A pass that changed nothing is dropped from the journal.
    virtual Outcome finish(uint32_t pass, const JournalCounts& counts) = 0;
    // Marks a pass undone, with what its undo restored and left.
    virtual Outcome markUndone(uint32_t pass, uint32_t restored, uint32_t left) = 0;

    // False when the journal does not exist yet: no pass was ever recorded
    // there. Reading creates nothing.
    virtual bool exists() const = 0;
    // The passes of this directory, newest first; each stops the listing
    // when it gives false.
    virtual Outcome passes(FunctionRef<bool(const JournalPass&)> each) = 0;
    // One pass by id; a failure says why (no such pass among this
    // directory's).
    virtual Outcome pass(uint32_t id, JournalPass& out) = 0;
    // The stored stretches of a pass in record order.
    virtual Outcome stretches(uint32_t pass,
                              FunctionRef<bool(int16_t firstRecord, const uint8_t* bytes, size_t length)> each) = 0;
};

}  // namespace rosterix
