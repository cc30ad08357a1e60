// The journal of one update pass.
#include "core/PassJournal.h"

#include <cstdio>

#include "core/BatchEdit.h"
#include "core/Commands.h"
#include "core/UpdatePass.h"
#include "host/HostServices.h"

namespace rosterix {

namespace {

// Keeps the journal of one update pass: opening turns the action and the selection's filters into
// a header, attaching hooks two static callbacks into the pass, and these hand the changed records
// to the writer. Open comes first, then attach, the pass itself and close. The header waits in the
// object until the first change arrives, and begun tells whether it has been written. Once failed
// is set it stays set, and both callbacks then answer false.
void describe(const PassAction& action, JournalPass& pass) {
    const EditKind& edit = *action.edit;
    std::snprintf(pass.file, sizeof pass.file, "%s", editFileName(edit.file));
    pass.offset = static_cast<uint16_t>(edit.fieldOffset);
    pass.size = static_cast<uint16_t>(edit.fieldSize);
    std::snprintf(pass.edit, sizeof pass.edit, "%s", edit.fieldName);
    switch (edit.value) {
        case EditValueKind::Flags:
            std::snprintf(pass.action, sizeof pass.action, "%s", action.value.enable ? "enable" : "disable");
            action.value.flags.writeLetters(pass.value);
            break;
        case EditValueKind::SecurityLevel:
            std::snprintf(pass.action, sizeof pass.action, "set");
            std::snprintf(pass.value, sizeof pass.value, "%u", static_cast<unsigned>(action.value.number));
            break;
        case EditValueKind::LogLevel:
            std::snprintf(pass.action, sizeof pass.action, "set");
            // Only numbers below 4 index the word table; a higher one, such as 7, is written as
            // its digits, "7".
            if (action.value.number < 4) {
                std::snprintf(pass.value, sizeof pass.value, "%s", LogLevelWords[action.value.number]);
            } else {
                std::snprintf(pass.value, sizeof pass.value, "%u", static_cast<unsigned>(action.value.number));
            }
            break;
    }
}

}  // namespace

bool PassJournal::open(const PassAction& action, const BatchEdit& batch) {
    path = hostJournalPath();
    // A null path means that the host keeps no journal: this counts as success, and kept() then
    // answers false, so attach hooks nothing into the pass.
    if (path == nullptr) return true;
    if (const char* problem = hostJournalProblem()) {
        problemText = problem;
        return false;
    }
    JournalPass pass;
    describe(action, pass);
    pass.level = batch.levelFilter();
    pass.sex = batch.sexFilter();
    return open(pass);
}

bool PassJournal::open(const JournalPass& pass) {
    path = hostJournalPath();
    if (path == nullptr) return true;
    if (const char* problem = hostJournalProblem()) {
        problemText = problem;
        return false;
    }
    // Copied because the header reaches the writer only with the first change, when the caller's
    // object may be gone.
    header = pass;
    if (!writer.open(path)) {
        std::snprintf(problemBuffer, sizeof problemBuffer, "Could not open the journal %s", path);
        problemText = problemBuffer;
        return false;
    }
    return true;
}

void PassJournal::attach(UpdatePass& pass) {
    if (kept()) pass.setBeforeWrite(entry, this, flush);
}

bool PassJournal::entry(void* self, int16_t record, const uint8_t* before, const uint8_t* after, int32_t) {
    auto& journal = *static_cast<PassJournal*>(self);
    if (journal.failed) return false;
    // The pass's own line goes in before its first entry: a pass that changes
    // nothing leaves no trace.
    if (!journal.begun) {
        // The time is that of the first change, not of the opening.
        journal.header.time = HostCurrentTime();
        journal.begun = journal.writer.begin(journal.header);
        if (!journal.begun) {
            journal.failed = true;
            return false;
        }
    }
    if (journal.writer.add(record, before, after)) return true;
    // The queue holds the entries of one piece; it never fills up, but
    // should it, its entries go out first.
    if (journal.writer.flush() && journal.writer.add(record, before, after)) return true;
    journal.failed = true;
    return false;
}

bool PassJournal::flush(void* self) {
    auto& journal = *static_cast<PassJournal*>(self);
    // After a failure the writer is not flushed again, and the pass gets the same refusal.
    if (!journal.failed && journal.writer.flush()) return true;
    journal.failed = true;
    return false;
}

bool PassJournal::close(unsigned matched, unsigned changed, unsigned notWritten) {
    if (!kept() || !begun) {
        writer.close();
        return !failed;
    }
    // The closing counts are tried even after an earlier failure, but the result is false all the
    // same.
    const bool ended = writer.end(matched, changed, notWritten);
    if (failed || !ended) {
        std::snprintf(problemBuffer, sizeof problemBuffer, "Could not write the journal %s", path);
        problemText = problemBuffer;
        return false;
    }
    return true;
}

}  // namespace rosterix
