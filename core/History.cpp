// The journal's commands: history lists the passes or one pass's records,
// undo reverts a pass on the pass engine.
//
// Nothing the journal says is taken on trust: the field an entry changes
// comes from the edit table of the pass's edit, a record is put back only
// where it still holds the same user (by fingerprint) and the value the
// pass wrote, and records past the end of the file are left.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "console/Terminal.h"
#include "core/BatchEdit.h"
#include "core/CommandText.h"
#include "core/Commands.h"
#include "core/PassEngine.h"
#include "host/HostServices.h"
#include "host/Journal.h"
#include "support/SafeText.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

using commands::DataBuffer;

// Text of the journal made safe for a terminal.
struct Safe {
    explicit Safe(const char* text) { safeText(text, std::strlen(text), shown, sizeof shown); }
    char shown[512];
};

void when(int64_t seconds, char* out, size_t size) {
    const auto time = static_cast<std::time_t>(seconds);
    const std::tm* local = std::localtime(&time);
    if (local == nullptr || std::strftime(out, size, "%Y-%m-%d %H:%M:%S", local) == 0) {
        std::snprintf(out, size, "%lld", static_cast<long long>(seconds));
    }
}

const char* stateText(JournalPass::State state) {
    switch (state) {
        case JournalPass::State::Running: return "running";
        case JournalPass::State::Done: return "done";
        case JournalPass::State::CutShort: return "cut short";
        case JournalPass::State::Undone: return "undone";
    }
    return "?";
}

bool isUndo(const JournalPass& pass) { return std::strcmp(pass.action, "undo") == 0; }

// The journal of the run, or null having said why there is none to use.
Journal* journalOrSay(CommandOutput& out) {
    if (const char* problem = hostJournalProblem()) {
        out.message(problem);
        return nullptr;
    }
    Journal* journal = hostJournal();
    if (journal == nullptr) out.message("no journal is kept (--no-journal)");
    return journal;
}

void sayOutcome(CommandOutput& out, const Outcome& outcome) { out.message(outcome.why()); }

// What a pass did, in words: "set level 20", "undo of pass 3".
void describePass(const JournalPass& pass, char* out, size_t size) {
    if (isUndo(pass)) {
        std::snprintf(out, size, "undo of pass %lu", static_cast<unsigned long>(pass.undoOf));
    } else {
        // Each as long as the journal's field for it at most.
        std::snprintf(out, size, "%.15s %.15s %.47s", Safe(pass.action).shown, Safe(pass.edit).shown,
                      Safe(pass.value).shown);
    }
}

int listPasses(Journal& journal, CommandOutput& out) {
    std::vector<JournalPass> passes;
    Outcome read = journal.passes([&](const JournalPass& pass) {
        passes.push_back(pass);
        return true;
    });
    if (!read) {
        sayOutcome(out, read);
        return 1;
    }
    // Columns as wide as their widest entry.
    struct Row {
        char id[12];
        char time[32];
        char what[160];
        char selection[520];
        char counts[3][12];
        const char* state;
    };
    std::vector<Row> rows(passes.size());
    size_t widths[4] = {2, 4, 4, 9};
    for (size_t i = 0; i < passes.size(); ++i) {
        Row& row = rows[i];
        const JournalPass& pass = passes[i];
        std::snprintf(row.id, sizeof row.id, "%lu", static_cast<unsigned long>(pass.id));
        when(pass.started, row.time, sizeof row.time);
        describePass(pass, row.what, sizeof row.what);
        std::snprintf(row.selection, sizeof row.selection, "%s", Safe(pass.selection).shown);
        std::snprintf(row.counts[0], sizeof row.counts[0], "%lu", static_cast<unsigned long>(pass.matched));
        std::snprintf(row.counts[1], sizeof row.counts[1], "%lu", static_cast<unsigned long>(pass.changed));
        std::snprintf(row.counts[2], sizeof row.counts[2], "%lu", static_cast<unsigned long>(pass.notWritten));
        row.state = stateText(pass.state);
        const char* texts[4] = {row.id, row.time, row.what, row.selection};
        for (int c = 0; c < 4; ++c) widths[c] = std::max(widths[c], std::strlen(texts[c]));
    }
    DataBuffer data(out);
    auto line = [&](const char* id, const char* time, const char* what, const char* selection, const char* matched,
                    const char* changed, const char* notWritten, const char* state) {
        char text[1400];
        const int n =
            std::snprintf(text, sizeof text, "%*s  %-*s  %-*s  %-*s  %7s  %7s  %11s  %s\n", static_cast<int>(widths[0]),
                          id, static_cast<int>(widths[1]), time, static_cast<int>(widths[2]), what,
                          static_cast<int>(widths[3]), selection, matched, changed, notWritten, state);
        if (n > 0) data.put(text, std::min(static_cast<size_t>(n), sizeof text - 1));
    };
    if (passes.empty()) {
        char text[600];
        std::snprintf(text, sizeof text, "the journal %s holds no pass of this directory", journal.where());
        out.message(Safe(text).shown);
        return 0;
    }
    line("id", "time", "edit", "selection", "matched", "changed", "not written", "state");
    for (const Row& row : rows) {
        line(row.id, row.time, row.what, row.selection, row.counts[0], row.counts[1], row.counts[2], row.state);
    }
    return 0;
}

