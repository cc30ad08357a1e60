// A selection of users: its criteria and the records a scan found. The
// criteria beyond level and sex, which only the commands give, are flags
// that a user has or lacks, a pattern for the name and ranges of record
// numbers. A user is selected when every criterion given holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/edits/SexFilter.h"
#include "support/FlagSet.h"
#include "support/FunctionRef.h"
#include "support/Outcome.h"
#include "support/SipHash.h"
#include "userfiles/RecordFile.h"

namespace rosterix {

// Records first to last (0-based, as the files count them); a range with an
// open end has last OpenEnd and runs to the file's last record.
struct RecordRange {
    static constexpr int16_t OpenEnd = INT16_MAX;
    int16_t first = 0;
    int16_t last = 0;
};

struct SelectionCriteria {
    // Each set empty when not given (the command line refuses an empty one).
    // A user must have every flag of `has`, none of `lacks`. The expiry sets
    // look at UsersTx.Bbs: a user without a record there matches none of them.
    FlagSet hasAccess;
    FlagSet lacksAccess;
    FlagSet hasExpiryOn;
    FlagSet lacksExpiryOn;
    FlagSet hasExpiryOff;
    FlagSet lacksExpiryOff;

    // A wildcard pattern (support/Wildcard.h) in code page 437, the bytes of
    // the name in Users.Bbs, terminated; empty for every name.
    static constexpr size_t NamePatternMax = 255;
    char namePattern[NamePatternMax + 1] = {};

    // The records to look at, ascending, apart and not touching; none for
    // every record.
    static constexpr int MaxRanges = 64;
    RecordRange ranges[MaxRanges] = {};
    int rangeCount = 0;

    bool expiryGiven() const {
        return hasExpiryOn.value() != 0 || lacksExpiryOn.value() != 0 || hasExpiryOff.value() != 0 ||
               lacksExpiryOff.value() != 0;
    }
    // Any criterion that needs the record of Users.Bbs read.
    bool recordGiven() const {
        return hasAccess.value() != 0 || lacksAccess.value() != 0 || namePattern[0] != '\0' || expiryGiven();
    }
};

class UsersBbsFile;
class UsersTxFile;

// A selection as data: the criteria (a user level, a sex filter and the
// criteria beyond them) and the record numbers that the last scan of
// "Users.Bbs" collected, with what the scan kept of each for a pass's plan.
// The menu's edits hold one through BatchEdit, which asks for the criteria;
// the commands and the pass engine use it as it is.
class Selection {
public:
    Selection();
    ~Selection();
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

    // Frees the old list and allocates a new one of at least `minimum` entries
    // (the host's count of user records when that is larger), every entry -1.
    // The capacity never exceeds MaxCapacity. False when the host cannot supply
    // the list: then there is no list and the capacity is 0.
    bool allocList(int32_t minimum = 0);
    // Entry i becomes i, for every i below the capacity (the list is left as
    // it is).
    void selectAll();
    // The selection becomes these record numbers (ascending), as a scan
    // would leave it; false when the list cannot be allocated.
    bool selectNumbers(const int16_t* numbers, int16_t count);
    // Entry i, or -1 when i is not below the capacity.
    int16_t recordAt(int16_t i) const {
        if (i < 0 || i >= capacity) return -1;
        if (everyRecord) return i;
        return i < written ? recordNumbers[i] : -1;
    }

    // The criteria: a level (0 for all levels) and a sex filter, and the
    // criteria of the commands beyond them (none by default; the menu gives
    // none).
    void setLevelFilter(uint16_t level) { filterLevel = level; }
    void setSexFilter(SexFilter sex) { filterSex = sex; }
    void setCriteria(const SelectionCriteria& given) { more = given; }

    uint16_t levelFilter() const { return filterLevel; }
    SexFilter sexFilter() const { return filterSex; }
    const SelectionCriteria& criteria() const { return more; }
    int16_t selectedCount() const { return matchCount; }
    // Entry i is record i for every entry (a selection without a filter).
    bool selectsEveryRecord() const { return everyRecord; }
    int16_t listCapacity() const { return capacity; }

