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

bool byRecord(const JournalChange& a, const JournalChange& b) { return a.record < b.record; }

// A planned change as the pass keeps it in memory: the record, the whole
// record's hash and the field before, 10 bytes. The field after follows
// from the edit's rule, or, for a pass whose changes are each their own (an
// undo), is kept beside. The user's fingerprint is in the journal's stretch:
// the pass holds a record against the plan by the whole record's hash, which
// covers the name and the sex, and reads a stretch back only to put it right.
struct Planned {
    uint8_t whole[4];
    uint8_t before[JournalFieldMax];
    int16_t record;
};
static_assert(sizeof(Planned) <= 10);

using Field = std::array<uint8_t, JournalFieldMax>;

// The journal's side of one pass: the planned changes, stretch by stretch,
// in memory as in the journal; and the records not written.
//
// Planning, the pieces the plan reads go into stretches, a few pieces each.
// Writing, each piece
// read under its lock is held against the committed plan before any of it
// is written: where a record would be written with other bytes than the
// plan holds, or one the plan holds nothing for, the stretches concerned are
// stored anew and committed first. A record the plan could not read is not
// written at all.
class PassTracker final : public UpdateObserver {
public:
    PassTracker(const EditKind& edit, Journal* journal, const JournalPass& pass, const PassKeys& keys,
                const JournalRule& rule, PassResult& result, FunctionRef<void(int16_t, NotWrittenReason)> told,
                FunctionRef<void(unsigned)> wrote, FunctionRef<void(int16_t, bool)> waiting)
        : edit_(edit),
          fieldSize_(edit.fieldSize),
          journal_(journal),
          entry_(pass),
          pass_(pass.id),
          layout_(layoutOf(pass)),
          keys_(keys),
          rule_(rule),
          result_(result),
          told_(told),
          wrote_(wrote),
          waiting_(waiting),
          checkPrefix_(checksumPrefix(pass.id, edit, layoutOf(pass), &keys)) {}

    // Planning (true) or writing.
    void setPlanning(bool planning) {
        if (planning_ && !planning) endStretch();
        planning_ = planning;
    }
    // Room for the plan of this many records at most, taken at once.
    void reserve(size_t records) {
        planned_.reserve(records);
        if (keepsAfter()) afters_.reserve(records);
    }
    const Outcome& failure() const { return failure_; }

    // The seal of the plan as it stands, with its proof.
    JournalSeal seal(unsigned matched) const {
        JournalSeal seal;
        seal.matched = matched;
        seal.entries = static_cast<uint32_t>(planned_.size());
        seal.sum = sum_;
        seal.proof = sealProof(keys_, entry_, seal);
        return seal;
    }

    bool mayChangeAll(int16_t firstRecord, int16_t lastRecord) override {
        if (planning_ || journal_ == nullptr || unplanned_.empty()) return true;
        const auto at = std::lower_bound(unplanned_.begin(), unplanned_.end(), firstRecord);
        return at == unplanned_.end() || *at > lastRecord;
    }

    bool mayChange(int16_t record, NotWrittenReason& why) override {
        if (planning_ || journal_ == nullptr || unplanned_.empty()) return true;
        if (!std::binary_search(unplanned_.begin(), unplanned_.end(), record)) return true;
        why = NotWrittenReason::Unreadable;
        return false;
    }

    bool changed(int16_t record, const uint8_t* newBytes, const uint8_t* oldField) override {
        if (journal_ == nullptr) return true;
        // The change leaves the user's name and sex as they were, and every
        // byte but the field.
        const uint32_t whole = wholeRecordHash(edit_, newBytes);
        const uint8_t* after = newBytes + edit_.fieldOffset;
        if (planning_) {
            plan(record, userFingerprint(edit_.file, newBytes, layout_, &keys_.key), whole, oldField, after);
            return true;
        }
        // Held against the plan as it comes: while each change is the
        // plan's next one, only a count is kept; from the first that is not,
        // the changes themselves. The whole record's hash covers the name and
        // the sex, so a record that hashes as the plan's with the same field
        // holds the plan's user: its keyed fingerprint is the plan's.
        if (!diverged_) {
            if (matched_ == 0) matchFrom_ = next_;
            const size_t i = matchFrom_ + matched_;
            if (i < planned_.size() && samePlannedRecord(i, record, whole, oldField, after)) {
                ++matched_;
                return true;
            }
            diverged_ = true;
        }
        const uint64_t fingerprint = userFingerprint(edit_.file, newBytes, layout_, &keys_.key);
        JournalChange change;
        change.record = record;
        change.fingerprint = fingerprint;
        change.whole = whole;
        copyStoredField(change.before, oldField, fieldSize_);
        copyStoredField(change.after, after, fieldSize_);
        piece_.push_back(change);
        return true;
    }

