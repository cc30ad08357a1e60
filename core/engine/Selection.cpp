// The selection: its list of record numbers and the scan that fills it.
#include "core/engine/Selection.h"

#include <algorithm>
#include <cstring>

#include "core/journal/JournalFormat.h"
#include "host/Dos.h"
#include "host/HostServices.h"
#include "host/String.h"
#include "support/LittleEndian.h"
#include "support/Wildcard.h"
#include "userfiles/FileFailure.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

Selection::Selection() = default;
Selection::~Selection() { freeList(); }

void Selection::freeList() {
    kept.clear();
    if (recordNumbers != nullptr) HostFree(recordNumbers);
    recordNumbers = nullptr;
    capacity = 0;
    written = 0;
    everyRecord = false;
}

bool Selection::allocList(int32_t minimum) { return allocate(minimum, true); }

std::unique_ptr<UsersBbsFile> Selection::takeUsersFile() { return std::move(openUsers); }

bool Selection::allocate(int32_t minimum, bool cleared, bool counted) {
    freeList();
    // A host count above 32767 is cut to the most that a user file can hold:
    // record numbers beyond it cannot be addressed anyway. With the file
    // open and counted, the host would count it again to the same number.
    int32_t entries = counted ? 0 : hostUserCount();
    if (minimum > entries) entries = minimum;
    if (entries > MaxCapacity) entries = MaxCapacity;
    if (entries == 0) return true;
    auto* list = static_cast<int16_t*>(HostAllocate(static_cast<size_t>(entries) * sizeof(int16_t)));
    if (list == nullptr) return false;
    recordNumbers = list;
    capacity = static_cast<int16_t>(entries);
    // Every entry is -1 until it is written: recordAt gives -1 past the
    // entries written, so that a list of 32767 entries for one selected
    // record touches one page of it, not sixteen.
    written = cleared ? 0 : capacity;
    return true;
}

void Selection::selectAll() {
    kept.clear();
    // Entry i is i: nothing of the list needs writing for that.
    everyRecord = true;
}

bool Selection::selectNumbers(const int16_t* numbers, int16_t count) {
    matchCount = 0;
    if (!allocList(count)) return false;
    for (int16_t i = 0; i < count && i < capacity; ++i) append(numbers[i]);
    return true;
}

bool Selection::matchesMore(const UsersBbsFile& users, const UsersTxFile* usersTx) const {
    auto holds = [](FlagSet flags, FlagSet has, FlagSet lacks) {
        return (flags.value() & has.value()) == has.value() && (flags.value() & lacks.value()) == 0;
    };
    if (!holds(users.accessFlagSet(), more.hasAccess, more.lacksAccess)) return false;
    if (more.expiryGiven()) {
        if (usersTx == nullptr) return false;
        if (!holds(usersTx->expiryFlagsOn, more.hasExpiryOn, more.lacksExpiryOn)) return false;
        if (!holds(usersTx->expiryFlagsOff, more.hasExpiryOff, more.lacksExpiryOff)) return false;
    }
    if (more.namePattern[0] != '\0') {
        const UserName name = usersBbsName(users.name);
        if (!wildcardMatch(more.namePattern, std::strlen(more.namePattern), name.bytes, name.length)) return false;
    }
    return true;
}