    // Collects the matching record numbers and gives their count, in one
    // reading of "Users.Bbs" (and, for an expiry criterion, of
    // "UsersTx.Bbs" beside it, record by record), which looks only at the
    // records of the ranges when ranges are given. Without any filter it
    // takes 0 to capacity - 1 and does not read "Users.Bbs" (it opens it only
    // when the host counts no users, to tell why); with ranges alone it
    // reads no record, only the file's length: numbers past its last record
    // are not selected. A missing "UsersTx.Bbs" holds no user's record.
    // Prints nothing: `progress` is called with true once the reading of the
    // file begins, then with false before each record is read. A failure's
    // code is a ScanFailure; it leaves no selection.
    enum ScanFailure : int {
        ScanUnreadable = 1,  // "Users.Bbs" (or "UsersTx.Bbs", for an expiry criterion) could not be opened
        ScanNoMemory = 2,    // the list could not be allocated
        ScanIncomplete = 3,  // a record could not be read: no selection that misses users is ever edited
    };
    Result<int16_t> scan(FunctionRef<void(bool starting)> progress = {});

    // Asked before a scan: a scan that opens "Users.Bbs" leaves it open (read
    // only, unbuffered) for takeUsersFile, so that whoever reads the selected
    // records next needs no open of its own.
    void keepUsersFileOpen() { keepUsers = true; }
    // The file the last scan left open, or null (it opened none, or failed).
    std::unique_ptr<UsersBbsFile> takeUsersFile();

    // The size of the list is a 16-bit count of bytes.
    static constexpr int16_t MaxCapacity = MaxRecordCount;

    // What a scan that reads the records keeps of each one it selects, when
    // asked to before it: the fingerprint of its user (as an edit's pass
    // keeps it, EditLayout, under the journal's `key`), the hash of the
    // record but the field, and the stored bytes of one field of Users.Bbs,
    // so that a pass on that field can take its plan without reading the
    // file again.
    struct Scanned {
        uint64_t fingerprint;
        uint32_t whole;
        uint8_t field[4];
    };
    void keepField(size_t offset, size_t size, const SipKey& key) {
        keptOffset = offset;
        keptSize = size;
        keptKey = key;
    }
    // One for each selected record, in order, of the field at `offset`
    // (`size` bytes) under `key`; null when the last scan kept none of that
    // field (it read no record, or was not asked to).
    const Scanned* scanned(size_t offset, size_t size, const SipKey& key) const {
        const bool whole = !kept.empty() && kept.size() == static_cast<size_t>(matchCount);
        const bool sameKey = key.k0 == keptKey.k0 && key.k1 == keptKey.k1;
        return whole && sameKey && offset == keptOffset && size == keptSize ? kept.data() : nullptr;
    }

private:
    void freeList();  // no list, capacity 0
    // allocList, with every entry -1 when `cleared`, else as allocated.
    // `counted`: minimum is the count of the open file, which the host is
    // not asked for again.
    bool allocate(int32_t minimum, bool cleared, bool counted = false);
    // The criteria beyond level and sex, on the record each file object
    // holds; `usersTx` null when UsersTx.Bbs holds no record for the user.
    bool matchesMore(const UsersBbsFile& users, const UsersTxFile* usersTx) const;

    // The next selected record, at the entry after the last one written.
    void append(int16_t record) {
        recordNumbers[matchCount++] = record;
        written = matchCount;
    }

    int16_t* recordNumbers = nullptr;
    int16_t capacity = -1;
    int16_t written = 0;       // entries written, from the first; the others are -1
    bool everyRecord = false;  // entry i is i, without a list
    int16_t matchCount = 0;
    size_t keptOffset = 0;
    size_t keptSize = 0;  // 0: nothing kept
    SipKey keptKey;
    std::vector<Scanned> kept;
    bool keepUsers = false;
    std::unique_ptr<UsersBbsFile> openUsers;
    uint16_t filterLevel = 0;
    SexFilter filterSex = SexFilter::All;
    SelectionCriteria more;
};

}  // namespace rosterix
