#include "core/engine/Undo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/engine/Selection.h"
#include "host/HostServices.h"
#include "support/LittleEndian.h"
#include "support/SafeText.h"
#include "userfiles/FileFailure.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

// A field's stored bytes as one number.
uint32_t storedValue(const uint8_t* bytes, size_t size) { return static_cast<uint32_t>(little(bytes, size)); }

// Each entry's user as the file held it when read, and what the file tells
// of it: where it is not found, why; where it is, the field as read.
std::vector<UndoEntryNow> entriesNow(const PassEntries& changes, const std::vector<Whereabouts>& where,
                                     const FileNow& now) {
    std::vector<UndoEntryNow> entries;
    entries.reserve(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
        const Whereabouts& w = where[i];
        // A user found past the records a pass reaches stays where it is.
        const bool reached = w.record <= MaxRecordCount - 1;
        const auto record = static_cast<int16_t>(w.found == UndoFound::Back ? changes.recordAt(i)
                                                 : reached                  ? w.record
                                                                            : -1);
        UndoEntryNow& entry = entries.emplace_back(record, w.named, w.byWhole);
        if (w.record < 0) entry.found = w.found;
        if (!reached) entry.found = UndoFound::OutOfReach;
        if (record >= 0) entry.field = now.records[static_cast<size_t>(record)].field;
    }
    return entries;
}

// What undo and history keep of a change read back from the journal.
PassEntry entryOf(const JournalChange& c, size_t fieldSize) {
    return PassEntry{c.fingerprint, c.whole, storedValue(c.before, fieldSize), storedValue(c.after, fieldSize),
                     c.record};
}

}  // namespace

size_t PassEntries::find(int32_t record) const {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), record,
                                     [](const Stored& s, int32_t r) { return s.record < r; });
    return at != entries_.end() && at->record == record ? static_cast<size_t>(at - entries_.begin()) : size();
}

bool PassEntries::add(const PassEntry& change) {
    auto same = [&](uint16_t i) { return pairs_[i].first == change.before && pairs_[i].second == change.after; };
    if (pairs_.empty() || !same(last_)) {
        // Half the slots free at most: the probes stay short.
        if (slots_.size() < 2 * (pairs_.size() + 1)) {
            size_t slots = 64;
            while (slots < 4 * (pairs_.size() + 1)) slots *= 2;
            std::vector<uint16_t>(slots).swap(slots_);
            for (size_t i = 0; i < pairs_.size(); ++i) {
                size_t k = slotOf(pairs_[i].first, pairs_[i].second);
                while (slots_[k] != 0) k = (k + 1) & (slots_.size() - 1);
                slots_[k] = static_cast<uint16_t>(i + 1);
            }
        }
        size_t k = slotOf(change.before, change.after);
        while (slots_[k] != 0 && !same(static_cast<uint16_t>(slots_[k] - 1))) k = (k + 1) & (slots_.size() - 1);
        if (slots_[k] == 0) {
            // A pair's index and one more fit 16 bits.
            if (pairs_.size() >= 0xFFFF) return false;
            pairs_.emplace_back(change.before, change.after);
            slots_[k] = static_cast<uint16_t>(pairs_.size());
        }
        last_ = static_cast<uint16_t>(slots_[k] - 1);
    }
    entries_.push_back(
        Stored{{static_cast<uint32_t>(change.fingerprint), static_cast<uint32_t>(change.fingerprint >> 32)},
               change.whole,
               last_,
               change.record});
    return true;
}

bool PassEntries::sortByRecord() {
    auto byRecord = [](const Stored& a, const Stored& b) { return a.record < b.record; };
    if (std::is_sorted(entries_.begin(), entries_.end(), byRecord)) return true;
    std::sort(entries_.begin(), entries_.end(), byRecord);
    return false;
}

bool isUndo(const JournalPass& pass) { return std::strcmp(pass.action, "undo") == 0; }