    // A record of a plain edit as the plan reads it (in the file's own byte
    // order), in record order: planned when the edit's rule changes it.
    void planRecord(int16_t record, const uint8_t* bytes) {
        const uint8_t* field = bytes + edit_.fieldOffset;
        uint8_t after[JournalFieldMax];
        applyRule(rule_, fieldSize_, field, after);
        if (sameStoredField(field, after, fieldSize_)) return;
        const uint64_t fingerprint = userFingerprint(edit_.file, bytes, layout_, &keys_.key);
        const uint32_t whole = wholeRecordHash(edit_, bytes);
        if (keepsAfter()) {
            plan(record, fingerprint, whole, field, after);
            return;
        }
        // The rule gave the field after.
        if (!failure_.ok()) return;
        if (open_ == 0) openStretch();
        packRuled(record, fingerprint, whole, field);
        Planned planned{{}, {}, record};
        std::memcpy(planned.whole, &whole, 4);
        copyStoredField(planned.before, field, fieldSize_);
        planned_.push_back(planned);
    }

    // A change of the plan, in record order: the record, its user's
    // fingerprint, the whole record's hash, and the field before and after,
    // as stored. It goes into the stretch of the piece being planned.
    void plan(int16_t record, uint64_t fingerprint, uint32_t whole, const uint8_t* before, const uint8_t* after) {
        if (!failure_.ok()) return;
        JournalChange c;
        c.record = record;
        c.fingerprint = fingerprint;
        c.whole = whole;
        copyStoredField(c.before, before, fieldSize_);
        copyStoredField(c.after, after, fieldSize_);
        if (open_ == 0) openStretch();
        if (!addToStretch(c)) return;
        keep(planned_.size(), c, false);
    }

    bool beforeWrites(int16_t firstRecord, int16_t lastRecord) override {
        bool taken = true;
        if (journal_ != nullptr && planning_) {
            // A few pieces make one stretch, a row of the journal.
            if (pieces_ == 0) stretchFirst_ = firstRecord;
            stretchLast_ = lastRecord;
            ++pieces_;
            if (pieces_ >= StretchPieces || length_ >= StretchBytes) endStretch();
            taken = failure_.ok();
        } else if (journal_ != nullptr) {
            taken = settle(firstRecord, lastRecord);
        }
        piece_.clear();  // its room stays for the next piece
        matched_ = 0;
        diverged_ = false;
        return taken;
    }

    void wrote(unsigned written) override {
        if (wrote_) wrote_(written);
    }

    void notWritten(int16_t record, NotWrittenReason reason) override {
        if (planning_) {
            // Never read for the plan: not to be written either.
            if (reason == NotWrittenReason::Unreadable) unplanned_.push_back(record);
            return;
        }
        // A record the plan read and found already as the edit makes it
        // needs no write: one that could not be locked is not "not written".
        if (journal_ != nullptr && reason != NotWrittenReason::Missing && !mayNeedWriting(record)) {
            ++unneeded_;
            return;
        }
        // The missing ones are counted on their own: the kept are the others.
        if (reason != NotWrittenReason::Missing &&
            result_.unwrittenKept < static_cast<unsigned>(PassResult::UnwrittenShown)) {
            result_.unwritten[result_.unwrittenKept++] = PassResult::Unwritten{record, reason};
        }
        ++result_.unwrittenCount;
        if (told_) told_(record, reason);
    }

    void waiting(int16_t record, bool on) override {
        if (waiting_) waiting_(record, on);
    }