// The edit a pass of the journal names, or null having said why not.
const EditKind* editOf(const JournalPass& pass, CommandOutput& out) {
    const EditKind* edit = editNamed(pass.edit);
    if (edit == nullptr) {
        char text[600];
        std::snprintf(text, sizeof text, "the journal's pass %lu names no edit of this program ('%s')",
                      static_cast<unsigned long>(pass.id), Safe(pass.edit).shown);
        out.message(text);
    }
    return edit;
}

// The changes of a pass in record order; false (said why) when the journal
// cannot be read or holds what no pass of this edit can have written.
bool changesOf(Journal& journal, const JournalPass& pass, const EditKind& edit, std::vector<JournalChange>& changes,
               CommandOutput& out) {
    bool whole = true;
    Outcome read = journal.stretches(pass.id, [&](int16_t, const uint8_t* bytes, size_t length) {
        whole = unpackChanges(bytes, length, edit.fieldSize, [&](const JournalChange& c) { changes.push_back(c); });
        return whole;
    });
    if (!read) {
        sayOutcome(out, read);
        return false;
    }
    std::sort(changes.begin(), changes.end(),
              [](const JournalChange& a, const JournalChange& b) { return a.record < b.record; });
    for (size_t i = 0; whole && i < changes.size(); ++i) {
        if (changes[i].record < 0 || (i > 0 && changes[i].record == changes[i - 1].record)) whole = false;
    }
    if (!whole) {
        char text[120];
        std::snprintf(text, sizeof text, "the journal's pass %lu is damaged", static_cast<unsigned long>(pass.id));
        out.message(text);
    }
    return whole;
}

// The value of a field's stored bytes as a listing shows it: the bytes go
// into an empty record of the edit's file, whose field the edit table reads.
void storedValueText(const EditKind& edit, RecordFile& file, const uint8_t* bytes, char* out, size_t size) {
    std::vector<uint8_t> record(static_cast<size_t>(file.recordSize()), 0);
    std::memcpy(record.data() + edit.fieldOffset, bytes, edit.fieldSize);
    file.decodeRecord(record.data());
    fieldValueText(edit, edit.field(file), out, size);
}