Result<int16_t> Selection::scan(FunctionRef<void(bool starting)> progress) {
    matchCount = 0;
    kept.clear();
    // Said with the reason of the open or read that failed.
    auto unreadable = [this](int code, FileStep step, const char* fileName, const BinFile& file) -> Result<int16_t> {
        freeList();
        matchCount = 0;
        return fileFailure(step, fileName, file, code);
    };
    openUsers.reset();
    auto owned = std::make_unique<UsersBbsFile>(hostUserDirectory(), UsersBbsFileName);
    UsersBbsFile& users = *owned;
    const bool readsRecords = filterLevel != 0 || filterSex != SexFilter::All || more.recordGiven();
    if (!readsRecords && more.rangeCount == 0) {
        // Every number the host counts, without reading the file; but when
        // it counts none, a missing or unreadable user file is the reason,
        // not an empty selection.
        // The list is held as ever, but never written: its memory is not
        // touched.
        if (!allocate(0, false)) {
            return Outcome::failure(ScanNoMemory, "not enough memory for the list of selected users");
        }
        selectAll();
        matchCount = capacity;
        if (matchCount == 0 && !users.open(ModeReadOnly, 0)) {
            return unreadable(ScanUnreadable, FileStep::Open, UsersBbsFileName, users);
        }
        return matchCount;
    }

    // Ranges alone need the file's length only, which the open learns. The
    // records are read straight from the file, a block at a time.
    if (!users.open(ModeReadOnly, 0)) {
        return unreadable(ScanUnreadable, FileStep::Open, UsersBbsFileName, users);
    }
    // Sized for every record of the file as well, so that no match is dropped
    // when the file holds more users than the host counts.
    const int16_t records = users.count();
    if (users.lastError() != 0) return unreadable(ScanIncomplete, FileStep::Read, UsersBbsFileName, users);
    if (!allocate(records, true, true))
        return Outcome::failure(ScanNoMemory, "not enough memory for the list of selected users");

    // UsersTx.Bbs is read beside Users.Bbs, the same record of both at a time.
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    const bool readsTx = more.expiryGiven();
    if (readsTx && !usersTx.open(ModeReadOnly, RecordBufferSize) && usersTx.lastError() != DosErrorFileNotFound) {
        return unreadable(ScanUnreadable, FileStep::Open, UsersTxFileName, usersTx);
    }

    // The records to look at: every one, or those of the ranges that the
    // file holds.
    const RecordRange every{0, RecordRange::OpenEnd};
    const RecordRange* ranges = more.rangeCount > 0 ? more.ranges : &every;
    const int rangeCount = more.rangeCount > 0 ? more.rangeCount : 1;
    int16_t txNext = -1;  // the record UsersTx.Bbs stands at
    if (keptSize > 0 && readsRecords) kept.reserve(static_cast<size_t>(records));
    // Record r of a range that ends with `last`, as the file holds it: from
    // the block read last, or from the next one, which begins with r. Null
    // when the file does not give it whole.
    constexpr int32_t BlockRecords = 64;
    constexpr auto Size = static_cast<int32_t>(UsersBbsRecordSize);
    std::vector<uint8_t> block(readsRecords ? static_cast<size_t>(BlockRecords * Size) : 0);
    int32_t blockFirst = 0;
    int32_t blockRecords = 0;
    auto recordBytes = [&](int16_t r, int16_t last) -> const uint8_t* {
        if (r < blockFirst || r >= blockFirst + blockRecords) {
            const int32_t wanted = std::min<int32_t>(BlockRecords, last - r + 1) * Size;
            int32_t got = 0;
            // A short read is followed by one for the rest, which either gets
            // further or says why it cannot.
            while (got < wanted) {
                const int32_t step =
                    users.readAt(r * Size + got, block.data() + got, static_cast<uint16_t>(wanted - got));
                if (step <= 0) break;
                got += step;
            }
            blockFirst = r;
            blockRecords = got / Size;
            if (blockRecords == 0) return nullptr;
        }
        return block.data() + (r - blockFirst) * Size;
    };
    if (progress && readsRecords) progress(true);
    for (int k = 0; k < rangeCount; ++k) {
        const int16_t last = std::min<int16_t>(ranges[k].last, static_cast<int16_t>(records - 1));
        for (int16_t r = ranges[k].first; r <= last; ++r) {
            if (!readsRecords) {
                if (matchCount < capacity) append(r);
                continue;
            }
            if (progress) progress(false);
            const uint8_t* bytes = recordBytes(r, last);
            if (bytes == nullptr) {
                // The records were counted from the file's length: one that
                // does not arrive (an I/O error, or an end of the data before
                // it) leaves the selection without the users behind it.
                return unreadable(ScanIncomplete, FileStep::Read, UsersBbsFileName, users);
            }
            const auto level = little16(bytes + UsersBbsSecurityLevelOffset);
            const bool levelMatches = filterLevel == 0 || level == filterLevel;
            if (!levelMatches || !sexMatches(filterSex, bytes[UsersBbsSexOffset])) continue;
            bool inTx = false;
            if (readsTx && usersTx.isOpen()) {
                inTx = usersTx.read(r == txNext ? CurrentRecord : r);
                txNext = static_cast<int16_t>(r + 1);
                if (!inTx && usersTx.lastError() != 0) {
                    return unreadable(ScanIncomplete, FileStep::Read, UsersTxFileName, usersTx);
                }
            }
            // The criteria beyond level and sex look at the record taken
            // into the file object.
            if (more.recordGiven()) users.decodeRecord(bytes);
            if ((!more.recordGiven() || matchesMore(users, inTx ? &usersTx : nullptr)) && matchCount < capacity) {
                append(r);
                if (keptSize > 0) {
                    Scanned one{userFingerprint(EditFile::UsersBbs, bytes, EditLayout, &keptKey), 0, {}};
                    // The hash of the whole record but the field, as the
                    // pass's own reading works it out.
                    one.whole = wholeRecordHashOf(bytes, Size, keptOffset, keptSize);
                    std::memcpy(one.field, bytes + keptOffset, keptSize);
                    kept.push_back(one);
                }
            }
        }
    }
    if (keepUsers) {
        openUsers = std::move(owned);
    } else {
        users.close();
    }
    return matchCount;
}

}  // namespace rosterix