    // The records reported not written that needed no write.
    unsigned unneeded() const { return unneeded_; }

private:
    // Whether the record is one the pass was to change: planned, found
    // changed since the plan, or never read for it.
    bool mayNeedWriting(int16_t record) const {
        const size_t at = plannedFrom(record);
        if (at < planned_.size() && planned_[at].record == record) return true;
        if (std::any_of(piece_.begin(), piece_.end(),
                        [record](const JournalChange& c) { return c.record == record; })) {
            return true;
        }
        return std::find(unplanned_.begin(), unplanned_.end(), record) != unplanned_.end();
    }

    struct Stretch {
        int16_t first;
        int16_t last;
        uint64_t share;  // of the seal's sum
    };

    bool keepsAfter() const { return keepsEachChange(layout_); }

    // A stretch of the plan ends after this many pieces, or once it holds
    // this many bytes: a row of a few KiB, each row costing the journal's
    // database about as much as a few hundred changes do. Two such rows
    // (up to 7 KiB and a piece's changes) fill a page of the journal's
    // 16 KiB.
    static constexpr int StretchPieces = 32;
    static constexpr size_t StretchBytes = 7168;

    // The stretch of the pieces planned since the last one ended is stored
    // (none at all when it holds no change: the pass has none yet).
    void endStretch() {
        if (pieces_ == 0) return;
        Stretch stretch{stretchFirst_, stretchLast_, 0};
        if (failure_.ok() && open_ > 0) (void)closeStretch(stretchFirst_, stretch.share);
        open_ = 0;
        length_ = 0;
        pieces_ = 0;
        sum_ += stretch.share;
        stretches_.push_back(stretch);
    }

    // The stretch being packed into bytes_: `open_` changes so far, and in
    // the entries layout the sum of their checksums.
    void openStretch() {
        open_ = 0;
        openShare_ = 0;
        length_ = 0;
        if (!keepsAfter()) {
            uint8_t* head = grow(RuleHeadBytes + fieldSize_);
            head[4] = rule_.kind;
            std::memcpy(head + RuleHeadBytes, rule_.operand, fieldSize_);
        }
    }

    // Room for `n` more bytes of the stretch, at its end.
    uint8_t* grow(size_t n) {
        if (length_ + n > bytes_.size()) bytes_.resize(std::max(2 * bytes_.size(), length_ + n));
        uint8_t* at = bytes_.data() + length_;
        length_ += n;
        return at;
    }

    bool addToStretch(const JournalChange& c) {
        if (keepsAfter()) {
            JournalChange checked = c;
            checked.check = checksumAfter(checkPrefix_, fieldSize_, c, layout_);
            packChange(checked, fieldSize_, grow(journalChangeBytes(fieldSize_, layout_)), layout_);
            openShare_ += checked.check;
        } else {
            // The stretch keeps no new value: each must be the rule's.
            uint8_t after[JournalFieldMax];
            applyRule(rule_, fieldSize_, c.before, after);
            if (!sameStoredField(after, c.after, fieldSize_)) {
                failure_ = Outcome::failure("a change of record %d does not follow the pass's rule", c.record + 1);
                return false;
            }
            packRuled(c.record, c.fingerprint, c.whole, c.before);
            return true;
        }
        ++open_;
        return true;
    }

    // A change in a rule layout, whose field after is the rule's: the
    // record, the fingerprint, the whole record's hash (in the keyed layout)
    // and the field before go into the stretch.
    void packRuled(int16_t record, uint64_t fingerprint, uint32_t whole, const uint8_t* before) {
        const int print = fingerprintBytes(layout_);
        uint8_t* p = grow(ruledChangeBytes(layout_, fieldSize_));
        putLittle(p, static_cast<uint16_t>(record), 2);
        putLittle(p + 2, fingerprint, print);
        p += 2 + print;
        if (isKeyed(layout_)) {
            putLittle(p, whole, 4);
            p += 4;
        }
        copyStoredField(p, before, fieldSize_);
        ++open_;
    }

