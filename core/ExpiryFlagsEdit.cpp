// The expiration flags edits: listing and batch change of expiryFlagsOn and
// expiryFlagsOff in "UsersTx.Bbs".
#include "core/ExpiryFlagsEdit.h"

#include "core/BatchEdit.h"
#include "core/EditTable.h"
#include "host/HostServices.h"

namespace rosterix {

ExpiryFlagsEdit::ExpiryFlagsEdit() : usersTx(hostUserDirectory(), UsersTxFileName) {}

ExpiryFlagsEdit::~ExpiryFlagsEdit() = default;

// `field`, set when the subclass is built, picks the table row, and the pass makes its changes
// through that row, not through changeRecord. `flags` and `batch` must already be filled by
// prepareUpdate.
void ExpiryFlagsEdit::apply(bool enable) { runUpdatePass(*batch, Edits[field], EditValue{flags, enable, 0}); }

bool ExpiryFlagsEdit::changeRecord(bool) { return false; }

void ExpiryOnFlagsEdit::list() {
    runListingPass(usersTx, [this](int16_t number) {
        // The pass counts records from 0 and the listing from 1, so number 0 shows as 1. The name
        // and flags come from `usersTx`, which holds the record being listed.
        return listLine(static_cast<int16_t>(number + 1), usersTx.name, FlagSet(Edits[EditExpiryOn].field(usersTx)));
    });
}

bool ExpiryOnFlagsEdit::changeRecord(bool enable) {
    return Edits[EditExpiryOn].change(usersTx, EditValue{flags, enable, 0});
}

void ExpiryOffFlagsEdit::list() {
    runListingPass(usersTx, [this](int16_t number) {
        return listLine(static_cast<int16_t>(number + 1), usersTx.name, FlagSet(Edits[EditExpiryOff].field(usersTx)));
    });
}

bool ExpiryOffFlagsEdit::changeRecord(bool enable) {
    return Edits[EditExpiryOff].change(usersTx, EditValue{flags, enable, 0});
}

}  // namespace rosterix