int listPass(Journal& journal, uint32_t id, CommandOutput& out) {
    JournalPass pass;
    if (Outcome found = journal.pass(id, pass); !found) {
        sayOutcome(out, found);
        return 1;
    }
    const EditKind* edit = editOf(pass, out);
    std::vector<JournalChange> changes;
    if (edit == nullptr || !changesOf(journal, pass, *edit, changes, out)) return 1;

    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& file = edit->file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    // Names are read from the user file, where the record still holds the
    // user the pass changed: the journal keeps none.
    const bool open = file.open(ModeReadOnly, 0);
    std::vector<uint8_t> image(static_cast<size_t>(file.recordSize()));
    DataBuffer data(out);
    {
        char what[160];
        char time[32];
        describePass(pass, what, sizeof what);
        when(pass.started, time, sizeof time);
        char text[800];
        const int n =
            std::snprintf(text, sizeof text, "pass %lu, %s: %s, %s, %s\n", static_cast<unsigned long>(pass.id), time,
                          what, Safe(pass.selection).shown, stateText(pass.state));
        if (n > 0) data.put(text, std::min(static_cast<size_t>(n), sizeof text - 1));
        data.put("record  name                                 old  new\n");
    }
    for (const JournalChange& change : changes) {
        char name[UsersTxNameSize * 3] = "?";
        if (open &&
            file.readAt(change.record * file.recordSize(), image.data(), static_cast<uint16_t>(file.recordSize())) ==
                file.recordSize() &&
            userFingerprint(edit->file, image.data()) == change.fingerprint) {
            // Users.Bbs counts the name's bytes; UsersTx.Bbs ends it with a NUL.
            const auto* bytes = reinterpret_cast<const char*>(image.data());
            if (edit->file == EditFile::UsersBbs) {
                shownName(bytes + UsersBbsNameOffset + 1,
                          std::min<size_t>(image[UsersBbsNameOffset], UsersBbsNameSize - 1), name, sizeof name);
            } else {
                shownName(bytes + UsersTxNameOffset, strnlen(bytes + UsersTxNameOffset, UsersTxNameSize), name,
                          sizeof name);
            }
        }
        char before[40];
        char after[40];
        storedValueText(*edit, file, change.before, before, sizeof before);
        storedValueText(*edit, file, change.after, after, sizeof after);
        char text[400];
        const int n = std::snprintf(text, sizeof text, "%6d  %-35s  %s  %s\n", change.record + 1, name, before, after);
        if (n > 0) data.put(text, std::min(static_cast<size_t>(n), sizeof text - 1));
    }
    if (open) file.close();
    return 0;
}

// The pass an undo reverts: the one named, or the newest one not undone.
// False (said why) when there is none to undo.
bool undoTarget(Journal& journal, uint32_t named, JournalPass& target, CommandOutput& out) {
    char text[200];
    if (named != 0) {
        if (Outcome found = journal.pass(named, target); !found) {
            sayOutcome(out, found);
            return false;
        }
    } else {
        bool found = false;
        Outcome read = journal.passes([&](const JournalPass& pass) {
            if (isUndo(pass) || pass.state == JournalPass::State::Undone) return true;
            target = pass;
            found = true;
            return false;
        });
        if (!read) {
            sayOutcome(out, read);
            return false;
        }
        if (!found) {
            out.message("nothing to undo: the journal holds no pass of this directory that is not undone");
            return false;
        }
    }
    const auto id = static_cast<unsigned long>(target.id);
    if (target.state == JournalPass::State::Running) {
        std::snprintf(text, sizeof text, "pass %lu is still running", id);
    } else if (target.state == JournalPass::State::Undone) {
        std::snprintf(text, sizeof text, "pass %lu is undone already", id);
    } else if (isUndo(target)) {
        std::snprintf(text, sizeof text, "pass %lu is an undo, which cannot be undone", id);
    } else {
        return true;
    }
    out.message(text);
    return false;
}

// What undo found for each entry of the pass.
enum class Found : uint8_t { Restored, ChangedSince, UserMoved, PastEnd };

}  // namespace

int runHistory(const Command& command, CommandOutput& out) {
    Journal* journal = journalOrSay(out);
    if (journal == nullptr) return 1;
    if (!journal->exists()) {
        char text[600];
        std::snprintf(text, sizeof text, "no journal at %s: no pass has been recorded there", journal->where());
        out.message(Safe(text).shown);
        return 0;
    }
    return command.passId != 0 ? listPass(*journal, command.passId, out) : listPasses(*journal, out);
}

