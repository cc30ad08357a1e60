// The access flags edit: listing and batch change of accessFlags in "Users.Bbs".
#include "core/AccessFlagsEdit.h"

#include "console/Terminal.h"
#include "core/BatchEdit.h"
#include "core/EditTable.h"
#include "host/HostServices.h"

namespace rosterix {

AccessFlagsEdit::AccessFlagsEdit() : users(hostUserDirectory(), UsersBbsFileName) {}

AccessFlagsEdit::~AccessFlagsEdit() = default;

void AccessFlagsEdit::apply(bool enable) { runUpdatePass(*batch, Edits[EditAccessFlags], EditValue{flags, enable, 0}); }

bool AccessFlagsEdit::changeRecord(bool enable) {
    return Edits[EditAccessFlags].change(users, EditValue{flags, enable, 0});
}

void AccessFlagsEdit::list() {
    runListingPass(users, [this](int16_t number) {
        FlagSet field(Edits[EditAccessFlags].field(users));
        // The name is turned in place; the record is never written back: the
        // file is open read-only.
        return listLine(static_cast<int16_t>(number + 1), lengthPrefixedToText(users.name), field);
    });
}

}  // namespace rosterix