    // Stores the open stretch as the one that begins at firstRecord (none
    // at all when it holds no change); `share` gets its part of the seal's
    // sum.
    bool closeStretch(int16_t firstRecord, uint64_t& share) {
        share = openShare_;
        if (open_ == 0) {
            length_ = 0;
        } else if (!keepsAfter()) {
            const uint32_t check = stretchChecksum(layout_, checkPrefix_, firstRecord, bytes_.data() + 4, length_ - 4);
            putLittle(bytes_.data(), check, 4);
            share = check;
        }
        open_ = 0;
        Outcome stored = journal_->plan(pass_, firstRecord, bytes_.data(), length_);
        if (!stored) {
            failure_ = stored;
            return false;
        }
        return true;
    }

    // Stores these changes as the stretch that begins at firstRecord.
    bool store(int16_t firstRecord, const JournalChange* changes, size_t count, uint64_t& share) {
        openStretch();
        for (size_t i = 0; i < count; ++i) {
            if (!addToStretch(changes[i])) return false;
        }
        return closeStretch(firstRecord, share);
    }

    // Where the plan's changes of records from `record` on begin in planned_.
    size_t plannedFrom(int16_t record) const {
        return static_cast<size_t>(std::lower_bound(planned_.begin(), planned_.end(), record,
                                                    [](const Planned& p, int16_t r) { return p.record < r; }) -
                                   planned_.begin());
    }
    // A piece's records are few: counted from where they begin.
    size_t plannedTo(size_t from, int16_t last) const {
        size_t to = from;
        while (to < planned_.size() && planned_[to].record <= last) ++to;
        return to;
    }
    // The pass goes in record order: a piece's changes begin where the last
    // one's ended, unless a correction moved them.
    size_t plannedFromNext(int16_t record) const {
        const size_t at = next_;
        const bool there = at <= planned_.size() && (at == 0 || planned_[at - 1].record < record) &&
                           (at == planned_.size() || planned_[at].record >= record);
        return there ? at : plannedFrom(record);
    }

    JournalChange plannedChange(size_t i) {
        const Planned& p = planned_[i];
        JournalChange c;
        c.record = p.record;
        c.fingerprint = printOf(i);
        std::memcpy(&c.whole, p.whole, 4);
        std::memcpy(c.before, p.before, JournalFieldMax);
        if (keepsAfter()) {
            std::memcpy(c.after, afters_[i].data(), JournalFieldMax);
        } else {
            applyRule(rule_, fieldSize_, c.before, c.after);
        }
        return c;
    }

    // The fingerprint of a planned change: one the pass put right it knows,
    // the others it reads back from the stretch the journal holds.
    uint64_t printOf(size_t i) {
        const int16_t record = planned_[i].record;
        if (const auto known = knownPrints_.find(record); known != knownPrints_.end()) return known->second;
        const auto stretch = std::find_if(stretches_.begin(), stretches_.end(),
                                          [record](const Stretch& s) { return s.first <= record && record <= s.last; });
        bool found = false;
        if (stretch != stretches_.end()) {
            StretchProof proof;
            const Outcome read = journal_->stretches(pass_, [&](int16_t first, const uint8_t* bytes, size_t length) {
                if (first != stretch->first) return true;
                found = unpackStretch(
                    entry_, edit_, first, bytes, length, proof,
                    [this](const JournalChange& c) { knownPrints_.emplace(c.record, c.fingerprint); }, &keys_);
                return false;
            });
            found = found && read.ok() && proof.checksHold;
        }
        const auto known = knownPrints_.find(record);
        if (!found || known == knownPrints_.end()) {
            if (failure_.ok()) {
                failure_ = Outcome::failure("the journal's plan of record %d could not be read back", record + 1);
            }
            return 0;
        }
        return known->second;
    }

    // The whole record's hash tells the user as well: of one name and sex,
    // one fingerprint.
    bool samePlanned(const JournalChange& a, size_t i) const {
        return samePlannedRecord(i, a.record, a.whole, a.before, a.after);
    }

    bool samePlannedRecord(size_t i, int16_t record, uint32_t whole, const uint8_t* before,
                           const uint8_t* after) const {
        const Planned& p = planned_[i];
        if (record != p.record || std::memcmp(&whole, p.whole, 4) != 0 ||
            !sameStoredField(before, p.before, fieldSize_)) {
            return false;
        }
        if (keepsAfter()) return sameStoredField(after, afters_[i].data(), fieldSize_);
        uint8_t planned[JournalFieldMax];
        applyRule(rule_, fieldSize_, p.before, planned);
        return sameStoredField(after, planned, fieldSize_);
    }

