// The pass engine: journal, then records, then the end of the pass.
//
// With a journal a pass reads its selection twice (or once, where the
// selection's scan read it already). The first reading plans: it changes
// nothing, and the changes the edit would make go into the journal, in
// stretches of a few spans each, committed and synced at once. The second
// reading is the pass itself, under the record locks; where a record turns
// out to have changed since the plan, the stretch that holds it is put right
// and synced before the span is written. So the journal holds, before any
// record changes, what that record held and whose it was.
#include "core/engine/PassEngine.h"
#include "core/engine/PassTracker.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "core/engine/Selection.h"
#include "host/Dos.h"
#include "host/HostServices.h"
#include "host/Journal.h"
#include "host/String.h"
#include "support/Crc.h"
#include "support/LittleEndian.h"
#include "support/RecordHash.h"
#include "userfiles/FileFailure.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

// The plan of a plain edit, read without a lock, span by span as the pass
// will take them: of each span only the runs of selected records are read,
// into `buffer` (a span's bytes at least). Each change the edit would make
// goes to the tracker, with the fingerprint of the record's user; a record
// that cannot be read is told as such, and one the file holds no whole
// record for is left to the pass, which counts it.
void planByReading(const Selection& batch, RecordFile& file, uint8_t* buffer, PassTracker& tracker) {
    const int16_t selected = batch.selectedCount();
    const int32_t size = file.recordSize();
    // Records first to last of the file into the buffer, each one planned:
    // the run is read at once, or, after an I/O error, record by record.
    auto planRun = [&](auto& self, int32_t first, int32_t last) -> void {
        const int32_t length = (last - first + 1) * size;
        const int32_t got = file.readAt(first * size, buffer, static_cast<uint16_t>(length));
        if (got < 0) {
            if (last == first) {
                tracker.notWritten(static_cast<int16_t>(first), NotWrittenReason::Unreadable);
                return;
            }
            for (int32_t r = first; r <= last; ++r) self(self, r, r);
            return;
        }
        const int32_t whole = std::min(last - first + 1, got / size);
        tracker.planRecords(static_cast<int16_t>(first), buffer, static_cast<size_t>(whole), static_cast<size_t>(size));
    };
    for (int16_t from = 0; from < selected;) {
        if (batch.recordAt(from) < 0) {
            ++from;
            continue;
        }
        const int16_t to = UpdatePass::spanEnd(batch, from, size);
        for (int16_t i = from; i < to;) {
            int16_t end = static_cast<int16_t>(i + 1);
            while (end < to && batch.recordAt(end) == batch.recordAt(static_cast<int16_t>(end - 1)) + 1) ++end;
            planRun(planRun, batch.recordAt(i), batch.recordAt(static_cast<int16_t>(end - 1)));
            i = end;
        }
        (void)tracker.beforeWrites(batch.recordAt(from), batch.recordAt(static_cast<int16_t>(to - 1)));
        if (!tracker.failure().ok()) return;
        from = to;
    }
}

void fillJournalPass(const PassRequest& request, JournalPass& pass) {
    const EditKind& edit = *request.edit;
    std::snprintf(pass.edit, sizeof pass.edit, "%s", edit.fieldName);
    pass.started = HostCurrentTime();
    pass.undoOf = request.undoOf;
    std::snprintf(pass.selection, sizeof pass.selection, "%s", request.selectionText);
    // An edit's changes follow its one rule; an undo's are each their own.
    pass.layout = static_cast<uint8_t>(request.change ? UndoLayout : EditLayout);
    if (request.undoOf != 0) {
        std::snprintf(pass.action, sizeof pass.action, "undo");
        std::snprintf(pass.value, sizeof pass.value, "%lu", static_cast<unsigned long>(request.undoOf));
        return;
    }
    editValueText(edit, request.value, pass.action, sizeof pass.action, pass.value, sizeof pass.value);
}