Outcome readJournalledPass(Journal& journal, const JournalPass& pass, JournalledPass& out) {
    out.pass = pass;
    out.edit = editNamed(pass.edit);
    if (out.edit == nullptr) {
        return Outcome::failure("the journal's pass %lu names no edit of this program ('%s')",
                                static_cast<unsigned long>(pass.id), safeString(pass.edit).c_str());
    }
    JournalIdentity identity;
    if (Outcome known = journal.identity(identity); !known) return known;
    out.keys = passKeys(identity, pass.directoryToken);
    bool whole = true;
    // As many as the pass says it holds, as far as a file can hold records
    // (what it says is proven only later).
    out.changes.reserve(std::min<size_t>(pass.entries, 32768));
    Outcome read = journal.stretches(pass.id, [&](int16_t first, const uint8_t* bytes, size_t length) {
        bool kept = true;
        whole = unpackStretch(
            pass, *out.edit, first, bytes, length, out.proof,
            [&](const JournalChange& c) { kept = out.changes.add(entryOf(c, out.edit->fieldSize)) && kept; },
            &out.keys);
        whole = whole && kept;
        return whole;
    });
    if (!read) return read;
    PassEntries& changes = out.changes;
    changes.added();
    // The stretches come in record order: mostly nothing to sort.
    (void)changes.sortByRecord();
    for (size_t i = 0; whole && i < changes.size(); ++i) {
        if (changes.recordAt(i) < 0 || (i > 0 && changes.recordAt(i) == changes.recordAt(i - 1))) whole = false;
    }
    if (!whole) {
        return Outcome::failure("pass %lu's journal is damaged: its entries are not whole",
                                static_cast<unsigned long>(pass.id));
    }
    if (isUndo(pass)) {
        // The pass it took back, against which its entries are proven. The
        // ids go down along the chain: a damaged one that does not ends it.
        const auto undoneId = static_cast<unsigned long>(pass.undoOf);
        JournalPass undone;
        auto next = std::make_shared<JournalledPass>();
        Outcome found = pass.undoOf != 0 && pass.undoOf < pass.id
                            ? journal.pass(pass.undoOf, undone)
                            : Outcome::failure("it names no earlier pass it took back");
        if (found) found = readJournalledPass(journal, undone, *next);
        if (found) {
            out.undone = std::move(next);
        } else {
            out.undoneProblem =
                "pass " + std::to_string(undoneId) + ", which it took back, cannot be read: " + found.why();
        }
    }
    return Outcome::success();
}

namespace {

// Why an undo's entries are not each the reverse of an entry of the pass it
// took back, or null: the same user (by the keyed fingerprint, so that only
// passes of the keyed layouts can be matched), the undo finding what that
// pass wrote and writing what it found; for flags only flags that pass
// changed, each so. No entry of that pass answers two of the undo.
const char* unmatchedIn(const JournalledPass& undo, const JournalledPass& undone) {
    if (!isKeyed(layoutOf(undo.pass)) || !isKeyed(layoutOf(undone.pass))) {
        return "it or the pass it took back is of an earlier layout, whose users cannot be matched";
    }
    if (std::strcmp(undo.pass.edit, undone.pass.edit) != 0) return "it is of another edit than the pass it took back";
    const bool flags = undo.edit->value == EditValueKind::Flags;
    auto answers = [&](const PassEntry& c, const PassEntry& u) {
        const uint32_t found = c.before;
        const uint32_t wrote = c.after;
        const uint32_t before = u.before;
        const uint32_t after = u.after;
        if (!flags) return found == after && wrote == before;
        const uint32_t changed = found ^ wrote;
        return (changed & ~(before ^ after)) == 0 && (wrote & changed) == (before & changed) &&
               (found & changed) == (after & changed);
    };
    // The entries of both by user. Users of one name and sex share a
    // fingerprint, and may have moved since: among them each entry of the
    // undo is given one of the undone pass's it answers, all of them at once
    // where that can be done (a matching, found by augmenting paths; the
    // groups are a few entries each).
    // (The fingerprints as far as both layouts keep them.)
    using ByUser = std::vector<std::pair<uint64_t, size_t>>;
    const uint64_t shared = sharedFingerprintMask(layoutOf(undo.pass), layoutOf(undone.pass));
    auto byUser = [shared](const PassEntries& changes) {
        ByUser out;
        out.reserve(changes.size());
        for (size_t i = 0; i < changes.size(); ++i) out.emplace_back(changes[i].fingerprint & shared, i);
        std::sort(out.begin(), out.end());
        return out;
    };
    const ByUser undoes = byUser(undo.changes);
    const ByUser undones = byUser(undone.changes);
    std::vector<size_t> holder(undone.changes.size(), SIZE_MAX);  // of each undone entry, the undo entry it answers
    std::vector<bool> seen(undone.changes.size(), false);
    for (size_t at = 0; at < undoes.size();) {
        size_t end = at;
        while (end < undoes.size() && undoes[end].first == undoes[at].first) ++end;
        const auto same = std::equal_range(undones.begin(), undones.end(), std::make_pair(undoes[at].first, size_t{0}),
                                           [](const auto& x, const auto& y) { return x.first < y.first; });
        auto place = [&](auto& self, size_t entry) -> bool {
            for (auto it = same.first; it != same.second; ++it) {
                const size_t u = it->second;
                if (seen[u] || !answers(undo.changes[entry], undone.changes[u])) continue;
                seen[u] = true;
                if (holder[u] == SIZE_MAX || self(self, holder[u])) {
                    holder[u] = entry;
                    return true;
                }
            }
            return false;
        };
        for (size_t k = at; k < end; ++k) {
            // Mostly a free one answers (twins given one change alike).
            auto free = same.first;
            while (free != same.second && (holder[free->second] != SIZE_MAX ||
                                           !answers(undo.changes[undoes[k].second], undone.changes[free->second])))
                ++free;
            if (free != same.second) {
                holder[free->second] = undoes[k].second;
                continue;
            }
            for (auto it = same.first; it != same.second; ++it) seen[it->second] = false;
            if (!place(place, undoes[k].second))
                return "an entry is not the reverse of any entry of the pass it took back";
        }
        at = end;
    }
    return nullptr;
}

}  // namespace