    bool samePlanned(const JournalChange* a, size_t from, size_t count) const {
        for (size_t i = 0; i < count; ++i) {
            if (!samePlanned(a[i], from + i)) return false;
        }
        return true;
    }

    // A change into the plan at `at`; one put right by the pass keeps its
    // fingerprint at hand, as the journal now holds it.
    void keep(size_t at, const JournalChange& c, bool putRight = true) {
        Planned p{{}, {}, c.record};
        if (putRight) knownPrints_[c.record] = c.fingerprint;
        std::memcpy(p.whole, &c.whole, 4);
        std::memcpy(p.before, c.before, JournalFieldMax);
        if (at == planned_.size()) {
            planned_.push_back(p);
        } else {
            planned_.insert(planned_.begin() + static_cast<std::ptrdiff_t>(at), p);
        }
        if (keepsAfter()) {
            Field after{};
            std::memcpy(after.data(), c.after, JournalFieldMax);
            afters_.insert(afters_.begin() + static_cast<std::ptrdiff_t>(at), after);
        }
    }

    void forget(size_t from, size_t to) {
        planned_.erase(planned_.begin() + static_cast<std::ptrdiff_t>(from),
                       planned_.begin() + static_cast<std::ptrdiff_t>(to));
        if (keepsAfter()) {
            afters_.erase(afters_.begin() + static_cast<std::ptrdiff_t>(from),
                          afters_.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }

    // The records from first to last have been read under their lock and
    // their changes told: the plan's changes from matchFrom_ on for the
    // first matched_ of them, then those of piece_. Most pieces find what the
    // plan said, every change the plan's for these records and no other.
    bool settle(int16_t first, int16_t last) {
        const size_t from = plannedFromNext(first);
        const size_t to = plannedTo(from, last);
        if (!diverged_ && (matched_ == 0 || matchFrom_ == from) && to - from == matched_) {
            next_ = to;
            return true;
        }
        std::vector<JournalChange> actual;
        actual.reserve(matched_ + piece_.size());
        for (size_t k = 0; k < matched_; ++k) actual.push_back(plannedChange(matchFrom_ + k));
        actual.insert(actual.end(), piece_.begin(), piece_.end());
        if (!failure_.ok()) return false;
        return correct(first, last, actual);
    }

    // The records from first to last have been read under their lock and
    // `actual` holds the changes about to be written: the journal is made to
    // hold exactly these for those records, and synced, before any of them
    // is written.
    bool correct(int16_t first, int16_t last, const std::vector<JournalChange>& actual) {
        // Changes told against a place in the plan that no longer held them
        // (settle) may still be the plan's own for these records, in order:
        // then there is nothing to put right.
        const size_t from = plannedFromNext(first);
        const size_t to = plannedTo(from, last);
        if (to - from == actual.size() && samePlanned(actual.data(), from, actual.size())) {
            next_ = to;
            return true;
        }
        auto within = [](int16_t record, int16_t low, int16_t high) { return record >= low && record <= high; };
        std::vector<bool> covered(actual.size(), false);
        for (Stretch& stretch : stretches_) {
            if (stretch.last < first || stretch.first > last) continue;
            const size_t begin = plannedFrom(stretch.first);
            const size_t end = plannedTo(begin, stretch.last);
            std::vector<JournalChange> now;
            for (size_t i = begin; i < end; ++i) {
                if (!within(planned_[i].record, first, last)) now.push_back(plannedChange(i));
            }
            if (!failure_.ok()) return false;
            for (size_t i = 0; i < actual.size(); ++i) {
                if (!within(actual[i].record, stretch.first, stretch.last)) continue;
                now.push_back(actual[i]);
                covered[i] = true;
            }
            std::sort(now.begin(), now.end(), byRecord);
            if (now.size() == end - begin && samePlanned(now.data(), begin, now.size())) continue;
            uint64_t share = 0;
            if (!store(stretch.first, now.data(), now.size(), share)) return false;
            sum_ = sum_ - stretch.share + share;
            stretch.share = share;
            forget(begin, end);
            for (size_t i = 0; i < now.size(); ++i) keep(begin + i, now[i]);
        }
        // A change of a record that no stretch holds gets a stretch of its own.
        for (size_t i = 0; i < actual.size(); ++i) {
            if (covered[i]) continue;
            const JournalChange& one = actual[i];
            uint64_t share = 0;
            if (!store(one.record, &one, 1, share)) return false;
            stretches_.insert(std::upper_bound(stretches_.begin(), stretches_.end(), one.record,
                                               [](int16_t r, const Stretch& s) { return r < s.first; }),
                              Stretch{one.record, one.record, share});
            keep(plannedFrom(one.record), one);
            sum_ += share;
        }
        Outcome committed = journal_->commit(pass_, seal(result_.selected));
        if (!committed) failure_ = committed;
        return committed.ok();
    }

    const EditKind& edit_;
    size_t fieldSize_;
    Journal* journal_;
    const JournalPass& entry_;
    uint32_t pass_;
    JournalLayout layout_;
    PassKeys keys_;
    JournalRule rule_;
    PassResult& result_;
    FunctionRef<void(int16_t, NotWrittenReason)> told_;
    FunctionRef<void(unsigned)> wrote_;
    FunctionRef<void(int16_t, bool)> waiting_;
    uint32_t checkPrefix_;  // the checksum of the pass and the edit, which every change's begins with
    bool planning_ = false;
    Outcome failure_;
    std::vector<JournalChange> piece_;         // the changes of the piece being read
    std::map<int16_t, uint64_t> knownPrints_;  // fingerprints of planned changes read back or put right
    unsigned unneeded_ = 0;
    std::vector<Planned> planned_;    // all of the plan, by record
    std::vector<Field> afters_;       // the field after of each, beside planned_, where the rule gives none
    uint64_t sum_ = 0;                // the seal's: of the stretches' shares
    std::vector<Stretch> stretches_;  // in record order
    std::vector<int16_t> unplanned_;  // records the plan could not read, ascending
    std::vector<uint8_t> bytes_;      // the stretch being packed: its first length_ bytes
    size_t length_ = 0;
    size_t open_ = 0;           // its changes
    int pieces_ = 0;            // planned into the stretch being packed
    int16_t stretchFirst_ = 0;  // its first record
    int16_t stretchLast_ = 0;   // and its last
    size_t next_ = 0;
    size_t matchFrom_ = 0;  // where in planned_ the piece's changes told so far are
    size_t matched_ = 0;    // how many of the piece's changes so far are the plan's, one after another
    bool diverged_ =
        false;  // a change of the piece was not the plan's next: piece_ holds it and those after         // where in planned_ the next piece's changes begin, as likely as not
    uint64_t openShare_ = 0;  // the sum of their checksums, in the entries layout
};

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
        for (int32_t r = first; r <= last && (r - first + 1) * size <= got; ++r) {
            tracker.planRecord(static_cast<int16_t>(r), buffer + (r - first) * size);
        }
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
        const bool changed =
            request.change ? request.change(file, running->currentRecord()) : edit.change(file, request.value);
        if (told && changed) request.changed(running->currentRecord(), before, edit.field(file));
        return changed;
    };
    UpdatePass pass(batch, file, change, edit.fieldOffset, edit.fieldSize);
    // A plain edit changes the stored bytes in place, by its rule (its
    // change of the stored field, journalRuleOf, worked out once for the
    // pass); a change of its own (an undo) sees each record in the file
    // object. Only the pass itself changes records so: a plain edit's plan
    // reads them on its own (planByReading).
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

