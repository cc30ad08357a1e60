// The criteria of a selection beyond level and sex, which only the commands
// give: flags that a user has or lacks, a pattern for the name and ranges of
// record numbers. A user is selected when every criterion given holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/FlagSet.h"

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

}  // namespace rosterix