int runUndo(const Command& command, CommandOutput& out) {
    Journal* journal = journalOrSay(out);
    if (journal == nullptr) return 1;
    if (!journal->exists()) {
        char text[600];
        std::snprintf(text, sizeof text, "nothing to undo: no journal at %s", journal->where());
        out.message(Safe(text).shown);
        return 1;
    }
    JournalPass target;
    if (!undoTarget(*journal, command.passId, target, out)) return 1;
    const EditKind* edit = editOf(target, out);
    std::vector<JournalChange> changes;
    if (edit == nullptr || !changesOf(*journal, target, *edit, changes, out)) return 1;

    // Records past the end of the file are left; the others are the
    // selection of the undo's pass.
    int32_t records = 0;
    {
        UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
        UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
        RecordFile& file = edit->file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
        if (!file.open(ModeReadOnly, 0)) {
            char text[120];
            std::snprintf(text, sizeof text, "could not open %s", editFileName(edit->file));
            out.message(text);
            return 1;
        }
        records = file.size() / file.recordSize();
        file.close();
    }
    std::vector<Found> found(changes.size(), Found::Restored);
    std::vector<int16_t> numbers;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].record >= records) {
            found[i] = Found::PastEnd;
        } else {
            numbers.push_back(changes[i].record);
        }
    }
    BatchEdit batch;
    if (!batch.selectNumbers(numbers.data(), static_cast<int16_t>(numbers.size()))) {
        out.message("not enough memory for the undo");
        return 1;
    }

    // Puts back the old bytes of a field that still holds what the pass
    // wrote, for the same user; one that holds the old bytes already needs
    // nothing. Called for each record as the engine reads it, under its lock
    // when it writes.
    std::vector<uint8_t> image;
    auto undoChange = [&](RecordFile& file, int16_t record) -> bool {
        const auto at = std::lower_bound(changes.begin(), changes.end(), record,
                                         [](const JournalChange& c, int16_t r) { return c.record < r; });
        if (at == changes.end() || at->record != record) return false;
        Found& outcome = found[static_cast<size_t>(at - changes.begin())];
        image.resize(static_cast<size_t>(file.recordSize()));
        file.encodeRecord(image.data());
        uint8_t* field = image.data() + edit->fieldOffset;
        if (userFingerprint(edit->file, image.data()) != at->fingerprint) {
            outcome = Found::UserMoved;
            return false;
        }
        if (std::memcmp(field, at->after, edit->fieldSize) == 0) {
            std::memcpy(field, at->before, edit->fieldSize);
            file.decodeRecord(image.data());
            outcome = Found::Restored;
            return true;
        }
        outcome = std::memcmp(field, at->before, edit->fieldSize) == 0 ? Found::Restored : Found::ChangedSince;
        return false;
    };
    PassRequest request;
    request.edit = edit;
    request.selection = &batch;
    request.selectionText = target.selection;
    request.undoOf = target.id;
    request.change = undoChange;
    request.dryRun = command.dryRun;
    const PassResult result = numbers.empty() ? PassResult{} : runPass(request);
    if (result.failure != PassResult::Failure::None) {
        out.message(result.problem.why());
        return 1;
    }

    unsigned counts[4] = {};
    for (Found f : found) ++counts[static_cast<int>(f)];
    const unsigned notRestored = result.notWritten < counts[0] ? result.notWritten : counts[0];
    const unsigned restored = counts[0] - notRestored;
    const unsigned left = counts[1] + counts[2] + counts[3];
    bool recorded = true;
    if (!command.dryRun && result.notWritten == 0 && result.problem.ok()) {
        // Marked undone only when every record is as the undo wants it, so
        // that an undo cut short can be run again; the records the file no
        // longer holds can never be, and do not keep it from being marked.
        if (Outcome marked = journal->markUndone(target.id, restored, left); !marked) {
            sayOutcome(out, marked);
            recorded = false;
        }
    }

    char line[120];
    const int n = command.dryRun ? std::snprintf(line, sizeof line, "would restore %u, leave %u\n", restored, left)
                                 : std::snprintf(line, sizeof line, "restored %u, left %u\n", restored, left);
    if (n > 0) out.data(line, static_cast<size_t>(n));
    const char* fileName = editFileName(edit->file);
    const unsigned long id = target.id;
    if (counts[1] > 0) {
        std::snprintf(line, sizeof line, "%u records left: changed since pass %lu", counts[1], id);
        out.message(line);
    }
    if (counts[2] > 0) {
        std::snprintf(line, sizeof line, "%u records left: their users moved or were removed", counts[2]);
        out.message(line);
    }
    if (counts[3] > 0) {
        std::snprintf(line, sizeof line, "%u records left: past the end of %s", counts[3], fileName);
        out.message(line);
    }
    if (result.notWritten > 0) {
        std::snprintf(line, sizeof line, "%u records of %s could not be restored", result.notWritten, fileName);
        out.message(line);
        commands::reportPassProblems(result, *edit, out);
    }
    const bool clean = result.notWritten == 0 && result.problem.ok() && counts[2] == 0 && counts[3] == 0;
    return clean && recorded ? 0 : 1;
}

}  // namespace rosterix