const char* damageIn(const JournalledPass& journalled) {
    const JournalPass& pass = journalled.pass;
    const EditKind& edit = *journalled.edit;
    const PassEntries& changes = journalled.changes;
    const StretchProof& proof = journalled.proof;
    const PassKeys& keys = journalled.keys;
    const bool undo = isUndo(pass);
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
    const uint32_t first = changes.empty() ? 0 : changes[0].after;
    const bool flags = edit.value == EditValueKind::Flags;
    const bool enable = std::strcmp(pass.action, "enable") == 0;
    const bool disable = std::strcmp(pass.action, "disable") == 0;
    const bool set = std::strcmp(pass.action, "set") == 0;
    if (undo ? pass.undoOf == 0 || std::to_string(pass.undoOf) != pass.value
             : !(flags ? enable || disable || set : set)) {
        return "its action does not go with its edit";
    }
    if (!proof.checksHold) {
        return keepsEachChange(layoutOf(pass)) ? "an entry does not match its checksum"
                                               : "a stretch does not match its checksum";
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        const PassEntry c = changes[i];
        const uint32_t before = c.before;
        const uint32_t after = c.after;
        if (before == after) return "an entry changes nothing";
        // An undo wrote the old values it found in the pass it took back:
        // the host's own, any value. They are proven against that pass below.
        if (undo) continue;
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
    if (undo) {
        // What it found and wrote must be what the pass it took back wrote
        // and found: that pass (and the one it took back, and so on) proven.
        static thread_local std::string why;
        if (journalled.undone == nullptr) {
            why = journalled.undoneProblem.empty() ? "the pass it took back was not read" : journalled.undoneProblem;
            return why.c_str();
        }
        if (const char* damage = damageIn(*journalled.undone)) {
            why = "pass " + std::to_string(pass.undoOf) + ", which it took back, is damaged: " + damage;
            return why.c_str();
        }
        if (const char* unmatched = unmatchedIn(journalled, *journalled.undone)) return unmatched;
    }
    return nullptr;
}

Outcome undoTarget(Journal& journal, uint32_t named, JournalPass& target) {
    char text[200];
    if (named != 0) {
        if (Outcome found = journal.pass(named, target); !found) return found;
    } else {
        bool found = false;
        Outcome read = journal.passes(false, [&](const JournalPass& pass) {
            if (isUndo(pass) || pass.state == JournalPass::State::Undone) return true;
            target = pass;
            found = true;
            return false;
        });
        if (!read) return read;
        if (!found)
            return Outcome::failure("nothing to undo: the journal holds no pass of this directory that is not undone");
    }
    const auto id = static_cast<unsigned long>(target.id);
    if (target.state == JournalPass::State::Running) {
        std::snprintf(text, sizeof text, "pass %lu is still running", id);
    } else if (target.state == JournalPass::State::Undone) {
        std::snprintf(text, sizeof text, "pass %lu is undone already", id);
    } else if (!target.sealed) {
        std::snprintf(text, sizeof text,
                      "pass %lu was kept by an earlier version of rosterix, which sealed nothing: "
                      "it cannot be undone",
                      id);
    } else {
        return Outcome::success();
    }
    return Outcome::failure("%s", text);
}

const char* leftBecause(UndoFound found) {
    switch (found) {
        case UndoFound::PastEnd: return "the file ends before it, and its user is nowhere in the file";
        case UndoFound::UserGone: return "it holds another user now, and its user is nowhere in the file";
        case UndoFound::UserMoved: return "its user moved while undo ran";
        case UndoFound::Twin: return "its user cannot be told from another of the same name";
        case UndoFound::ChangedSince: return "it has changed since";
        case UndoFound::NotWritten: return "it could not be written";
        case UndoFound::OutOfReach: return "its user is now past record 32767, where no pass reaches";
        case UndoFound::Restored:
        case UndoFound::Back: break;
    }
    return "";
}

UndoFound undoEntry(const PassEntry& change, bool flags, uint32_t held, uint32_t& restored) {
    const uint32_t before = change.before;
    const uint32_t after = change.after;
    const uint32_t mask = flags ? before ^ after : 0xFFFFFFFFu;
    if ((held & mask) == (before & mask)) return UndoFound::Back;
    if (!flags && held != after) return UndoFound::ChangedSince;
    // Flags: those of the pass still as it left them go back; those
    // already back stay so. (No flag of the pass can be in a third state.)
    restored = (held & ~mask) | (before & mask);
    return UndoFound::Restored;
}

uint32_t undoWrites(const EditKind& edit, const PassEntry& change, uint32_t field) {
    uint32_t restored = field;
    (void)undoEntry(change, edit.value == EditValueKind::Flags, field, restored);
    return restored;
}

namespace {

// What undo tells users by, of each whole record of `bytes`.
void fileNowOf(const EditKind& edit, JournalLayout layout, const PassKeys& keys, const uint8_t* bytes, int32_t records,
               int32_t size, FileNow& now) {
    const bool keyed = isKeyed(layout);
    // The keyed layouts keep bits of one SipHash: all of it is kept here.
    const JournalLayout whole = keyed ? UndoLayout : layout;
    now.kept = fingerprintMask(layout);
    // The fingerprints of a few records at once.
    constexpr int32_t Batch = 16;
    for (int32_t from = 0; from < records; from += Batch) {
        const int32_t n = std::min(Batch, records - from);
        const uint8_t* each[Batch];
        for (int32_t k = 0; k < n; ++k) each[k] = bytes + static_cast<size_t>(from + k) * static_cast<size_t>(size);
        uint64_t prints[Batch];
        userFingerprints(edit.file, each, static_cast<size_t>(n), whole, &keys.key, prints);
        for (int32_t k = 0; k < n; ++k) {
            now.records.push_back(FileNow::Record{prints[k], keyed ? wholeRecordHash(edit, each[k]) : 0,
                                                  storedValue(each[k] + edit.fieldOffset, edit.fieldSize)});
        }
    }
}

}  // namespace

void FileNow::index() {
    // A bucket for every two records: the chains stay short.
    unsigned bits = 1;
    while ((size_t{2} << bits) < records.size()) ++bits;
    shift_ = 64 - bits;
    heads.assign(size_t{1} << bits, -1);
    next.assign(records.size(), -1);
    // From the last record to the first, so that each chain ascends.
    for (size_t r = records.size(); r-- > 0;) {
        int32_t& head = heads[bucketOf(records[r].fingerprint)];
        next[r] = head;
        head = static_cast<int32_t>(r);
    }
}

namespace {}  // namespace

Outcome readFileNow(const EditKind& edit, JournalLayout layout, const PassKeys& keys, FileNow& now) {
    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& file = edit.file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    if (!file.open(ModeReadOnly, 0)) return fileFailure(FileStep::Open, editFileName(edit.file), file);
    const int32_t size = file.recordSize();
    const int32_t records = file.size() / size;
    const int32_t perRead = 0xFE00 / size;
    std::vector<uint8_t> bytes(static_cast<size_t>(perRead * size));
    now.records.reserve(static_cast<size_t>(std::max(records, 0)));
    bool whole = true;
    for (int32_t r = 0; r < records && whole; r += perRead) {
        const int32_t n = std::min(perRead, records - r);
        const int32_t got = file.readAt(r * size, bytes.data(), static_cast<uint16_t>(n * size));
        whole = got == n * size;
        if (whole) fileNowOf(edit, layout, keys, bytes.data(), n, size, now);
    }
    // Worded before the close, which clears the file's reason.
    Outcome read = whole ? Outcome::success() : fileFailure(FileStep::Read, editFileName(edit.file), file);
    file.close();
    now.index();
    return read;
}

std::vector<Whereabouts> locateUsers(const EditKind& edit, const JournalPass& pass, const PassEntries& changes,
                                     const FileNow& now) {
    const bool keyed = isKeyed(layoutOf(pass));
    const bool flags = edit.value == EditValueKind::Flags;
    std::vector<Whereabouts> where(changes.size());
    // Of each record, whether an entry found it, and whether another did too.
    std::vector<bool> found(now.records.size(), false);
    std::vector<bool> shared(now.records.size(), false);
    for (size_t i = 0; i < changes.size(); ++i) {
        const PassEntry& c = changes[i];
        const uint32_t before = c.before;
        const uint32_t mask = flags ? before ^ c.after : 0xFFFFFFFFu;
        Whereabouts& w = where[i];
        const bool inFile = static_cast<size_t>(c.record) < now.records.size();
        const FileNow::Record* own = inFile ? &now.records[static_cast<size_t>(c.record)] : nullptr;
        const bool ownHolds = own != nullptr && (own->fingerprint & now.kept) == c.fingerprint;
        if (ownHolds && (own->field & mask) == (before & mask)) {
            w.found = UndoFound::Back;
            continue;
        }
        const int32_t first = now.firstOf(c.fingerprint);
        if (first < 0) {
            w.found = inFile ? UndoFound::UserGone : UndoFound::PastEnd;
            continue;
        }
        if (now.nextOf(first, c.fingerprint) < 0) {
            w.record = first;
        } else {
            if (keyed && ownHolds && own->whole == c.whole) {
                w.record = c.record;
                w.byWhole = true;
            } else if (keyed) {
                int32_t match = -1;
                size_t matches = 0;
                for (int32_t r = first; r >= 0; r = now.nextOf(r, c.fingerprint)) {
                    if (now.records[static_cast<size_t>(r)].whole == c.whole) {
                        match = r;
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
                for (int32_t r = first; alike && r >= 0; r = now.nextOf(r, c.fingerprint)) {
                    const size_t other = changes.find(r);
                    alike =
                        other < changes.size() && changes[other].before == c.before && changes[other].after == c.after;
                }
                if (alike) w.record = c.record;
            }
            if (w.record < 0) {
                w.found = UndoFound::Twin;
                continue;
            }
        }
        const auto r = static_cast<size_t>(w.record);
        if (found[r]) shared[r] = true;
        found[r] = true;
    }
    std::vector<uint32_t> taken;  // the entries that found a record another found too, by record
    for (size_t i = 0; i < changes.size(); ++i) {
        if (where[i].record >= 0 && shared[static_cast<size_t>(where[i].record)]) {
            taken.push_back(static_cast<uint32_t>(i));
        }
    }
    // Entries that take one record: the one whose whole record it still
    // is keeps it, else the one it is the record of; the others (and all of
    // them, where neither tells) find their user nowhere else.
    auto byRecord = [&](uint32_t a, uint32_t b) {
        return where[a].record != where[b].record ? where[a].record < where[b].record : a < b;
    };
    if (!std::is_sorted(taken.begin(), taken.end(), byRecord)) std::sort(taken.begin(), taken.end(), byRecord);
    for (size_t k = 0; k < taken.size();) {
        size_t end = k + 1;
        const int32_t record = where[taken[k]].record;
        while (end < taken.size() && where[taken[end]].record == record) ++end;
        if (end - k > 1) {
            const FileNow::Record& held = now.records[static_cast<size_t>(record)];
            size_t keeper = SIZE_MAX;
            size_t byWhole = 0;
            size_t byPlace = 0;
            for (size_t j = k; j < end; ++j) {
                const PassEntry& c = changes[taken[j]];
                if (keyed && c.whole == held.whole) {
                    keeper = ++byWhole == 1 ? j : SIZE_MAX;
                }
            }
            if (byWhole == 0) {
                for (size_t j = k; j < end; ++j) {
                    if (changes[taken[j]].record == record) keeper = ++byPlace == 1 ? j : SIZE_MAX;
                }
            }
            for (size_t j = k; j < end; ++j) {
                if (j == keeper) continue;
                const PassEntry& c = changes[taken[j]];
                const bool inFile = static_cast<size_t>(c.record) < now.records.size();
                where[taken[j]] = Whereabouts{-1, false, inFile ? UndoFound::UserGone : UndoFound::PastEnd};
            }
        }
        k = end;
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        Whereabouts& w = where[i];
        if (w.record >= 0 || w.found == UndoFound::Back) continue;
        const int32_t named = now.firstOf(changes[i].fingerprint);
        w.named = named <= INT16_MAX ? static_cast<int16_t>(named) : int16_t{-1};
    }
    return where;
}

uint32_t laterPassOf(Journal& journal, const JournalPass& target, const EditKind& edit, const PassKeys& keys,
                     const PassEntry& change, int32_t record) {
    uint32_t found = 0;
    (void)journal.passes(false, [&](const JournalPass& later) {
        if (later.id <= target.id) return false;
        if (isUndo(later) || later.state == JournalPass::State::Undone || std::strcmp(later.edit, target.edit) != 0) {
            return true;
        }
        PassKeys mine = keys;
        std::memcpy(mine.directory, later.directoryToken, sizeof mine.directory);
        const bool byUser = fingerprintsAgree(layoutOf(later), layoutOf(target));
        const uint64_t shared = sharedFingerprintMask(layoutOf(later), layoutOf(target));
        StretchProof proof;
        (void)journal.stretches(later.id, [&](int16_t first, const uint8_t* bytes, size_t length) {
            (void)unpackStretch(
                later, edit, first, bytes, length, proof,
                [&](const JournalChange& c) {
                    if (byUser ? (c.fingerprint & shared) == (change.fingerprint & shared) : c.record == record) {
                        found = later.id;
                    }
                },
                &mine);
            return found == 0;
        });
        return found == 0;
    });
    return found;
}

Outcome undoPass(Journal& journal, const JournalledPass& journalled, bool dryRun, UndoRun& run) {
    const JournalPass& target = journalled.pass;
    const EditKind* edit = journalled.edit;
    const PassEntries& changes = journalled.changes;
    const PassKeys& keys = journalled.keys;
    FileNow now;
    if (Outcome read = readFileNow(*edit, layoutOf(target), keys, now); !read) return read;
    const size_t fieldSize = edit->fieldSize;
    const bool flags = edit->value == EditValueKind::Flags;
    {
        const std::vector<Whereabouts> where = locateUsers(*edit, target, changes, now);
        // Every user is located: what is left to do needs the records as
        // read, not the chains that found them.
        std::vector<int32_t>().swap(now.heads);
        std::vector<int32_t>().swap(now.next);
        run.entries = entriesNow(changes, where, now);
    }
    std::vector<UndoEntryNow>& entries = run.entries;
    // Each record the undo writes, by the entry whose user it holds, in
    // record order, as most are found where the pass left them; and, until
    // the plan is made, what the plan takes of the record as read beyond
    // the entry: its whole hash, and the top bits of its user's fingerprint
    // that the pass's layout does not keep (the entry holds the others: the
    // plan is made from the reading in the keyed layouts only, which keep
    // 48 bits or all 64). (An entry's index fits 16 bits: a pass has one
    // entry a record at most.)
    std::vector<uint16_t> targets;
    std::vector<uint32_t> wholes;  // beside targets
    std::vector<uint16_t> tops;    // the fingerprint's bits 48 to 63
    auto recordOf = [&entries, &targets](size_t k) { return entries[targets[k]].record(); };
    targets.reserve(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
        UndoEntryNow& entry = entries[i];
        if (entry.record() < 0 || entry.found == UndoFound::Back) continue;
        // As the file stood when read: the pass itself decides under the lock.
        uint32_t restored = 0;
        if (const UndoFound f = undoEntry(changes[i], flags, entry.field, restored); f != UndoFound::Restored) {
            entry.found = f;
            continue;
        }
        targets.push_back(static_cast<uint16_t>(i));
    }
    auto inOrder = [&entries](uint16_t a, uint16_t b) {
        return entries[a].record() != entries[b].record() ? entries[a].record() < entries[b].record() : a < b;
    };
    if (!std::is_sorted(targets.begin(), targets.end(), inOrder)) std::sort(targets.begin(), targets.end(), inOrder);
    wholes.reserve(targets.size());
    tops.reserve(targets.size());
    for (const uint16_t t : targets) {
        const FileNow::Record& held = now.records[static_cast<size_t>(entries[t].record())];
        wholes.push_back(held.whole);
        tops.push_back(static_cast<uint16_t>(held.fingerprint >> 48));
    }
    // The targets keep what the plan needs of the records as read: the file
    // as read is no longer needed.
    now = FileNow{};
    Selection batch;
    {
        std::vector<int16_t> numbers;
        numbers.reserve(targets.size());
        for (size_t k = 0; k < targets.size(); ++k) numbers.push_back(recordOf(k));
        if (!batch.selectNumbers(numbers.data(), static_cast<int16_t>(numbers.size()))) {
            return Outcome::failure("not enough memory for the undo");
        }
    }
    // The plan and the pass ask in record order: each asks mostly for the
    // target after the one asked for before. The target's place, or
    // SIZE_MAX for none.
    size_t asked = 0;
    auto targetOf = [&](int16_t record) -> size_t {
        for (size_t k = asked; k < asked + 2 && k < targets.size(); ++k) {
            if (recordOf(k) == record) {
                asked = k + 1;
                return k;
            }
        }
        size_t low = 0;
        size_t high = targets.size();
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (recordOf(mid) < record) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        if (low == targets.size() || recordOf(low) != record) return SIZE_MAX;
        asked = low + 1;
        return low;
    };
    // The plan from the file as read: the entry's user is in the record
    // (its fingerprint, and its whole record where that chose it, as read),
    // the field as read goes into the plan as the field before. An undo's
    // entries keep the whole SipHash, which only a keyed layout's reading
    // holds; of the others the plan reads the file itself.
    const bool planFromNow = isKeyed(layoutOf(target));
    auto planOf = [&](int16_t record, JournalChange& plan) -> bool {
        const size_t k = targetOf(record);
        if (k == SIZE_MAX) return false;
        const uint16_t t = targets[k];
        const uint32_t field = entries[t].field;
        uint32_t restored = 0;
        if (undoEntry(changes[t], flags, field, restored) != UndoFound::Restored) return false;
        plan.record = record;
        plan.fingerprint = changes[t].fingerprint | uint64_t{tops[k]} << 48;
        plan.whole = wholes[k];
        putLittle(plan.before, field, fieldSize);
        putLittle(plan.after, restored, fieldSize);
        return true;
    };

    // Puts back, under the record's lock, what the pass changed where the
    // record still holds the entry's user (and, where the user was known by
    // the whole record, every byte of it as the pass left it), and where the
    // field is still as the pass left it: each flag the pass changed that
    // is still so, or the whole level. Called for each record as the engine
    // reads it (the pass's own reading comes last and decides).
    auto undoChange = [&](uint8_t* bytes, int16_t record) -> bool {
        const size_t k = targetOf(record);
        if (k == SIZE_MAX) return false;
        const PassEntry c = changes[targets[k]];
        UndoEntryNow& entry = entries[targets[k]];
        uint8_t* field = bytes + edit->fieldOffset;
        if (userFingerprint(edit->file, bytes, layoutOf(target), &keys.key) != c.fingerprint ||
            (entry.byWhole() && wholeRecordHash(*edit, bytes) != c.whole)) {
            entry.found = UndoFound::UserMoved;
            return false;
        }
        const uint32_t held = storedValue(field, fieldSize);
        entry.field = held;
        uint32_t restored = 0;
        entry.found = undoEntry(c, flags, held, restored);
        if (entry.found != UndoFound::Restored) return false;
        putLittle(field, restored, fieldSize);
        return true;
    };
    auto notWritten = [&](int16_t record, NotWrittenReason reason) {
        const size_t k = targetOf(record);
        if (k == SIZE_MAX) return;
        entries[targets[k]].found = UndoFound::NotWritten;
        entries[targets[k]].setWhyNot(reason);
    };
    // What the pass itself finds decides; a record it never gets to is not
    // written. The plan is made: what it took of the records as read goes.
    auto planned = [&]() {
        for (const uint16_t t : targets) entries[t].found = UndoFound::NotWritten;
        std::vector<uint32_t>().swap(wholes);
        std::vector<uint16_t>().swap(tops);
    };
    PassRequest request;
    request.edit = edit;
    request.selection = &batch;
    request.selectionText = target.selection;
    request.undoOf = target.id;
    request.change = undoChange;
    if (planFromNow) request.planOf = planOf;
    request.planned = planned;
    request.notWritten = notWritten;
    request.dryRun = dryRun;
    run.result = runPass(request);
    const PassResult& result = run.result;
    if (result.stopped()) return result.problem;

    unsigned restored = 0;
    unsigned back = 0;
    for (const UndoEntryNow& entry : entries) {
        restored += entry.found == UndoFound::Restored ? 1 : 0;
        back += entry.found == UndoFound::Back ? 1 : 0;
    }
    const auto left = static_cast<unsigned>(changes.size()) - restored - back;
    run.restored = restored;
    run.back = back;
    run.left = left;
    run.complete = left == 0 && result.problem.ok();
    if (!dryRun) run.recorded = journal.markUndone(target.id, restored, left, run.complete);
    return Outcome::success();
}

Outcome simulateUndo(const JournalledPass& journalled, FileImages& images, UndoRun& run) {
    const EditKind& edit = *journalled.edit;
    const PassEntries& changes = journalled.changes;
    const int side = edit.file == EditFile::UsersBbs ? 0 : 1;
    std::vector<uint8_t>& bytes = images.bytes[side];
    if (!images.read[side]) {
        UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
        UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
        RecordFile& file = side == 0 ? static_cast<RecordFile&>(users) : usersTx;
        if (!file.open(ModeReadOnly, 0)) return fileFailure(FileStep::Open, editFileName(edit.file), file);
        const int32_t size = file.recordSize();
        const int32_t records = file.size() / size;
        const int32_t perRead = 0xFE00 / size;
        bytes.assign(static_cast<size_t>(records) * static_cast<size_t>(size), 0);
        bool whole = true;
        for (int32_t r = 0; r < records && whole; r += perRead) {
            const int32_t n = std::min(perRead, records - r);
            whole = file.readAt(r * size, bytes.data() + static_cast<size_t>(r) * static_cast<size_t>(size),
                                static_cast<uint16_t>(n * size)) == n * size;
        }
        Outcome read = whole ? Outcome::success() : fileFailure(FileStep::Read, editFileName(edit.file), file);
        file.close();
        if (!read) return read;
        images.read[side] = true;
    }
    const auto size = static_cast<int32_t>(side == 0 ? UsersBbsRecordSize : UsersTxRecordSize);
    FileNow now;
    const auto records = static_cast<int32_t>(bytes.size() / static_cast<size_t>(size));
    now.records.reserve(static_cast<size_t>(records));
    fileNowOf(edit, layoutOf(journalled.pass), journalled.keys, bytes.data(), records, size, now);
    now.index();
    {
        const std::vector<Whereabouts> where = locateUsers(edit, journalled.pass, changes, now);
        std::vector<int32_t>().swap(now.heads);
        std::vector<int32_t>().swap(now.next);
        run.entries = entriesNow(changes, where, now);
    }
    now = FileNow{};
    run.restored = run.back = run.left = 0;
    const bool flags = edit.value == EditValueKind::Flags;
    for (size_t i = 0; i < changes.size(); ++i) {
        UndoEntryNow& entry = run.entries[i];
        if (entry.record() >= 0 && entry.found != UndoFound::Back) {
            uint8_t* field =
                bytes.data() + static_cast<size_t>(entry.record()) * static_cast<size_t>(size) + edit.fieldOffset;
            uint32_t restored = 0;
            entry.field = storedValue(field, edit.fieldSize);
            entry.found = undoEntry(changes[i], flags, entry.field, restored);
            if (entry.found == UndoFound::Restored) putLittle(field, restored, edit.fieldSize);
        }
        run.restored += entry.found == UndoFound::Restored ? 1 : 0;
        run.back += entry.found == UndoFound::Back ? 1 : 0;
    }
    run.left = static_cast<unsigned>(changes.size()) - run.restored - run.back;
    run.complete = run.left == 0;
    run.recorded = Outcome::success();
    return Outcome::success();
}

}  // namespace rosterix
