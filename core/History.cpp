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
#include <string>
#include <vector>

#include "console/Terminal.h"
#include "core/BatchEdit.h"
#include "core/CommandText.h"
#include "core/Commands.h"
#include "core/PassEngine.h"
#include "core/RowWriter.h"
#include "host/HostServices.h"
#include "host/Journal.h"
#include "support/SafeText.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

// Text of the journal made safe for a terminal.
struct Safe {
    explicit Safe(const char* text) : Safe(std::string(text)) {}
    explicit Safe(const std::string& text) : buffer(text.size() + 1, '\0') {
        buffer.resize(safeText(text.data(), text.size(), buffer.data(), buffer.size()));
        shown = buffer.c_str();
    }
    std::string buffer;
    const char* shown;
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
        case JournalPass::State::PartlyUndone: return "partly undone";
        case JournalPass::State::Undone: return "undone";
    }
    return "?";
}

bool isUndo(const JournalPass& pass) { return std::strcmp(pass.action, "undo") == 0; }

// The journal of the run, or null having said why there is none to use.
Journal* journalOrSay(CommandOutput& out) {
    if (const Outcome* problem = hostJournalProblem()) {
        out.message(problem->why());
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

int listPasses(Journal& journal, bool all, ListFormat format, CommandOutput& out) {
    std::vector<JournalPass> passes;
    Outcome read = journal.passes(all, [&](const JournalPass& pass) {
        passes.push_back(pass);
        return true;
    });
    if (!read) {
        sayOutcome(out, read);
        return 1;
    }
    if (passes.empty()) {
        out.message(
            Safe(std::string("the journal ") + journal.where() + " holds no pass" + (all ? "" : " of this directory"))
                .shown);
        return 0;
    }
    // A pass cut short shows what it planned; how much of it was written is
    // not known, and shows as nothing.
    const commands::Column columns[] = {
        {"id", true},      {"time"},
        {"edit"},          {"selection"},
        {"matched", true}, {"to change", true},
        {"changed", true}, {"not written", true},
        {"state"},         {"directory"},
    };
    const size_t count = all ? std::size(columns) : std::size(columns) - 1;
    auto rows = [&](commands::Rows& table) {
        for (const JournalPass& pass : passes) {
            char time[32];
            char what[160];
            when(pass.started, time, sizeof time);
            describePass(pass, what, sizeof what);
            const bool known = pass.state != JournalPass::State::CutShort && pass.state != JournalPass::State::Running;
            const Safe selection(pass.selection);
            const Safe directory(pass.directory);
            table.add({commands::Cell(pass.id), commands::Cell(time), commands::Cell(what),
                       commands::Cell(selection.shown), commands::Cell(pass.matched), commands::Cell(pass.planned),
                       known ? commands::Cell(pass.changed) : commands::Cell(),
                       known ? commands::Cell(pass.notWritten) : commands::Cell(),
                       commands::Cell(stateText(pass.state)), commands::Cell(directory.shown)});
        }
        return true;
    };
    return commands::writeRows(columns, count, format, commands::TextLayout{}, rows, out) ? 0 : 1;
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

// The changes of a pass in record order, as the journal holds them; false
// (said why) when the journal cannot be read or holds what no pass of this
// edit can have written.
bool changesOf(Journal& journal, const JournalPass& pass, const EditKind& edit, std::vector<JournalChange>& changes,
               StretchProof& proof, CommandOutput& out) {
    bool whole = true;
    Outcome read = journal.stretches(pass.id, [&](int16_t first, const uint8_t* bytes, size_t length) {
        whole = unpackStretch(pass, edit, first, bytes, length, proof,
                              [&](const JournalChange& c) { changes.push_back(c); });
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
        std::snprintf(text, sizeof text, "pass %lu's journal is damaged: its entries are not whole",
                      static_cast<unsigned long>(pass.id));
        out.message(text);
    }
    return whole;
}

// A field's stored bytes as one number, little-endian.
uint32_t storedValue(const uint8_t* bytes, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

// Why the changes of a pass are not what this pass can have written, or
// null when they are: every checksum, the number of changes and the sum of
// the checksums against the pass's seal, and each change against the pass's
// action.
const char* damageIn(const JournalPass& pass, const EditKind& edit, const std::vector<JournalChange>& changes,
                     const StretchProof& proof) {
    if (!pass.sealed) return nullptr;
    const uint32_t first = changes.empty() ? 0 : storedValue(changes[0].after, edit.fieldSize);
    const bool flags = edit.value == EditValueKind::Flags;
    const bool enable = std::strcmp(pass.action, "enable") == 0;
    const bool disable = std::strcmp(pass.action, "disable") == 0;
    const bool set = std::strcmp(pass.action, "set") == 0;
    if (flags ? !(enable || disable) : !set) return "its action does not go with its edit";
    if (!proof.checksHold) {
        return layoutOf(pass) != JournalLayout::Entries ? "a stretch does not match its checksum"
                                                        : "an entry does not match its checksum";
    }
    for (const JournalChange& c : changes) {
        const uint32_t before = storedValue(c.before, edit.fieldSize);
        const uint32_t after = storedValue(c.after, edit.fieldSize);
        if (before == after) return "an entry changes nothing";
        if (flags && (enable ? (before & ~after) != 0 : (after & ~before) != 0)) {
            return "an entry does not go with the pass's action";
        }
        if (!flags && after != first) return "its entries set different values";
        // The values this program writes: a log level is one of four, a
        // security level is never 0.
        if (edit.value == EditValueKind::LogLevel && after > 3) return "an entry sets a log level no edit sets";
        if (edit.value == EditValueKind::SecurityLevel && after == 0) return "an entry sets a level no edit sets";
    }
    if (changes.size() != pass.entries) return "it holds another number of entries than it recorded";
    if (proof.sum != pass.sum) return "its entries do not add up to its seal";
    return nullptr;
}

// The value of a field's stored bytes as a listing shows it: the bytes go
// into an empty record of the edit's file, whose field the edit table reads.
void storedValueText(const EditKind& edit, RecordFile& file, const uint8_t* bytes, char* out, size_t size) {
    std::vector<uint8_t> record(static_cast<size_t>(file.recordSize()), 0);
    std::memcpy(record.data() + edit.fieldOffset, bytes, edit.fieldSize);
    file.decodeRecord(record.data());
    fieldValueText(edit, edit.field(file), out, size);
}

int listPass(Journal& journal, uint32_t id, ListFormat format, CommandOutput& out) {
    JournalPass pass;
    if (Outcome found = journal.pass(id, pass); !found) {
        sayOutcome(out, found);
        return 1;
    }
    const EditKind* edit = editOf(pass, out);
    std::vector<JournalChange> changes;
    StretchProof proof;
    if (edit == nullptr || !changesOf(journal, pass, *edit, changes, proof, out)) return 1;

    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& file = edit->file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    // Names are read from the user file, where the record still holds the
    // user the pass changed: the journal keeps none.
    const bool open = file.open(ModeReadOnly, 0);
    std::vector<uint8_t> image(static_cast<size_t>(file.recordSize()));
    if (format == ListFormat::Text) {
        char what[160];
        char time[32];
        describePass(pass, what, sizeof what);
        when(pass.started, time, sizeof time);
        const std::string line = "pass " + std::to_string(pass.id) + ", " + time + ": " + what + ", " +
                                 Safe(pass.selection).shown + ", " + stateText(pass.state) + "\n";
        out.data(line.data(), line.size());
    }
    const commands::Column columns[] = {{"record", true}, {"name"}, {"old"}, {"new"}};
    auto rows = [&](commands::Rows& table) {
        for (const JournalChange& change : changes) {
            char name[UsersTxNameSize * 3] = "?";
            if (open &&
                file.readAt(change.record * file.recordSize(), image.data(),
                            static_cast<uint16_t>(file.recordSize())) == file.recordSize() &&
                userFingerprint(edit->file, image.data(), layoutOf(pass)) == change.fingerprint) {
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
            table.add({commands::Cell(change.record + 1), commands::Cell(name), commands::Cell(before),
                       commands::Cell(after)});
        }
        return true;
    };
    const bool written = commands::writeRows(columns, std::size(columns), format, commands::TextLayout{}, rows, out);
    if (open) file.close();
    return written ? 0 : 1;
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
        Outcome read = journal.passes(false, [&](const JournalPass& pass) {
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
    } else if (!target.sealed) {
        std::snprintf(text, sizeof text,
                      "pass %lu was kept by an earlier version of rosterix, which sealed nothing: "
                      "it cannot be undone",
                      id);
    } else {
        return true;
    }
    out.message(text);
    return false;
}

// What undo found for each entry of the pass.
enum class Found : uint8_t {
    Restored,      // written back now
    Back,          // held its old value already
    PastEnd,       // the file holds no such record now
    UserMoved,     // the record holds another user now
    Twin,          // another record holds a user of the same fingerprint
    ChangedSince,  // the field is neither as the pass left it nor as before
    NoValue,       // the old value is none the field holds (a log level above 3)
    NotWritten,    // the undo could not write it (locked, unreadable, a failed write)
};

// The fingerprints of the users of every whole record of the file, or false
// when the file cannot be read.
bool fingerprintsOf(const EditKind& edit, JournalLayout layout, std::vector<uint32_t>& out) {
    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& file = edit.file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    if (!file.open(ModeReadOnly, 0)) return false;
    const int32_t size = file.recordSize();
    const int32_t records = file.size() / size;
    const int32_t perRead = 0xFE00 / size;
    std::vector<uint8_t> bytes(static_cast<size_t>(perRead * size));
    bool whole = true;
    for (int32_t r = 0; r < records && whole; r += perRead) {
        const int32_t n = std::min(perRead, records - r);
        const int32_t got = file.readAt(r * size, bytes.data(), static_cast<uint16_t>(n * size));
        whole = got == n * size;
        for (int32_t k = 0; whole && k < n; ++k)
            out.push_back(userFingerprint(edit.file, bytes.data() + k * size, layout));
    }
    file.close();
    return whole;
}

// Why a record was left, for the message that names it.
const char* leftBecause(Found found) {
    switch (found) {
        case Found::PastEnd: return "the file ends before it";
        case Found::UserMoved: return "it holds another user now";
        case Found::Twin: return "its user cannot be told from another of the same name";
        case Found::ChangedSince: return "it has changed since";
        case Found::NoValue: return "its old value is no log level, which undo does not write back";
        case Found::NotWritten: return "it could not be written";
        case Found::Restored:
        case Found::Back: break;
    }
    return "";
}

}  // namespace

int runHistory(const Command& command, CommandOutput& out) {
    Journal* journal = journalOrSay(out);
    if (journal == nullptr) return 1;
    if (!journal->exists()) {
        out.message(Safe(std::string("no journal at ") + journal->where() + ": no pass has been recorded there").shown);
        return 0;
    }
    return command.passId != 0 ? listPass(*journal, command.passId, command.format, out)
                               : listPasses(*journal, command.all, command.format, out);
}

int runUndo(const Command& command, CommandOutput& out) {
    Journal* journal = journalOrSay(out);
    if (journal == nullptr) return 1;
    if (!journal->exists()) {
        out.message(Safe(std::string("nothing to undo: no journal at ") + journal->where()).shown);
        return 1;
    }
    JournalPass target;
    if (!undoTarget(*journal, command.passId, target, out)) return 1;
    const EditKind* edit = editOf(target, out);
    std::vector<JournalChange> changes;
    StretchProof proof;
    if (edit == nullptr || !changesOf(*journal, target, *edit, changes, proof, out)) return 1;
    const unsigned long id = target.id;
    if (const char* damage = damageIn(target, *edit, changes, proof)) {
        char text[200];
        std::snprintf(text, sizeof text, "pass %lu's journal is damaged: %s; nothing was written", id, damage);
        out.message(text);
        return 1;
    }

    // Who is where now: a record is put back only where it holds the user
    // the pass changed, and no other record holds a user of the same
    // fingerprint (unless each of those is an entry of the pass with the
    // same change, when it does not matter who is who).
    std::vector<uint32_t> users;
    if (!fingerprintsOf(*edit, layoutOf(target), users)) {
        char text[120];
        std::snprintf(text, sizeof text, "could not read %s", editFileName(edit->file));
        out.message(text);
        return 1;
    }
    std::vector<std::pair<uint32_t, int32_t>> byUser;  // fingerprint, record
    byUser.reserve(users.size());
    for (size_t r = 0; r < users.size(); ++r) byUser.emplace_back(users[r], static_cast<int32_t>(r));
    std::sort(byUser.begin(), byUser.end());
    auto changeAt = [&](int32_t record) -> const JournalChange* {
        const auto at = std::lower_bound(changes.begin(), changes.end(), record,
                                         [](const JournalChange& c, int32_t r) { return c.record < r; });
        return at != changes.end() && at->record == record ? &*at : nullptr;
    };
    const size_t fieldSize = edit->fieldSize;
    std::vector<Found> found(changes.size(), Found::Restored);
    std::vector<NotWrittenReason> whyNot(changes.size(), NotWrittenReason::WriteFailed);
    std::vector<int16_t> numbers;
    for (size_t i = 0; i < changes.size(); ++i) {
        const JournalChange& c = changes[i];
        if (static_cast<size_t>(c.record) >= users.size()) {
            found[i] = Found::PastEnd;
            continue;
        }
        if (users[static_cast<size_t>(c.record)] != c.fingerprint) {
            found[i] = Found::UserMoved;
            continue;
        }
        // The log levels are four: a field the host left holding another
        // value is not given it back.
        if (edit->value == EditValueKind::LogLevel && storedValue(c.before, fieldSize) >= LogLevelCount) {
            found[i] = Found::NoValue;
            continue;
        }
        const auto same = std::equal_range(byUser.begin(), byUser.end(), std::make_pair(c.fingerprint, INT32_MIN),
                                           [](const auto& a, const auto& b) { return a.first < b.first; });
        bool alike = true;
        for (auto it = same.first; alike && it != same.second; ++it) {
            const JournalChange* other = changeAt(it->second);
            alike = other != nullptr && std::memcmp(other->before, c.before, fieldSize) == 0 &&
                    std::memcmp(other->after, c.after, fieldSize) == 0;
        }
        if (!alike) {
            found[i] = Found::Twin;
            continue;
        }
        numbers.push_back(c.record);
    }
    Selection batch;
    if (!batch.selectNumbers(numbers.data(), static_cast<int16_t>(numbers.size()))) {
        out.message("not enough memory for the undo");
        return 1;
    }

    // Puts back, under the record's lock, what the pass changed where it is
    // still as the pass left it: the flags it changed, one by one, or the
    // whole level. Called for each record as the engine reads it (the
    // pass's own reading comes last and decides).
    std::vector<uint8_t> image;
    auto indexOf = [&](int16_t record) { return static_cast<size_t>(changeAt(record) - changes.data()); };
    auto undoChange = [&](RecordFile& file, int16_t record) -> bool {
        const JournalChange* c = changeAt(record);
        if (c == nullptr) return false;
        Found& outcome = found[indexOf(record)];
        image.resize(static_cast<size_t>(file.recordSize()));
        file.encodeRecord(image.data());
        uint8_t* field = image.data() + edit->fieldOffset;
        if (userFingerprint(edit->file, image.data(), layoutOf(target)) != c->fingerprint) {
            outcome = Found::UserMoved;
            return false;
        }
        const uint32_t now = storedValue(field, fieldSize);
        const uint32_t before = storedValue(c->before, fieldSize);
        const uint32_t after = storedValue(c->after, fieldSize);
        const uint32_t mask = edit->value == EditValueKind::Flags ? before ^ after : 0xFFFFFFFFu;
        if ((now & mask) == (before & mask)) {
            outcome = Found::Back;
            return false;
        }
        if ((now & mask) != (after & mask)) {
            outcome = Found::ChangedSince;
            return false;
        }
        const uint32_t restored = (now & ~mask) | (before & mask);
        for (size_t k = 0; k < fieldSize; ++k) field[k] = static_cast<uint8_t>(restored >> (8 * k));
        file.decodeRecord(image.data());
        outcome = Found::Restored;
        return true;
    };
    auto notWritten = [&](int16_t record, NotWrittenReason reason) {
        if (changeAt(record) == nullptr) return;
        found[indexOf(record)] = Found::NotWritten;
        whyNot[indexOf(record)] = reason;
    };
    // What the pass itself finds decides; a record it never gets to is not
    // written.
    auto planned = [&]() {
        for (int16_t record : numbers) found[indexOf(record)] = Found::NotWritten;
    };
    PassRequest request;
    request.edit = edit;
    request.selection = &batch;
    request.selectionText = target.selection;
    request.undoOf = target.id;
    request.change = undoChange;
    request.planned = planned;
    request.notWritten = notWritten;
    request.dryRun = command.dryRun;
    const PassResult result = numbers.empty() ? PassResult{} : runPass(request);
    if (result.stopped()) {
        out.message(result.problem.why());
        return 1;
    }

    unsigned restored = 0;
    unsigned back = 0;
    for (Found f : found) {
        restored += f == Found::Restored ? 1 : 0;
        back += f == Found::Back ? 1 : 0;
    }
    const auto left = static_cast<unsigned>(changes.size()) - restored - back;
    const bool complete = left == 0 && result.problem.ok();
    bool recorded = true;
    if (!command.dryRun) {
        if (Outcome marked = journal->markUndone(target.id, restored, left, complete); !marked) {
            sayOutcome(out, marked);
            recorded = false;
        }
    }

    char line[200];
    const int n = command.dryRun ? std::snprintf(line, sizeof line, "would restore %u, leave %u\n", restored, left)
                                 : std::snprintf(line, sizeof line, "restored %u, left %u\n", restored, left);
    if (n > 0) out.data(line, static_cast<size_t>(n));
    if (!result.problem.ok()) out.message(result.problem.why());
    // The records left, by number and name as the file holds them now, and why.
    unsigned named = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (found[i] == Found::Restored || found[i] == Found::Back) continue;
        if (++named > static_cast<unsigned>(PassResult::UnwrittenShown)) continue;
        if (found[i] == Found::NotWritten) {
            char text[300];
            describeUnwritten(*edit, PassResult::Unwritten{changes[i].record, whyNot[i]}, text, sizeof text);
            out.message((std::string("left ") + text).c_str());
            continue;
        } else if (found[i] == Found::PastEnd || found[i] == Found::UserMoved) {
            std::snprintf(line, sizeof line, "left record %d: %s", changes[i].record + 1, leftBecause(found[i]));
        } else {
            char text[300];
            describeUnwritten(*edit, PassResult::Unwritten{changes[i].record, NotWrittenReason::Unreadable}, text,
                              sizeof text);
            // "record 5 (Jo Bloggs) could not be read": the record and its name.
            if (char* tail = std::strstr(text, ") could not be read")) tail[1] = '\0';
            out.message((std::string("left ") + text + ": " + leftBecause(found[i])).c_str());
            continue;
        }
        out.message(line);
    }
    if (named > static_cast<unsigned>(PassResult::UnwrittenShown)) {
        const unsigned more = named - static_cast<unsigned>(PassResult::UnwrittenShown);
        std::snprintf(line, sizeof line, "and %u more record%s left", more, more == 1 ? "" : "s");
        out.message(line);
    }
    if (left > 0 && !command.dryRun) {
        std::snprintf(line, sizeof line,
                      "pass %lu is partly undone: undo %lu again once the records left can be "
                      "put back",
                      id, id);
        out.message(line);
    }
    return complete && recorded ? 0 : 1;
}

}  // namespace rosterix
