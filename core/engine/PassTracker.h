// The journal's side of one pass (an UpdateObserver of the pass engine):
// its planned changes, stretch by stretch, in memory as in the journal,
// and the records not written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "core/edits/EditTable.h"
#include "core/engine/PassResult.h"
#include "core/engine/UpdatePass.h"
#include "core/journal/JournalFormat.h"
#include "host/Journal.h"
#include "support/FunctionRef.h"
#include "support/Outcome.h"

namespace rosterix {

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
    // A planned change as the pass keeps it in memory: the record, the whole
    // record's hash and the field before, 10 bytes. The field after follows
    // from the edit's rule, or, for a pass whose changes are each their own
    // (an undo), is kept after the field before where both fit, else beside.
    // The user's fingerprint is in the journal's stretch: the pass holds a
    // record against the plan by the whole record's hash, which covers the
    // name and the sex, and reads a stretch back only to put it right.
    struct Planned {
        uint8_t whole[4];
        uint8_t before[JournalFieldMax];
        int16_t record;
    };
    static_assert(sizeof(Planned) <= 10);

    using Field = std::array<uint8_t, JournalFieldMax>;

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
    void setPlanning(bool planning);
    // Room for the plan of this many records at most, taken at once.
    void reserve(size_t records);
    const Outcome& failure() const { return failure_; }

    // The seal of the plan as it stands, with its proof.
    JournalSeal seal(unsigned matched) const;

    bool mayChangeAll(int16_t firstRecord, int16_t lastRecord) override;

    bool mayChange(int16_t record, NotWrittenReason& why) override;

    bool changed(int16_t record, const uint8_t* newBytes, const uint8_t* oldField) override;

    // Records of a plain edit as the plan reads them (in the file's own byte
    // order), in record order: `count` records of `size` bytes from record
    // `first` on, each planned when the edit's rule changes it.
    void planRecords(int16_t first, const uint8_t* bytes, size_t count, size_t size);

    // A change of the plan, in record order: the record, its user's
    // fingerprint, the whole record's hash, and the field before and after,
    // as stored. It goes into the stretch of the piece being planned.
    void plan(int16_t record, uint64_t fingerprint, uint32_t whole, const uint8_t* before, const uint8_t* after);

    bool beforeWrites(int16_t firstRecord, int16_t lastRecord) override;

    void wrote(unsigned written) override;

    void notWritten(int16_t record, NotWrittenReason reason) override;

    void waiting(int16_t record, bool on) override;

    // The records reported not written that needed no write.
    unsigned unneeded() const { return unneeded_; }

private:
    // A change as the journal keeps it, its fields as stored.
    JournalChange changeOf(int16_t record, uint64_t fingerprint, uint32_t whole, const uint8_t* before,
                           const uint8_t* after) const;

    // A record the edit's rule changes into the plan, its user's fingerprint
    // and its field after worked out.
    void planChange(int16_t record, const uint8_t* bytes, uint64_t fingerprint, const uint8_t* after);

    // Whether the record is one the pass was to change: planned, found
    // changed since the plan, or never read for it.
    bool mayNeedWriting(int16_t record) const;

    struct Stretch {
        int16_t first;
        int16_t last;
        uint64_t share;  // of the seal's sum
    };

    bool keepsAfter() const { return keepsEachChange(layout_); }
    // A field of 2 bytes or less leaves room in a planned change for the
    // field after beside the field before: none is kept apart.
    // (The field after from byte AfterAt of the field before on.)
    static constexpr size_t AfterAt = JournalFieldMax / 2;
    bool afterInPlanned() const { return keepsAfter() && fieldSize_ <= AfterAt; }

    // A stretch of the plan ends after this many pieces, or once it holds
    // this many bytes: a row of some 47 KiB, each row costing the journal's
    // database about as much as a few hundred changes do. SQLite keeps a row
    // longer than a page in overflow pages that it fills whole and only the
    // row's head in a leaf page beside other rows' heads, so the pages of a
    // pass's stretches are nearly full (rows of up to 7 KiB, two to a page
    // of the journal's 16 KiB, left one page in ten empty). A stretch put
    // right during the pass is stored anew whole: one such row.
    static constexpr int StretchPieces = 128;
    static constexpr size_t StretchBytes = 48000;