    // The pass reads and writes the records itself, under their locks, so
    // the file needs no I/O buffer of its own. A dry run only reads; it
    // learns whether the pass itself could open the file for writing by
    // opening it so, and closing it at once.
    if (request.dryRun) {
        if (!file.open(ModeReadOnly, 0)) {
            return abandon(PassStop::Open, fileFailure(FileStep::Open, editFileName(edit.file), file));
        }
        UsersBbsFile probeUsers(hostUserDirectory(), UsersBbsFileName);
        UsersTxFile probeUsersTx(hostUserDirectory(), UsersTxFileName);
        RecordFile& probe = edit.file == EditFile::UsersBbs ? static_cast<RecordFile&>(probeUsers) : probeUsersTx;
        if (!probe.open(ModeReadWrite, 0)) {
            result.writeRefused = Outcome::failure("without --dry-run, %s could not be opened for writing: %s",
                                                   editFileName(edit.file), probe.lastReason());
        }
        probe.close();
    } else if (!file.open(ModeReadWrite, 0)) {
        return abandon(PassStop::Open, fileFailure(FileStep::OpenForWriting, editFileName(edit.file), file));
    }
    PassTracker tracker(edit, journal, entry, keys, rule, result, request.notWritten, request.wrote, request.waiting);
    // The plan, once whole, is synced before any record is written.
    auto commitPlan = [&]() -> Outcome {
        tracker.setPlanning(false);
        return tracker.failure().ok() ? journal->commit(entry.id, tracker.seal(result.selected)) : tracker.failure();
    };
    const Selection::Scanned* scanned = batch.scanned(edit.fieldOffset, edit.fieldSize, keys.key);
    if (journal != nullptr && scanned != nullptr && !request.change && edit.file == EditFile::UsersBbs &&
        edit.fieldSize <= sizeof scanned->field) {
        // The selection's scan read every selected record a moment ago: the
        // plan is taken from what it kept, span by span as the pass goes.
        // The pass itself reads each record again under its lock and puts
        // the journal right where one changed since.
        tracker.setPlanning(true);
        tracker.reserve(result.selected);
        uint8_t record[UsersBbsRecordSize] = {};
        uint8_t* field = record + edit.fieldOffset;
        for (int16_t from = 0; from < selected && tracker.failure().ok();) {
            if (batch.recordAt(from) < 0) {
                ++from;
                continue;
            }
            const int16_t to = UpdatePass::spanEnd(batch, from, file.recordSize());
            for (int16_t i = from; i < to; ++i) {
                const Selection::Scanned& one = scanned[i];
                std::memcpy(field, one.field, edit.fieldSize);
                if (!changeStoredField(edit, record, request.value)) continue;
                tracker.plan(batch.recordAt(i), one.fingerprint, one.whole, one.field, field);
            }
            (void)tracker.beforeWrites(batch.recordAt(from), batch.recordAt(static_cast<int16_t>(to - 1)));
            from = to;
        }
        if (Outcome committed = commitPlan(); !committed) {
            file.close();
            return abandon(PassStop::Journal, committed);
        }
    } else if (journal != nullptr && !request.change) {
        tracker.setPlanning(true);
        tracker.reserve(result.selected);
        planByReading(batch, file, pass.buffer(), tracker);
        if (Outcome committed = commitPlan(); !committed) {
            file.close();
            return abandon(PassStop::Journal, committed);
        }
    } else if (journal != nullptr) {
        // An undo's plan: each record taken into the file object, as its
        // change wants it.
        UpdatePass planner(batch, file, change, edit.fieldOffset, edit.fieldSize);
        if (!planner.ready()) {
            file.close();
            return abandon(PassStop::Memory, Outcome::failure("not enough memory for the update pass"));
        }
        running = &planner;
        planner.setWriting(false);
        planner.setObserver(&tracker);
        tracker.setPlanning(true);
        tracker.reserve(result.selected);
        while (!planner.done()) planner.step();
        if (Outcome committed = commitPlan(); !committed) {
            file.close();
            return abandon(PassStop::Journal, committed);
        }
    }
    if (request.planned) request.planned();

    running = &pass;
    if (!request.change) pass.setStoredChange(storedChange);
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
    if (journal != nullptr) {
        Outcome finished = journal->finish(entry.id, JournalCounts{result.selected, result.written, result.notWritten},
                                           &result.dropped);
        // The records are written whatever the journal can keep of the end.
        if (!finished && result.problem.ok()) {
            result.problem = Outcome::failure(static_cast<int>(PassStop::None),
                                              "the pass was done; its end could not be recorded: %s", finished.why());
        }
    }
    return result;
}

}  // namespace rosterix