// Begins the pass in the journal and learns its keys; a failure's code is
// PassStop::Journal, and nothing of the pass is left.
Outcome beginInJournal(Journal& journal, const PassRequest& request, JournalPass& entry, PassKeys& keys) {
    fillJournalPass(request, entry);
    if (Outcome begun = journal.begin(entry); !begun) return begun;
    // Asked once the pass is begun: a journal that another run made at the
    // same moment as this one is then the one this pass is in.
    JournalIdentity identity;
    if (Outcome known = journal.identity(identity); !known) {
        journal.cancel(entry.id);
        return known;
    }
    keys = passKeys(identity, entry.directoryToken);
    return Outcome::success();
}

// A pass that matched nobody is kept all the same, with nothing planned.
PassResult recordEmptyPass(const PassRequest& request, PassResult result) {
    const Outcome* problem = hostJournalProblem();
    Journal* journal = problem == nullptr ? hostJournal() : nullptr;
    if (request.dryRun || journal == nullptr) return result;
    JournalPass entry;
    PassKeys keys;
    Outcome kept = beginInJournal(*journal, request, entry, keys);
    if (kept) {
        JournalSeal seal;
        seal.proof = sealProof(keys, entry, seal);
        kept = journal->commit(entry.id, seal);
        if (!kept) journal->cancel(entry.id);
    }
    if (kept) kept = journal->finish(entry.id, JournalCounts{}, &result.dropped);
    if (!kept) {
        result.problem = kept.withCode(static_cast<int>(PassStop::None));
        return result;
    }
    result.passId = entry.id;
    return result;
}

// Opens the pass's file: for reading and writing, the pass reading and
// writing the records itself under their locks (no I/O buffer of its own).
// A dry run only reads; it learns whether the pass itself could open the
// file for writing by opening it so, and closing it at once.
Outcome openForPass(const PassRequest& request, RecordFile& file, PassResult& result) {
    const EditKind& edit = *request.edit;
    if (!request.dryRun) {
        if (file.open(ModeReadWrite, 0)) return Outcome::success();
        return fileFailure(FileStep::OpenForWriting, editFileName(edit.file), file);
    }
    if (!file.open(ModeReadOnly, 0)) return fileFailure(FileStep::Open, editFileName(edit.file), file);
    UsersBbsFile probeUsers(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile probeUsersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& probe = edit.file == EditFile::UsersBbs ? static_cast<RecordFile&>(probeUsers) : probeUsersTx;
    if (!probe.open(ModeReadWrite, 0)) {
        result.writeRefused = Outcome::failure("without --dry-run, %s could not be opened for writing: %s",
                                               editFileName(edit.file), probe.lastReason());
    }
    probe.close();
    return Outcome::success();
}

// A plan taken span by span as the pass will take them, from what was read
// of each selected record a moment ago: `plan` gives the tracker the change
// of entry i, if any. The pass itself reads each record again under its
// lock and puts the journal right where one changed since.
template <typename PlanEntry>
void planSpans(const Selection& batch, int32_t recordBytes, PassTracker& tracker, PlanEntry&& plan) {
    const int16_t selected = batch.selectedCount();
    for (int16_t from = 0; from < selected && tracker.failure().ok();) {
        if (batch.recordAt(from) < 0) {
            ++from;
            continue;
        }
        const int16_t to = UpdatePass::spanEnd(batch, from, recordBytes);
        for (int16_t i = from; i < to; ++i) plan(i);
        (void)tracker.beforeWrites(batch.recordAt(from), batch.recordAt(static_cast<int16_t>(to - 1)));
        from = to;
    }
}

// The plan of a plain edit of Users.Bbs from what the selection's scan
// kept of each record.
void planFromScan(const PassRequest& request, const Selection::Scanned* scanned, int32_t recordBytes,
                  PassTracker& tracker) {
    const EditKind& edit = *request.edit;
    const Selection& batch = *request.selection;
    uint8_t record[UsersBbsRecordSize] = {};
    uint8_t* field = record + edit.fieldOffset;
    planSpans(batch, recordBytes, tracker, [&](int16_t i) {
        const Selection::Scanned& one = scanned[i];
        std::memcpy(field, one.field, edit.fieldSize);
        if (changeStoredField(edit, record, request.value)) {
            tracker.plan(batch.recordAt(i), one.fingerprint, one.whole, one.field, field);
        }
    });
}

// The plan of a pass with its own change from what the caller read of each
// record.
void planFromCaller(const PassRequest& request, int32_t recordBytes, PassTracker& tracker) {
    const Selection& batch = *request.selection;
    planSpans(batch, recordBytes, tracker, [&](int16_t i) {
        JournalChange c;
        if (request.planOf(batch.recordAt(i), c)) {
            tracker.plan(batch.recordAt(i), c.fingerprint, c.whole, c.before, c.after);
        }
    });
}

// The pass's end and counts in the journal. The records are written
// whatever the journal can keep of the end.
void recordPassEnd(Journal& journal, uint32_t pass, PassResult& result) {
    Outcome finished =
        journal.finish(pass, JournalCounts{result.selected, result.written, result.notWritten}, &result.dropped);
    if (!finished && result.problem.ok()) {
        result.problem = Outcome::failure(static_cast<int>(PassStop::None),
                                          "the pass was done; its end could not be recorded: %s", finished.why());
    }
}

}  // namespace

