/*
 * Keeps a pass's journal in step with what the pass does to the records. While planning, changes
 * are packed into stretches, each a row of the journal, and a compact copy stays in memory in
 * ascending record order. In the pass itself each change is held against that copy; where a span
 * differs, the stretches it touches are stored again and the plan is committed with a new seal.
 * For each span, `changed` is called for its records first and beforeWrites after them. A failure
 * is kept in failure_ and makes beforeWrites return false. Without a journal there is no plan to
 * compare.
 */
#include "core/engine/PassTracker.h"

#include <algorithm>
#include <cstring>

#include "support/LittleEndian.h"

namespace rosterix {

namespace {

bool byRecord(const JournalChange& a, const JournalChange& b) { return a.record < b.record; }

}  // namespace

void PassTracker::setPlanning(bool planning) {
    // The last stretch may hold too few pieces for beforeWrites to have ended it. Without this
    // call its changes would be in planned_ but not in the journal.
    if (planning_ && !planning) endStretch();
    planning_ = planning;
}

void PassTracker::reserve(size_t records) {
    planned_.reserve(records);
    if (keepsAfter() && !afterInPlanned()) afters_.reserve(records);
}

JournalSeal PassTracker::seal(unsigned matched) const {
    JournalSeal seal;
    seal.matched = matched;
    seal.entries = static_cast<uint32_t>(planned_.size());
    seal.sum = sum_;
    // The proof is worked out last because it takes in the seal itself, with its counts and sum
    // filled in.
    seal.proof = sealProof(keys_, entry_, seal);
    return seal;
}

// True when no record of the span was unreadable for the plan, so the caller needs no check record
// by record. With 7 and 20 in unplanned_, the span 8 to 19 finds 20, which lies past its end, and
// passes; 8 to 20 does not.
bool PassTracker::mayChangeAll(int16_t firstRecord, int16_t lastRecord) {
    if (planning_ || journal_ == nullptr || unplanned_.empty()) return true;
    const auto at = std::lower_bound(unplanned_.begin(), unplanned_.end(), firstRecord);
    return at == unplanned_.end() || *at > lastRecord;
}

// A record the plan could not read has no entry in the journal, so it may not be changed now even
// if it has become readable. `why` is set only when the answer is false.
bool PassTracker::mayChange(int16_t record, NotWrittenReason& why) {
    if (planning_ || journal_ == nullptr || unplanned_.empty()) return true;
    if (!std::binary_search(unplanned_.begin(), unplanned_.end(), record)) return true;
    why = NotWrittenReason::Unreadable;
    return false;
}

JournalChange PassTracker::changeOf(int16_t record, uint64_t fingerprint, uint32_t whole, const uint8_t* before,
                                    const uint8_t* after) const {
    JournalChange c;
    c.record = record;
    c.fingerprint = fingerprint;
    c.whole = whole;
    copyStoredField(c.before, before, fieldSize_);
    copyStoredField(c.after, after, fieldSize_);
    return c;
}

// Takes a change in either stage: while planning it enters the plan, later it is compared with it.
// newBytes is the record with its new field, oldField the field before. planRecords hashes a
// record before its change and this method after it, so a match relies on the hash being the same
// for both.
bool PassTracker::changed(int16_t record, const uint8_t* newBytes, const uint8_t* oldField) {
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
        // The piece's changes are expected in plan order from next_ on: with next_ at 40, the
        // third change is compared with planned_[42]. The start and the count are then enough for
        // settle to rebuild them from the plan.
        const size_t i = matchFrom_ + matched_;
        if (i < planned_.size() && samePlannedRecord(i, record, whole, oldField, after)) {
            ++matched_;
            return true;
        }
        diverged_ = true;
    }
    piece_.push_back(
        changeOf(record, userFingerprint(edit_.file, newBytes, layout_, &keys_.key), whole, oldField, after));
    return true;
}

