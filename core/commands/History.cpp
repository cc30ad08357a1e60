// The journal's commands: history lists the passes or one pass's records,
// undo reverts a pass on the pass engine.
//
// Nothing the journal says is taken on trust: the field an entry changes
// comes from the edit table of the pass's edit, a record is put back only
// where it still holds the same user (by fingerprint) and the value the
// pass wrote, and records past the end of the file are left.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "console/Terminal.h"
#include "core/commands/CommandText.h"
#include "core/commands/Commands.h"
#include "core/commands/RowWriter.h"
#include "core/engine/PassEngine.h"
#include "core/engine/PassText.h"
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

// When a pass began, in local time: for the eye in text, and in ISO 8601
// with the offset from UTC (2027-01-04T18:23:14+01:00) for programs.
void when(int64_t seconds, ListFormat format, char* out, size_t size) {
    const auto time = static_cast<std::time_t>(seconds);
    const std::tm* local = std::localtime(&time);
    const bool iso = format != ListFormat::Text;
    if (local == nullptr || std::strftime(out, size, iso ? "%Y-%m-%dT%H:%M:%S%z" : "%Y-%m-%d %H:%M:%S", local) == 0) {
        std::snprintf(out, size, "%lld", static_cast<long long>(seconds));
        return;
    }
    // %z gives +hhmm: ISO 8601 writes +hh:mm.
    const size_t length = std::strlen(out);
    if (iso && length >= 5 && length + 2 <= size && (out[length - 5] == '+' || out[length - 5] == '-')) {
        std::memmove(out + length - 1, out + length - 2, 3);
        out[length - 2] = ':';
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
    Outcome read = !journal.exists() ? Outcome::success() : journal.passes(all, [&](const JournalPass& pass) {
        passes.push_back(pass);
        return true;
    });
    if (!read) {
        sayOutcome(out, read);
        return 1;
    }
    if (passes.empty() && journal.exists()) {
        out.message(
            Safe(std::string("the journal ") + journal.where() + " holds no pass" + (all ? "" : " of this directory"))
                .shown);
    }
    // This directory's passes all say how the journal knows it.
    if (!all && !passes.empty() && passes.front().knownByPathOnly) {
        out.message(Safe("this directory is known by path only: its file system keeps neither an extended attribute "
                         "nor a birth time, so a directory made anew at " +
                         passes.front().directory + " would take its history over")
                        .shown);
    }
    // A pass cut short shows what it planned; how much of it was written is
    // not known, and shows as nothing.
    const commands::Column columns[] = {
        {"id", true},      {"time"},
        {"edit"},          {"selection"},
        {"matched", true}, {"to-change", true},
        {"changed", true}, {"not-written", true},
        {"state"},         {"directory"},
    };
    const size_t count = all ? std::size(columns) : std::size(columns) - 1;
    auto rows = [&](commands::Rows& table) {
        for (const JournalPass& pass : passes) {
            char time[40];
            char what[160];
            when(pass.started, format, time, sizeof time);
            describePass(pass, what, sizeof what);
            const bool known = pass.counted;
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

// The keys a pass of the keyed layouts is checked and its users are known
// by: the journal's, with the pass's directory's token. False (said why)
// when the journal cannot tell them.
bool keysOf(Journal& journal, const JournalPass& pass, PassKeys& keys, CommandOutput& out) {
    JournalIdentity identity;
    if (Outcome known = journal.identity(identity); !known) {
        sayOutcome(out, known);
        return false;
    }
    keys = passKeys(identity, pass.directoryToken);
    return true;
}

// The changes of a pass in record order, as the journal holds them; false
// (said why) when the journal cannot be read or holds what no pass of this
// edit can have written.
bool changesOf(Journal& journal, const JournalPass& pass, const EditKind& edit, const PassKeys& keys,
               std::vector<JournalChange>& changes, StretchProof& proof, CommandOutput& out) {
    bool whole = true;
    Outcome read = journal.stretches(pass.id, [&](int16_t first, const uint8_t* bytes, size_t length) {
        whole = unpackStretch(
            pass, edit, first, bytes, length, proof, [&](const JournalChange& c) { changes.push_back(c); }, &keys);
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
// the checksums against the pass's seal, the seal's keyed proof (which binds
// the pass to this journal, its directory, its id, edit, action, value and
// counts), and each change against the pass's action.
const char* damageIn(const JournalPass& pass, const EditKind& edit, const std::vector<JournalChange>& changes,
                     const StretchProof& proof, const PassKeys& keys) {
    if (!pass.sealed) return nullptr;
    if (isKeyed(layoutOf(pass))) {
        JournalSeal seal;
        seal.matched = pass.matched;
        seal.entries = pass.entries;
        seal.sum = pass.sum;
        if (sealProof(keys, pass, seal) != pass.proof) {
            return "its seal does not hold: it was not made for this journal and directory as it stands";
        }
        if (pass.planned != pass.entries) return "it holds another number of entries than it planned";
    }
    const uint32_t first = changes.empty() ? 0 : storedValue(changes[0].after, edit.fieldSize);
    const bool flags = edit.value == EditValueKind::Flags;
    const bool enable = std::strcmp(pass.action, "enable") == 0;
    const bool disable = std::strcmp(pass.action, "disable") == 0;
    const bool set = std::strcmp(pass.action, "set") == 0;
    if (!(flags ? enable || disable || set : set)) return "its action does not go with its edit";
    if (!proof.checksHold) {
        return keepsEachChange(layoutOf(pass)) ? "an entry does not match its checksum"
                                               : "a stretch does not match its checksum";
    }
    for (const JournalChange& c : changes) {
        const uint32_t before = storedValue(c.before, edit.fieldSize);
        const uint32_t after = storedValue(c.after, edit.fieldSize);
        if (before == after) return "an entry changes nothing";
        if (flags && !set && (enable ? (before & ~after) != 0 : (after & ~before) != 0)) {
            return "an entry does not go with the pass's action";
        }
        if ((!flags || set) && after != first) return "its entries set different values";
        // The values this program writes: a log level is one of four, a
        // security level is never 0. (An old value is the user's own,
        // whatever the host left there.)
        if (edit.value == EditValueKind::LogLevel && after > 3) return "an entry sets a log level no edit sets";
        if (edit.value == EditValueKind::SecurityLevel && after == 0) return "an entry sets a level no edit sets";
    }
    if (changes.size() != pass.entries) return "it holds another number of entries than it recorded";
    if (proof.sum != pass.sum) return "its entries do not add up to its seal";
    return nullptr;
}

// The value of a field's stored bytes as a listing shows it: the bytes go
// into an empty record of the edit's file, whose field the edit table reads.
uint32_t storedFieldValue(const EditKind& edit, RecordFile& file, const uint8_t* bytes) {
    std::vector<uint8_t> record(static_cast<size_t>(file.recordSize()), 0);
    std::memcpy(record.data() + edit.fieldOffset, bytes, edit.fieldSize);
    file.decodeRecord(record.data());
    return edit.field(file);
}

// What the file holds now of every whole record, as undo tells users by:
// the user's fingerprint (the pass's layout's), the hash of the whole
// record but the field (keyed layouts), and the field.
struct FileNow {
    struct Record {
        uint64_t fingerprint;
        uint32_t whole;
        uint32_t field;
    };
    std::vector<Record> records;
    std::vector<std::pair<uint64_t, int32_t>> byUser;  // fingerprint, record; sorted
};

// Reads the file whole into `now`; false when it cannot be read.
bool readFileNow(const EditKind& edit, JournalLayout layout, const PassKeys& keys, FileNow& now) {
    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& file = edit.file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    if (!file.open(ModeReadOnly, 0)) return false;
    const int32_t size = file.recordSize();
    const int32_t records = file.size() / size;
    const int32_t perRead = 0xFE00 / size;
    std::vector<uint8_t> bytes(static_cast<size_t>(perRead * size));
    bool whole = true;
    const bool keyed = isKeyed(layout);
    for (int32_t r = 0; r < records && whole; r += perRead) {
        const int32_t n = std::min(perRead, records - r);
        const int32_t got = file.readAt(r * size, bytes.data(), static_cast<uint16_t>(n * size));
        whole = got == n * size;
        for (int32_t k = 0; whole && k < n; ++k) {
            const uint8_t* record = bytes.data() + k * size;
            now.records.push_back(FileNow::Record{userFingerprint(edit.file, record, layout, &keys.key),
                                                  keyed ? wholeRecordHash(edit, record) : 0,
                                                  storedValue(record + edit.fieldOffset, edit.fieldSize)});
        }
    }
    file.close();
    now.byUser.reserve(now.records.size());
    for (size_t r = 0; r < now.records.size(); ++r) {
        now.byUser.emplace_back(now.records[r].fingerprint, static_cast<int32_t>(r));
    }
    std::sort(now.byUser.begin(), now.byUser.end());
    return whole;
}

// What undo found for each entry of the pass.
enum class Found : uint8_t {
    Restored,      // written back now (a dry run: would be)
    Back,          // held its old value already
    PastEnd,       // the file ends before the record, and its user is nowhere in it
    UserGone,      // the record holds another user now, and its user is nowhere in the file
    UserMoved,     // the user moved while undo ran (found under the lock)
    Twin,          // several records hold users of the same fingerprint, none of them provably the entry's
    ChangedSince,  // the field is neither as the pass left it nor as before
    NotWritten,    // the undo could not write it (locked, unreadable, a failed write)
};

// The record that holds an entry's user now, as far as the file proves it,
// or -1 with why not in `found`. `byWhole` tells that the record is known by
// its whole bytes, which then must still hold under the lock.
struct Whereabouts {
    int32_t record = -1;
    bool byWhole = false;
    Found found = Found::Restored;
};

// Where each entry's user is now, or why that cannot be told:
// - the entry's record when it holds the user with the field as before
//   (already back, whoever else bears the name);
// - the one record of the file whose user has the entry's fingerprint,
//   wherever it stands now;
// - of several: the entry's record where its bytes are still all as the
//   pass left them, else the one record that holds those bytes; else, where
//   every one of them is the record of an entry of the pass with the same
//   change, the entry's own (then it does not matter who is who);
// - two entries never take one record: neither gets it.
std::vector<Whereabouts> locateUsers(const EditKind& edit, const JournalPass& pass,
                                     const std::vector<JournalChange>& changes, const FileNow& now) {
    const size_t fieldSize = edit.fieldSize;
    const bool keyed = isKeyed(layoutOf(pass));
    const bool flags = edit.value == EditValueKind::Flags;
    auto changeAt = [&](int32_t record) -> const JournalChange* {
        const auto at = std::lower_bound(changes.begin(), changes.end(), record,
                                         [](const JournalChange& c, int32_t r) { return c.record < r; });
        return at != changes.end() && at->record == record ? &*at : nullptr;
    };
    std::vector<Whereabouts> where(changes.size());
    std::vector<std::pair<int32_t, size_t>> taken;  // record, entry
    for (size_t i = 0; i < changes.size(); ++i) {
        const JournalChange& c = changes[i];
        const uint32_t before = storedValue(c.before, fieldSize);
        const uint32_t mask = flags ? before ^ storedValue(c.after, fieldSize) : 0xFFFFFFFFu;
        Whereabouts& w = where[i];
        const bool inFile = static_cast<size_t>(c.record) < now.records.size();
        const FileNow::Record* own = inFile ? &now.records[static_cast<size_t>(c.record)] : nullptr;
        if (own != nullptr && own->fingerprint == c.fingerprint && (own->field & mask) == (before & mask)) {
            w.found = Found::Back;
            continue;
        }
        const auto same =
            std::equal_range(now.byUser.begin(), now.byUser.end(), std::make_pair(c.fingerprint, INT32_MIN),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        const auto count = static_cast<size_t>(same.second - same.first);
        if (count == 0) {
            w.found = inFile ? Found::UserGone : Found::PastEnd;
            continue;
        }
        if (count == 1) {
            w.record = same.first->second;
        } else {
            const bool ownHolds = own != nullptr && own->fingerprint == c.fingerprint;
            if (keyed && ownHolds && own->whole == c.whole) {
                w.record = c.record;
                w.byWhole = true;
            } else if (keyed) {
                int32_t match = -1;
                size_t matches = 0;
                for (auto it = same.first; it != same.second; ++it) {
                    if (now.records[static_cast<size_t>(it->second)].whole == c.whole) {
                        match = it->second;
                        ++matches;
                    }
                }
                if (matches == 1) {
                    w.record = match;
                    w.byWhole = true;
                }
            }
            if (w.record < 0 && ownHolds) {
                bool alike = true;
                for (auto it = same.first; alike && it != same.second; ++it) {
                    const JournalChange* other = changeAt(it->second);
                    alike = other != nullptr && std::memcmp(other->before, c.before, fieldSize) == 0 &&
                            std::memcmp(other->after, c.after, fieldSize) == 0;
                }
                if (alike) w.record = c.record;
            }
            if (w.record < 0) {
                w.found = Found::Twin;
                continue;
            }
        }
        taken.emplace_back(w.record, i);
    }
    // Entries that take one record: the one whose whole record it still
    // is keeps it, else the one it is the record of; the others (and all of
    // them, where neither tells) find their user nowhere else.
    std::sort(taken.begin(), taken.end());
    for (size_t k = 0; k < taken.size();) {
        size_t end = k + 1;
        while (end < taken.size() && taken[end].first == taken[k].first) ++end;
        if (end - k > 1) {
            const int32_t record = taken[k].first;
            const FileNow::Record& held = now.records[static_cast<size_t>(record)];
            size_t keeper = SIZE_MAX;
            size_t byWhole = 0;
            size_t byPlace = 0;
            for (size_t j = k; j < end; ++j) {
                const JournalChange& c = changes[taken[j].second];
                if (keyed && c.whole == held.whole) {
                    keeper = ++byWhole == 1 ? j : SIZE_MAX;
                }
            }
            if (byWhole == 0) {
                for (size_t j = k; j < end; ++j) {
                    if (changes[taken[j].second].record == record) keeper = ++byPlace == 1 ? j : SIZE_MAX;
                }
            }
            for (size_t j = k; j < end; ++j) {
                if (j == keeper) continue;
                const JournalChange& c = changes[taken[j].second];
                const bool inFile = static_cast<size_t>(c.record) < now.records.size();
                where[taken[j].second] = Whereabouts{-1, false, inFile ? Found::UserGone : Found::PastEnd};
            }
        }
        k = end;
    }
    return where;
}

// The name of the user record `record` holds now, made safe (UTF-8), or "?".
std::string nameAt(const EditKind& edit, RecordFile& file, int32_t record) {
    char name[UsersTxNameSize * 3] = "?";
    std::vector<uint8_t> image(static_cast<size_t>(file.recordSize()));
    if (record >= 0 && file.readAt(record * file.recordSize(), image.data(),
                                   static_cast<uint16_t>(file.recordSize())) == file.recordSize()) {
        // Users.Bbs counts the name's bytes; UsersTx.Bbs ends it with a NUL.
        const auto* bytes = reinterpret_cast<const char*>(image.data());
        if (edit.file == EditFile::UsersBbs) {
            shownName(bytes + UsersBbsNameOffset + 1, std::min<size_t>(image[UsersBbsNameOffset], UsersBbsNameSize - 1),
                      name, sizeof name);
        } else {
            shownName(bytes + UsersTxNameOffset, strnlen(bytes + UsersTxNameOffset, UsersTxNameSize), name,
                      sizeof name);
        }
    }
    return name;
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
    PassKeys keys;
    if (edit == nullptr || !keysOf(journal, pass, keys, out) ||
        !changesOf(journal, pass, *edit, keys, changes, proof, out)) {
        return 1;
    }

    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& file = edit->file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    // Names are read from the user file, where the user the pass changed is
    // now (found as undo finds it): the journal keeps none.
    FileNow now;
    const bool read = readFileNow(*edit, layoutOf(pass), keys, now);
    const std::vector<Whereabouts> where = read ? locateUsers(*edit, pass, changes, now) : std::vector<Whereabouts>();
    const bool open = file.open(ModeReadOnly, 0);
    if (format == ListFormat::Text) {
        char what[160];
        char time[40];
        describePass(pass, what, sizeof what);
        when(pass.started, format, time, sizeof time);
        const std::string line = "pass " + std::to_string(pass.id) + ", " + time + ": " + what + ", " +
                                 Safe(pass.selection).shown + ", " + stateText(pass.state) + "\n";
        out.data(line.data(), line.size());
    }
    // The columns and value forms of an edit's --show rows.
    const bool numbers = edit->value == EditValueKind::SecurityLevel;
    const commands::Column columns[] = {{"record", true}, {"name"}, {"old", numbers}, {"new", numbers}};
    auto rows = [&](commands::Rows& table) {
        for (size_t i = 0; i < changes.size(); ++i) {
            const JournalChange& change = changes[i];
            int32_t at = -1;
            if (read) at = where[i].found == Found::Back ? change.record : where[i].record;
            const std::string name = open ? nameAt(*edit, file, at) : std::string("?");
            char before[40];
            char after[40];
            table.add({commands::Cell(change.record + 1), commands::Cell(name.c_str()),
                       commands::changeCell(*edit, storedFieldValue(*edit, file, change.before), format, before),
                       commands::changeCell(*edit, storedFieldValue(*edit, file, change.after), format, after)});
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

// Why a record was left, for the message that names it.
const char* leftBecause(Found found) {
    switch (found) {
        case Found::PastEnd: return "the file ends before it, and its user is nowhere in the file";
        case Found::UserGone: return "it holds another user now, and its user is nowhere in the file";
        case Found::UserMoved: return "its user moved while undo ran";
        case Found::Twin: return "its user cannot be told from another of the same name";
        case Found::ChangedSince: return "it has changed since";
        case Found::NotWritten: return "it could not be written";
        case Found::Restored:
        case Found::Back: break;
    }
    return "";
}

// The newest pass after `target` of the same edit, not undone, that changed
// the user of `change` (by fingerprint where the layouts agree, else by
// record), or 0.
uint32_t laterPassOf(Journal& journal, const JournalPass& target, const EditKind& edit, const PassKeys& keys,
                     const JournalChange& change, int32_t record) {
    uint32_t found = 0;
    (void)journal.passes(false, [&](const JournalPass& later) {
        if (later.id <= target.id) return false;
        if (isUndo(later) || later.state == JournalPass::State::Undone || std::strcmp(later.edit, target.edit) != 0) {
            return true;
        }
        PassKeys mine = keys;
        std::memcpy(mine.directory, later.directoryToken, sizeof mine.directory);
        const bool byUser = later.layout == target.layout;
        StretchProof proof;
        (void)journal.stretches(later.id, [&](int16_t first, const uint8_t* bytes, size_t length) {
            (void)unpackStretch(
                later, edit, first, bytes, length, proof,
                [&](const JournalChange& c) {
                    if (byUser ? c.fingerprint == change.fingerprint : c.record == record) found = later.id;
                },
                &mine);
            return found == 0;
        });
        return found == 0;
    });
    return found;
}

}  // namespace

int runHistory(const Command& command, CommandOutput& out) {
    Journal* journal = journalOrSay(out);
    if (journal == nullptr) return 1;
    if (!journal->exists()) {
        out.message(Safe(std::string("no journal at ") + journal->where() + ": no pass has been recorded there").shown);
        if (command.passId != 0) return 1;
        // No pass, in the form asked for: an empty list, a header.
        return listPasses(*journal, command.all, command.format, out);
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
    PassKeys keys;
    if (edit == nullptr || !keysOf(*journal, target, keys, out) ||
        !changesOf(*journal, target, *edit, keys, changes, proof, out)) {
        return 1;
    }
    const unsigned long id = target.id;
    if (const char* damage = damageIn(target, *edit, changes, proof, keys)) {
        char text[200];
        std::snprintf(text, sizeof text, "pass %lu's journal is damaged: %s; nothing was written", id, damage);
        out.message(text);
        return 1;
    }

    FileNow now;
    if (!readFileNow(*edit, layoutOf(target), keys, now)) {
        char text[120];
        std::snprintf(text, sizeof text, "could not read %s", editFileName(edit->file));
        out.message(text);
        return 1;
    }
    const std::vector<Whereabouts> where = locateUsers(*edit, target, changes, now);
    const size_t fieldSize = edit->fieldSize;
    const bool flags = edit->value == EditValueKind::Flags;
    std::vector<Found> found(changes.size(), Found::Restored);
    std::vector<NotWrittenReason> whyNot(changes.size(), NotWrittenReason::WriteFailed);
    // Each record the undo writes, with the entry whose user it holds.
    std::vector<std::pair<int16_t, size_t>> targets;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (where[i].record < 0) {
            found[i] = where[i].found;
            continue;
        }
        // As the file stood when read: the pass itself decides under the lock.
        const uint32_t field = now.records[static_cast<size_t>(where[i].record)].field;
        const uint32_t before = storedValue(changes[i].before, fieldSize);
        const uint32_t after = storedValue(changes[i].after, fieldSize);
        const uint32_t mask = flags ? before ^ after : 0xFFFFFFFFu;
        if ((field & mask) == (before & mask)) {
            found[i] = Found::Back;
            continue;
        }
        if (!flags && field != after) {
            found[i] = Found::ChangedSince;
            continue;
        }
        targets.emplace_back(static_cast<int16_t>(where[i].record), i);
    }
    std::sort(targets.begin(), targets.end());
    std::vector<int16_t> numbers;
    numbers.reserve(targets.size());
    for (const auto& t : targets) numbers.push_back(t.first);
    Selection batch;
    if (!batch.selectNumbers(numbers.data(), static_cast<int16_t>(numbers.size()))) {
        out.message("not enough memory for the undo");
        return 1;
    }
    auto entryOf = [&](int16_t record) -> const std::pair<int16_t, size_t>* {
        const auto at = std::lower_bound(targets.begin(), targets.end(), std::make_pair(record, size_t{0}));
        return at != targets.end() && at->first == record ? &*at : nullptr;
    };

    // Puts back, under the record's lock, what the pass changed where the
    // record still holds the entry's user (and, where the user was known by
    // the whole record, every byte of it as the pass left it), and where the
    // field is still as the pass left it: each flag the pass changed that
    // is still so, or the whole level. Called for each record as the engine
    // reads it (the pass's own reading comes last and decides).
    std::vector<uint8_t> image;
    auto undoChange = [&](RecordFile& file, int16_t record) -> bool {
        const auto* t = entryOf(record);
        if (t == nullptr) return false;
        const JournalChange& c = changes[t->second];
        Found& outcome = found[t->second];
        image.resize(static_cast<size_t>(file.recordSize()));
        file.encodeRecord(image.data());
        uint8_t* field = image.data() + edit->fieldOffset;
        if (userFingerprint(edit->file, image.data(), layoutOf(target), &keys.key) != c.fingerprint ||
            (where[t->second].byWhole && wholeRecordHash(*edit, image.data()) != c.whole)) {
            outcome = Found::UserMoved;
            return false;
        }
        const uint32_t held = storedValue(field, fieldSize);
        const uint32_t before = storedValue(c.before, fieldSize);
        const uint32_t after = storedValue(c.after, fieldSize);
        const uint32_t mask = flags ? before ^ after : 0xFFFFFFFFu;
        if ((held & mask) == (before & mask)) {
            outcome = Found::Back;
            return false;
        }
        if (!flags && held != after) {
            outcome = Found::ChangedSince;
            return false;
        }
        // Flags: those of the pass still as it left them go back; those
        // already back stay so. (No flag of the pass can be in a third state.)
        const uint32_t restored = (held & ~mask) | (before & mask);
        for (size_t k = 0; k < fieldSize; ++k) field[k] = static_cast<uint8_t>(restored >> (8 * k));
        file.decodeRecord(image.data());
        outcome = Found::Restored;
        return true;
    };
    auto notWritten = [&](int16_t record, NotWrittenReason reason) {
        const auto* t = entryOf(record);
        if (t == nullptr) return;
        found[t->second] = Found::NotWritten;
        whyNot[t->second] = reason;
    };
    // What the pass itself finds decides; a record it never gets to is not
    // written.
    auto planned = [&]() {
        for (const auto& t : targets) found[t.second] = Found::NotWritten;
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
    const PassResult result = runPass(request);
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

    char what[160];
    describePass(target, what, sizeof what);
    char counts[120];
    if (command.dryRun) {
        std::snprintf(counts, sizeof counts, "would restore %u, already back %u, leave %u", restored, back, left);
    } else {
        std::snprintf(counts, sizeof counts, "restored %u, already back %u, left %u", restored, back, left);
    }
    const std::string line = "undo of pass " + std::to_string(id) + " (" + what + ", " + Safe(target.selection).shown +
                             "): " + counts + "\n";
    out.data(line.data(), line.size());
    if (!command.dryRun && !out.flush()) {
        std::string done = std::string("the undo was done: ") + counts;
        if (result.passId != 0) done += "; pass " + std::to_string(result.passId);
        out.message(done.c_str());
    }
    commands::reportDroppedPasses(result, out);
    if (!result.problem.ok()) out.message(result.problem.why());

    // The records left, by number and name as the file holds them now, and
    // why; and whether undoing again can help.
    char text[400];
    unsigned named = 0;
    bool locked = false;
    bool faulty = false;
    uint32_t laterPass = 0;
    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& file = edit->file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    const bool open = file.open(ModeReadOnly, 0);
    for (size_t i = 0; i < changes.size(); ++i) {
        const Found f = found[i];
        if (f == Found::Restored || f == Found::Back) continue;
        const int32_t at = where[i].record >= 0 ? where[i].record : changes[i].record;
        uint32_t later = 0;
        if (f == Found::NotWritten) {
            const NotWrittenReason why = whyNot[i];
            locked = locked || why == NotWrittenReason::Locked || why == NotWrittenReason::LockFailed;
            faulty = faulty || why == NotWrittenReason::Unreadable || why == NotWrittenReason::WriteFailed;
        } else if (f == Found::UserMoved) {
            locked = true;  // another undo may find the user where it went
        } else if (f == Found::ChangedSince) {
            later = laterPassOf(*journal, target, *edit, keys, changes[i], at);
            if (later != 0 && laterPass == 0) laterPass = later;
        }
        if (++named > static_cast<unsigned>(PassResult::UnwrittenShown)) continue;
        if (f == Found::NotWritten) {
            describeUnwritten(*edit, PassResult::Unwritten{static_cast<int16_t>(at), whyNot[i]}, text, sizeof text);
            out.message((std::string("left ") + text).c_str());
            continue;
        }
        std::string where_;
        if (f == Found::PastEnd || f == Found::UserGone) {
            where_ = "left record " + std::to_string(changes[i].record + 1);
        } else {
            where_ = "left record " + std::to_string(at + 1) + " (" + (open ? nameAt(*edit, file, at) : "?") + ")";
            if (at != changes[i].record) where_ += ", record " + std::to_string(changes[i].record + 1) + " in the pass";
        }
        std::string why = leftBecause(f);
        if (later != 0) why += ": pass " + std::to_string(later) + " changed it, which is not undone";
        out.message((where_ + ": " + why).c_str());
    }
    if (open) file.close();
    if (named > static_cast<unsigned>(PassResult::UnwrittenShown)) {
        const unsigned more = named - static_cast<unsigned>(PassResult::UnwrittenShown);
        std::snprintf(text, sizeof text, "and %u more record%s left", more, more == 1 ? "" : "s");
        out.message(text);
    }
    if (left > 0 && !command.dryRun) {
        std::string advice = "pass " + std::to_string(id) + " is partly undone";
        std::vector<std::string> cures;
        if (laterPass != 0) cures.push_back("pass " + std::to_string(laterPass) + " is undone");
        if (locked) cures.push_back("the records another program holds are free");
        if (faulty) cures.push_back("the records that could not be read or written can be");
        if (cures.empty()) {
            advice += ": undo cannot put back the records left";
        } else {
            advice += ": undo " + std::to_string(id) + " again once " + cures[0];
            for (size_t k = 1; k < cures.size(); ++k) advice += (k + 1 == cures.size() ? " and " : ", ") + cures[k];
        }
        out.message(advice.c_str());
    }
    if (!result.writeRefused.ok()) {
        out.message(result.writeRefused.why());
        return 1;
    }
    return complete && recorded ? 0 : 1;
}

}  // namespace rosterix