PassResult runPass(const PassRequest& request) {
    PassResult result;
    const EditKind& edit = *request.edit;
    const Selection& batch = *request.selection;
    const int16_t selected = batch.selectedCount();
    result.selected = selected > 0 ? static_cast<unsigned>(selected) : 0;
    if (result.selected == 0) return recordEmptyPass(request, result);

    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& file = edit.file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    const UpdatePass* running = nullptr;
    const UpdatePass* writer = nullptr;
    auto change = [&]() -> bool {
        // Only the pass itself tells of its changes; a journal's plan only
        // looks ahead.
        const bool told = request.changed && running == writer;
        const uint32_t before = told ? edit.field(file) : 0;
        const bool changed = edit.change(file, request.value);
        if (told && changed) request.changed(running->currentRecord(), before, edit.field(file));
        return changed;
    };
    UpdatePass pass(batch, file, change, edit.fieldOffset, edit.fieldSize);
    // A plain edit changes the stored bytes in place, by its rule (its
    // change of the stored field, journalRuleOf, worked out once for the
    // pass); a change of its own (an undo) changes them as it says. Only the
    // pass itself changes records so: a plain edit's plan reads them on its
    // own (planByReading), an undo's plan runs its change on a pass that
    // does not write.
    const JournalRule rule = request.change ? JournalRule{} : journalRuleOf(edit, request.value);
    const bool told = static_cast<bool>(request.changed);
    auto storedChange = [&](uint8_t* record) -> bool {
        uint32_t before = 0;
        if (told) {
            file.decodeRecord(record);
            before = edit.field(file);
        }
        uint8_t* field = record + edit.fieldOffset;
        uint8_t after[JournalFieldMax];
        applyRule(rule, edit.fieldSize, field, after);
        const bool altered = !sameStoredField(field, after, edit.fieldSize);
        if (altered) copyStoredField(field, after, edit.fieldSize);
        if (told && altered) {
            file.decodeRecord(record);
            request.changed(pass.currentRecord(), before, edit.field(file));
        }
        return altered;
    };
    auto ownChange = [&](uint8_t* record) -> bool { return request.change(record, running->currentRecord()); };
    writer = &pass;
    if (!pass.ready()) {
        result.problem = Outcome::failure(static_cast<int>(PassStop::Memory), "not enough memory for the update pass");
        return result;
    }

    // Nothing is written without the journal that is to be kept.
    Journal* journal = nullptr;
    JournalPass entry;
    PassKeys keys;
    if (!request.dryRun) {
        if (const Outcome* problem = hostJournalProblem()) {
            result.problem = problem->withCode(static_cast<int>(PassStop::Journal));
            return result;
        }
        journal = hostJournal();
    }
    if (journal != nullptr) {
        if (Outcome begun = beginInJournal(*journal, request, entry, keys); !begun) {
            result.problem = begun.withCode(static_cast<int>(PassStop::Journal));
            return result;
        }
        result.passId = entry.id;
    }
    auto abandon = [&](PassStop stop, const Outcome& why) {
        if (journal != nullptr) journal->cancel(entry.id);
        result.problem = why.withCode(static_cast<int>(stop));
        result.passId = 0;
        return result;
    };

    if (Outcome opened = openForPass(request, file, result); !opened) return abandon(PassStop::Open, opened);
    PassTracker tracker(edit, journal, entry, keys, rule, result, request.notWritten, request.wrote, request.waiting);
    // The plan, made by `plan` and, once whole, synced before any record is
    // written.
    auto makePlan = [&](auto&& plan) -> Outcome {
        tracker.setPlanning(true);
        tracker.reserve(result.selected);
        plan();
        tracker.setPlanning(false);
        return tracker.failure().ok() ? journal->commit(entry.id, tracker.seal(result.selected)) : tracker.failure();
    };
    Outcome committed = Outcome::success();
    const Selection::Scanned* scanned = batch.scanned(edit.fieldOffset, edit.fieldSize, keys.key);
    if (journal != nullptr && scanned != nullptr && !request.change && edit.file == EditFile::UsersBbs &&
        edit.fieldSize <= sizeof scanned->field) {
        // The selection's scan read every selected record a moment ago.
        committed = makePlan([&] { planFromScan(request, scanned, file.recordSize(), tracker); });
    } else if (journal != nullptr && !request.change) {
        committed = makePlan([&] { planByReading(batch, file, pass.buffer(), tracker); });
    } else if (journal != nullptr && request.planOf) {
        // The caller read the records a moment ago (an undo, its file).
        committed = makePlan([&] { planFromCaller(request, file.recordSize(), tracker); });
    } else if (journal != nullptr) {
        // An undo's plan: its change of each record's stored bytes, on a
        // pass that does not write.
        UpdatePass planner(batch, file, change, edit.fieldOffset, edit.fieldSize);
        planner.setStoredChange(ownChange);
        if (!planner.ready()) {
            file.close();
            return abandon(PassStop::Memory, Outcome::failure("not enough memory for the update pass"));
        }
        running = &planner;
        planner.setWriting(false);
        planner.setObserver(&tracker);
        committed = makePlan([&] {
            while (!planner.done()) planner.step();
        });
    }
    if (!committed) {
        file.close();
        return abandon(PassStop::Journal, committed);
    }
    if (request.planned) request.planned();

    running = &pass;
    if (request.change) {
        pass.setStoredChange(ownChange);
    } else {
        pass.setStoredChange(storedChange);
    }
    pass.setWriting(!request.dryRun);
    // Also without a journal: the same spans, and the reasons of the records
    // not written.
    pass.setObserver(&tracker);
    const auto total = static_cast<uint16_t>(selected);
    while (!pass.done()) {
        // Between spans: no record is locked while the caller shows progress.
        if (request.progress) request.progress(static_cast<uint16_t>(pass.nextEntry()), total, pass.notWritten());
        pass.step();
    }
    result.changed = pass.changed();
    result.written = pass.written();
    result.notWritten = pass.notWritten() - std::min(pass.notWritten(), tracker.unneeded());
    result.missing = pass.missing();
    if (!file.close() && result.notWritten == 0 && !request.dryRun) ++result.notWritten;
    // Problems met part way: the pass went on.
    if (!tracker.failure().ok()) result.problem = tracker.failure().withCode(static_cast<int>(PassStop::None));
    if (journal != nullptr) recordPassEnd(*journal, entry.id, result);
    return result;
}

}  // namespace rosterix