// `bytes` holds `count` records of `size` bytes, the first of them numbered `first`: with first
// 100, i = 3 is record 103. The rule writes to a copy of the field, so the records stay as read.
// Only the inner loop moves i on, until 16 changing records are gathered or the input ends.
void PassTracker::planRecords(int16_t first, const uint8_t* bytes, size_t count, size_t size) {
    // Of every few records the edit changes, the fingerprints at once.
    constexpr size_t Batch = 16;
    for (size_t i = 0; i < count;) {
        const uint8_t* records[Batch];
        int16_t numbers[Batch];
        uint8_t afters[Batch][JournalFieldMax];
        size_t n = 0;
        for (; i < count && n < Batch; ++i) {
            const uint8_t* record = bytes + i * size;
            const uint8_t* field = record + edit_.fieldOffset;
            applyRule(rule_, fieldSize_, field, afters[n]);
            // An unchanged record does not advance n, so the next one reuses its slot in `afters`
            // and it never enters the plan.
            if (sameStoredField(field, afters[n], fieldSize_)) continue;
            records[n] = record;
            numbers[n++] = static_cast<int16_t>(first + static_cast<int32_t>(i));
        }
        uint64_t prints[Batch];
        userFingerprints(edit_.file, records, n, layout_, &keys_.key, prints);
        for (size_t k = 0; k < n; ++k) planChange(numbers[k], records[k], prints[k], afters[k]);
    }
}

