// The journal of one update pass, as the host names it (hostJournalPath):
// opened before the pass writes anything, told of every record the pass
// changes before the record goes out, and closed with the pass's counts.
#pragma once

#include <cstdint>

#include "core/EditTable.h"
#include "core/Journal.h"

namespace rosterix {

class BatchEdit;
class UpdatePass;

// What a pass does, for its journal: the edit and the value it sets.
struct PassAction {
    const EditKind* edit;
    EditValue value;
};

class PassJournal {
public:
    PassJournal() = default;
    PassJournal(const PassJournal&) = delete;
    PassJournal& operator=(const PassJournal&) = delete;

    // Opens the journal for a pass of `action` over the selection of
    // `batch`, when the host keeps one. False when it keeps one that cannot
    // be written: the pass must then write nothing, and problem() says why.
    bool open(const PassAction& action, const BatchEdit& batch);
    // The same for a pass described by its journal line as it stands.
    bool open(const JournalPass& pass);
    // Makes the pass tell the journal of each change before its write; a
    // change the journal cannot take stops the pass (UpdatePass::refused).
    void attach(UpdatePass& pass);
    // Closes the journal of a pass that has changed records, with its
    // counts. False when the journal could not be written to its end.
    bool close(unsigned matched, unsigned changed, unsigned notWritten);

    bool kept() const { return path != nullptr; }
    // Why the journal could not be written: a sentence without a full stop.
    const char* problem() const { return problemText; }

private:
    static bool entry(void* self, int16_t record, const uint8_t* before, const uint8_t* after, int32_t size);
    static bool flush(void* self);

    const char* path = nullptr;
    JournalWriter writer;
    JournalPass header;
    bool begun = false;  // the pass's first line is in the journal
    bool failed = false;
    const char* problemText = nullptr;
    char problemBuffer[300] = {};
};

}  // namespace rosterix