    // The stretch of the pieces planned since the last one ended is stored
    // (none at all when it holds no change: the pass has none yet).
    void endStretch();

    // The stretch being packed into bytes_: `open_` changes so far, and in
    // the entries layout the sum of their checksums.
    void openStretch();

    // Room for `n` more bytes of the stretch, at its end.
    uint8_t* grow(size_t n);

    bool addToStretch(const JournalChange& c);

    // A change in a rule layout, whose field after is the rule's: the
    // record, the fingerprint, the whole record's hash (in the keyed layout)
    // and the field before go into the stretch.
    void packRuled(int16_t record, uint64_t fingerprint, uint32_t whole, const uint8_t* before);
    // The same in the runs layout: the record joins the open run where it
    // follows its last record with the same field before, else begins one.
    void packRun(int16_t record, uint64_t fingerprint, uint32_t whole, const uint8_t* before);

    // Stores the open stretch as the one that begins at firstRecord (none
    // at all when it holds no change); `share` gets its part of the seal's
    // sum.
    bool closeStretch(int16_t firstRecord, uint64_t& share);

    // Stores these changes as the stretch that begins at firstRecord.
    bool store(int16_t firstRecord, const JournalChange* changes, size_t count, uint64_t& share);

    // Where the plan's changes of records from `record` on begin in planned_.
    size_t plannedFrom(int16_t record) const;
    // A piece's records are few: counted from where they begin.
    size_t plannedTo(size_t from, int16_t last) const;
    // The pass goes in record order: a piece's changes begin where the last
    // one's ended, unless a correction moved them.
    size_t plannedFromNext(int16_t record) const;

    JournalChange plannedChange(size_t i);

    // The fingerprint of a planned change: one the pass put right it knows,
    // the others it reads back from the stretch the journal holds.
    uint64_t printOf(size_t i);

    // The whole record's hash tells the user as well: of one name and sex,
    // one fingerprint.
    bool samePlanned(const JournalChange& a, size_t i) const;

    bool samePlannedRecord(size_t i, int16_t record, uint32_t whole, const uint8_t* before, const uint8_t* after) const;

    bool samePlanned(const JournalChange* a, size_t from, size_t count) const;

    // A change into the plan at `at`; one put right by the pass keeps its
    // fingerprint at hand, as the journal now holds it.
    void keep(size_t at, const JournalChange& c, bool putRight = true);

    void forget(size_t from, size_t to);

    // The records from first to last have been read under their lock and
    // their changes told: the plan's changes from matchFrom_ on for the
    // first matched_ of them, then those of piece_. Most pieces find what the
    // plan said, every change the plan's for these records and no other.
    bool settle(int16_t first, int16_t last);

    // The records from first to last have been read under their lock and
    // `actual` holds the changes about to be written: the journal is made to
    // hold exactly these for those records, and synced, before any of them
    // is written.
    bool correct(int16_t first, int16_t last, const std::vector<JournalChange>& actual);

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
    size_t open_ = 0;  // its changes
    int pieces_ = 0;   // planned into the stretch being packed
    // The open run of the stretch being packed (the runs layout): where its
    // count is in bytes_, its records, the record after its last, whether its
    // field before is the run before's, and that field.
    size_t runAt_ = 0;
    uint16_t runRecords_ = 0;
    int32_t runNext_ = 0;
    bool runSame_ = false;
    uint8_t runBefore_[JournalFieldMax] = {};
    int16_t stretchFirst_ = 0;  // its first record
    int16_t stretchLast_ = 0;   // and its last
    size_t next_ = 0;
    size_t matchFrom_ = 0;  // where in planned_ the piece's changes told so far are
    size_t matched_ = 0;    // how many of the piece's changes so far are the plan's, one after another
    bool diverged_ =
        false;  // a change of the piece was not the plan's next: piece_ holds it and those after         // where in planned_ the next piece's changes begin, as likely as not
    uint64_t openShare_ = 0;  // the sum of their checksums, in the entries layout
};

}  // namespace rosterix
