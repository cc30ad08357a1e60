// The access flags edit: listing and batch change of accessFlags in "Users.Bbs".
#include "core/AccessFlagsEdit.h"

#include "console/Terminal.h"
#include "core/BatchEdit.h"
#include "host/HostServices.h"

namespace rosterix {

AccessFlagsEdit::AccessFlagsEdit() : users(hostUserDirectory(), UsersBbsFileName) {}

AccessFlagsEdit::~AccessFlagsEdit() = default;

void AccessFlagsEdit::apply(bool enable) {
    runUpdatePass(*batch, users, UsersBbsFileName, [this, enable] { return changeRecord(enable); });
}

bool AccessFlagsEdit::changeRecord(bool enable) {
    // The file keeps flag A in bit 0, the mirror image of FlagSet order.
    FlagSet old = users.accessFlags;
    FlagSet field = old;
    field.mirror();
    if (enable) {
        field.add(flags);
    } else {
        field.remove(flags);
    }
    field.mirror();
    users.accessFlags = field;
    return field != old;
}

void AccessFlagsEdit::list() {
    runListingPass(users, [this](int16_t number) {
        FlagSet field = users.accessFlags;
        field.mirror();
        users.accessFlags = field;
        return listLine(static_cast<int16_t>(number + 1), lengthPrefixedToText(users.name), field);
    });
}

}  // namespace rosterix
