// The one instance of the user-file object for Users.Bbs records, and the
// bit order of its access flags.
#include "userfiles/UsersBbs.h"

namespace rosterix {

template class UserFile<UsersBbsRecord, UsersBbsLayout>;

FlagSet UsersBbsFile::accessFlagSet() const {
    FlagSet flags = accessFlags;
    flags.mirror();
    return flags;
}

void UsersBbsFile::setAccessFlagSet(FlagSet flags) {
    flags.mirror();
    accessFlags = flags;
}

}  // namespace rosterix