// Where the new values follow from a rule, the entry is packed directly, without building a
// JournalChange. `after` must then be what applyRule gives for this field, since it is not
// compared here as addToStretch would do.
void PassTracker::planChange(int16_t record, const uint8_t* bytes, uint64_t fingerprint, const uint8_t* after) {
    const uint8_t* field = bytes + edit_.fieldOffset;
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

// Packs the change into the open stretch, starting one if it is the first, and appends it to
// planned_. Changes must come in ascending record order, because the lookups do a binary search on
// planned_.
void PassTracker::plan(int16_t record, uint64_t fingerprint, uint32_t whole, const uint8_t* before,
                       const uint8_t* after) {
    if (!failure_.ok()) return;
    const JournalChange c = changeOf(record, fingerprint, whole, before, after);
    if (open_ == 0) openStretch();
    if (!addToStretch(c)) return;
    keep(planned_.size(), c, false);
}

// Ends the account of one span. While planning it only groups spans into stretches; in the pass it
// brings the plan into line with the changes reported, which must happen before the span's records
// are written. On false the reason is in failure_. The piece's state is cleared either way, so the
// next span starts afresh.
bool PassTracker::beforeWrites(int16_t firstRecord, int16_t lastRecord) {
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

void PassTracker::wrote(unsigned written) {
    if (wrote_) wrote_(written);
}

void PassTracker::notWritten(int16_t record, NotWrittenReason reason) {
    // What is met while planning neither enters the result nor reaches told_. Unreadable records
    // are added in call order, which must be ascending for the binary searches in mayChange and
    // mayChangeAll.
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

void PassTracker::waiting(int16_t record, bool on) {
    if (waiting_) waiting_(record, on);
}

// Looks where a change can stand: the plan, the piece's changes that left the plan, and the
// records the plan could not read. Those counted in matched_ are entries of planned_ already.
bool PassTracker::mayNeedWriting(int16_t record) const {
    const size_t at = plannedFrom(record);
    if (at < planned_.size() && planned_[at].record == record) return true;
    if (std::any_of(piece_.begin(), piece_.end(), [record](const JournalChange& c) { return c.record == record; })) {
        return true;
    }
    return std::find(unplanned_.begin(), unplanned_.end(), record) != unplanned_.end();
}

void PassTracker::endStretch() {
    if (pieces_ == 0) return;
    // A stretch without changes stores no row, but its range is still noted, with a share of 0. If
    // a record in it changes after all, correct finds the range and stores the row then.
    Stretch stretch{stretchFirst_, stretchLast_, 0};
    if (failure_.ok() && open_ > 0) (void)closeStretch(stretchFirst_, stretch.share);
    open_ = 0;
    length_ = 0;
    pieces_ = 0;
    sum_ += stretch.share;
    stretches_.push_back(stretch);
}

void PassTracker::openStretch() {
    open_ = 0;
    openShare_ = 0;
    length_ = 0;
    runRecords_ = 0;
    runNext_ = 0;
    if (!keepsAfter()) {
        // A ruled stretch names its rule once for all its changes: the kind at byte 4, then the
        // operand. Bytes 0 to 3 wait for the checksum, which closeStretch can only work out when
        // the rest is complete.
        uint8_t* head = grow(RuleHeadBytes + fieldSize_);
        head[4] = rule_.kind;
        std::memcpy(head + RuleHeadBytes, rule_.operand, fieldSize_);
    }
}

// The pointer returned is good only until the next call, since resizing may move the buffer. That
// is why packRun remembers the head of its run as an offset.
uint8_t* PassTracker::grow(size_t n) {
    if (length_ + n > bytes_.size()) {
        // Room for a whole stretch at once (its last piece takes it past
        // StretchBytes), then a quarter more at a time.
        const size_t room = std::max(
            length_ + n, bytes_.empty() ? StretchBytes + StretchBytes / 16 : bytes_.size() + bytes_.size() / 4);
        bytes_.reserve(room);
        bytes_.resize(room);
    }
    uint8_t* at = bytes_.data() + length_;
    length_ += n;
    return at;
}

bool PassTracker::addToStretch(const JournalChange& c) {
    if (keepsAfter()) {
        // Here each change has its own checksum, and the stretch's share is their sum. A ruled
        // stretch has a single checksum instead, and that is its share.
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
        // packRuled counts the change in open_ itself, hence the return before the increment
        // below.
        packRuled(c.record, c.fingerprint, c.whole, c.before);
        return true;
    }
    ++open_;
    return true;
}

// Packs consecutive records with the same old field as one run: the distance from the end of the
// run before, a count with a flag, the old field if it differs, then each record's fingerprint and
// hash. Records 4, 5, 6 and 9 with one old value give distance 4 and count 3, then distance 2 (9 -
// 7) and count 1, with the field not repeated.
void PassTracker::packRun(int16_t record, uint64_t fingerprint, uint32_t whole, const uint8_t* before) {
    uint8_t* p = nullptr;
    if (runRecords_ > 0 && record == runNext_ && runRecords_ < RunMostRecords &&
        sameStoredField(before, runBefore_, fieldSize_)) {
        p = grow(RunRecordBytes);
        ++runRecords_;
    } else {
        // runNext_ is one past the last record packed, so a repeated record is refused as well as
        // an earlier one. The unsigned distance below could not express a step back.
        if (record < runNext_) {
            failure_ = Outcome::failure("the plan of record %d came out of order", record + 1);
            return;
        }
        // A run of its own; its field before said only where the run
        // before held another.
        const bool same = open_ > 0 && sameStoredField(before, runBefore_, fieldSize_);
        const auto distance = static_cast<uint32_t>(record - runNext_);
        p = grow(leb128Bytes(distance) + 2 + (same ? 0 : fieldSize_) + RunRecordBytes);
        p = putLeb128(p, distance);
        runAt_ = static_cast<size_t>(p - bytes_.data());
        runSame_ = same;
        p += 2;
        if (!same) {
            copyStoredField(p, before, fieldSize_);
            copyStoredField(runBefore_, before, fieldSize_);
            p += fieldSize_;
        }
        runRecords_ = 1;
    }
    runNext_ = static_cast<int32_t>(record) + 1;
    // The head is rewritten with every record, so the count is right wherever the stretch happens
    // to end and a run needs no closing step.
    putLittle(bytes_.data() + runAt_, runRecords_ | (runSame_ ? RunSameBefore : 0u), 2);
    putLittle(p, fingerprint, 6);
    putLittle(p + 6, whole, 4);
    ++open_;
}

void PassTracker::packRuled(int16_t record, uint64_t fingerprint, uint32_t whole, const uint8_t* before) {
    if (layout_ == JournalLayout::KeyedRuns) {
        packRun(record, fingerprint, whole, before);
        return;
    }
    // In the other layouts each change is an entry of its own: record number, fingerprint, the
    // whole record's hash where the layout is keyed, and the old field.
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

// The checksum covers the first record's number and everything after its own four bytes, so it is
// written last. A stretch left without changes is passed to the journal with length 0 and has a
// share of 0.
bool PassTracker::closeStretch(int16_t firstRecord, uint64_t& share) {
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

// Works in the same buffer and counters as planning, so no planned stretch may be open. Changes
// must be in ascending order, and firstRecord must be the stretch's own, because printOf finds the
// row by it.
bool PassTracker::store(int16_t firstRecord, const JournalChange* changes, size_t count, uint64_t& share) {
    openStretch();
    for (size_t i = 0; i < count; ++i) {
        if (!addToStretch(changes[i])) return false;
    }
    return closeStretch(firstRecord, share);
}

size_t PassTracker::plannedFrom(int16_t record) const {
    return static_cast<size_t>(std::lower_bound(planned_.begin(), planned_.end(), record,
                                                [](const Planned& p, int16_t r) { return p.record < r; }) -
                               planned_.begin());
}

size_t PassTracker::plannedTo(size_t from, int16_t last) const {
    size_t to = from;
    while (to < planned_.size() && planned_[to].record <= last) ++to;
    return to;
}

// Tries the place where the last span ended before searching. With planned records 3, 8 and 15 and
// next_ at 2, a span from 10 fits at once, since 8 is below it and 15 is not. The check is needed
// because correct can insert or remove entries and leave next_ out of place.
size_t PassTracker::plannedFromNext(int16_t record) const {
    const size_t at = next_;
    const bool there = at <= planned_.size() && (at == 0 || planned_[at - 1].record < record) &&
                       (at == planned_.size() || planned_[at].record >= record);
    return there ? at : plannedFrom(record);
}

// Rebuilds a full change from its compact entry. The new value comes from the second half of
// `before`, from afters_ at the same index, or from the rule. Finding the fingerprint can fail, so
// callers check failure_ before they use the result.
JournalChange PassTracker::plannedChange(size_t i) {
    const Planned& p = planned_[i];
    JournalChange c;
    c.record = p.record;
    c.fingerprint = printOf(i);
    std::memcpy(&c.whole, p.whole, 4);
    if (afterInPlanned()) {
        std::memcpy(c.before, p.before, AfterAt);
        std::memcpy(c.after, p.before + AfterAt, AfterAt);
    } else if (keepsAfter()) {
        std::memcpy(c.before, p.before, JournalFieldMax);
        std::memcpy(c.after, afters_[i].data(), JournalFieldMax);
    } else {
        std::memcpy(c.before, p.before, JournalFieldMax);
        applyRule(rule_, fieldSize_, c.before, c.after);
    }
    return c;
}

// planned_ holds no fingerprints, so they are read back from the journal. One question unpacks the
// record's whole stretch and remembers all its fingerprints, which serves its neighbours too; one
// already remembered is not replaced. The 0 returned on failure is no fingerprint, and failure_ is
// then set.
uint64_t PassTracker::printOf(size_t i) {
    const int16_t record = planned_[i].record;
    if (const auto known = knownPrints_.find(record); known != knownPrints_.end()) return known->second;
    const auto stretch = std::find_if(stretches_.begin(), stretches_.end(),
                                      [record](const Stretch& s) { return s.first <= record && record <= s.last; });
    bool found = false;
    if (stretch != stretches_.end()) {
        StretchProof proof;
        const Outcome read = journal_->stretches(pass_, [&](int16_t first, const uint8_t* bytes, size_t length) {
            // True passes on to the next stored stretch; false ends the reading once the wanted
            // one is unpacked.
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

bool PassTracker::samePlanned(const JournalChange& a, size_t i) const {
    return samePlannedRecord(i, a.record, a.whole, a.before, a.after);
}

bool PassTracker::samePlannedRecord(size_t i, int16_t record, uint32_t whole, const uint8_t* before,
                                    const uint8_t* after) const {
    const Planned& p = planned_[i];
    if (record != p.record || std::memcmp(&whole, p.whole, 4) != 0 || !sameStoredField(before, p.before, fieldSize_)) {
        return false;
    }
    if (afterInPlanned()) return sameStoredField(after, p.before + AfterAt, fieldSize_);
    if (keepsAfter()) return sameStoredField(after, afters_[i].data(), fieldSize_);
    uint8_t planned[JournalFieldMax];
    applyRule(rule_, fieldSize_, p.before, planned);
    return sameStoredField(after, planned, fieldSize_);
}

bool PassTracker::samePlanned(const JournalChange* a, size_t from, size_t count) const {
    for (size_t i = 0; i < count; ++i) {
        if (!samePlanned(a[i], from + i)) return false;
    }
    return true;
}

// `at` must be the place that keeps planned_ ascending. afters_, where it is used, gets its value
// at the same index, and forget removes from both, so the two stay parallel.
void PassTracker::keep(size_t at, const JournalChange& c, bool putRight) {
    Planned p{{}, {}, c.record};
    if (putRight) knownPrints_[c.record] = c.fingerprint;
    std::memcpy(p.whole, &c.whole, 4);
    if (afterInPlanned()) {
        std::memcpy(p.before, c.before, AfterAt);
        std::memcpy(p.before + AfterAt, c.after, AfterAt);
    } else {
        std::memcpy(p.before, c.before, JournalFieldMax);
    }
    if (at == planned_.size()) {
        planned_.push_back(p);
    } else {
        planned_.insert(planned_.begin() + static_cast<std::ptrdiff_t>(at), p);
    }
    if (keepsAfter() && !afterInPlanned()) {
        Field after{};
        std::memcpy(after.data(), c.after, JournalFieldMax);
        afters_.insert(afters_.begin() + static_cast<std::ptrdiff_t>(at), after);
    }
}

void PassTracker::forget(size_t from, size_t to) {
    planned_.erase(planned_.begin() + static_cast<std::ptrdiff_t>(from),
                   planned_.begin() + static_cast<std::ptrdiff_t>(to));
    if (keepsAfter() && !afterInPlanned()) {
        afters_.erase(afters_.begin() + static_cast<std::ptrdiff_t>(from),
                      afters_.begin() + static_cast<std::ptrdiff_t>(to));
    }
}

// The quick way out needs the matched changes to be all that the plan holds for the span. If the
// plan has 4, 6 and 9 and the pass changed only 4 and 6, each change matched, but 2 is not 3, so 9
// must come out of the journal.
bool PassTracker::settle(int16_t first, int16_t last) {
    const size_t from = plannedFromNext(first);
    const size_t to = plannedTo(from, last);
    if (!diverged_ && (matched_ == 0 || matchFrom_ == from) && to - from == matched_) {
        next_ = to;
        return true;
    }
    // The full list is gathered before correct runs, because matchFrom_ is a position in planned_
    // as it stands now.
    std::vector<JournalChange> actual;
    actual.reserve(matched_ + piece_.size());
    for (size_t k = 0; k < matched_; ++k) actual.push_back(plannedChange(matchFrom_ + k));
    actual.insert(actual.end(), piece_.begin(), piece_.end());
    if (!failure_.ok()) return false;
    return correct(first, last, actual);
}

// Rebuilds each stretch the span touches from its planned changes outside the span and the actual
// ones inside. Take a stretch 1 to 100 with 45, 50 and 70 planned, and a span 41 to 60 that
// changed 45 and 52: 70 is kept, 45 and 52 are added, and 45, 52, 70 are stored in place of the
// old plan.
bool PassTracker::correct(int16_t first, int16_t last, const std::vector<JournalChange>& actual) {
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
        // The kept changes were added before the actual ones, so the list can be out of order,
        // which packRun refuses and the comparison below would take for a difference.
        std::sort(now.begin(), now.end(), byRecord);
        if (now.size() == end - begin && samePlanned(now.data(), begin, now.size())) continue;
        uint64_t share = 0;
        // The row is stored before sum_, the share and planned_ are updated, so after a failure
        // here they still describe the stretch as it was before.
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
    // The entries and the sum may have changed, so the earlier seal no longer fits the plan. The
    // commit comes after the last stretch is stored, and its failure keeps the span from being
    // reported as settled.
    Outcome committed = journal_->commit(pass_, seal(result_.selected));
    if (!committed) failure_ = committed;
    return committed.ok();
}

}  // namespace rosterix
