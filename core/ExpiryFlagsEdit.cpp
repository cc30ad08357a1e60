// The expiration flags edits: listing and batch change of expiryFlagsOn and
// expiryFlagsOff in "UsersTx.Bbs".
#include "core/ExpiryFlagsEdit.h"

#include "core/BatchEdit.h"
#include "host/HostServices.h"

namespace rosterix {

namespace {

// The field with `flags` added or removed. The expiration fields are stored
// in FlagSet order, so no mirroring is needed.
FlagSet changedField(FlagSet field, FlagSet flags, bool enable) {
    if (enable) {
        field.add(flags);
    } else {
        field.remove(flags);
    }
    return field;
}

}  // namespace

ExpiryFlagsEdit::ExpiryFlagsEdit() : usersTx(hostUserDirectory(), UsersTxFileName) {}

ExpiryFlagsEdit::~ExpiryFlagsEdit() = default;

void ExpiryFlagsEdit::apply(bool enable) {
    runUpdatePass(*batch, usersTx, UsersTxFileName, [this, enable] { return changeRecord(enable); });
}

bool ExpiryFlagsEdit::changeRecord(bool) { return false; }

void ExpiryOnFlagsEdit::list() {
    runListingPass(usersTx, [this](int16_t number) {
        return listLine(static_cast<int16_t>(number + 1), usersTx.name, usersTx.expiryFlagsOn);
    });
}

bool ExpiryOnFlagsEdit::changeRecord(bool enable) {
    FlagSet old = usersTx.expiryFlagsOn;
    FlagSet changed = changedField(old, flags, enable);
    usersTx.expiryFlagsOn = changed;
    return changed != old;
}

void ExpiryOffFlagsEdit::list() {
    runListingPass(usersTx, [this](int16_t number) {
        return listLine(static_cast<int16_t>(number + 1), usersTx.name, usersTx.expiryFlagsOff);
    });
}

bool ExpiryOffFlagsEdit::changeRecord(bool enable) {
    FlagSet old = usersTx.expiryFlagsOff;
    FlagSet changed = changedField(old, flags, enable);
    usersTx.expiryFlagsOff = changed;
    return changed != old;
}

}  // namespace rosterix
