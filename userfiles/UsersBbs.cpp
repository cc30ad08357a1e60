// The one instance of the user-file object for Users.Bbs records.
#include "userfiles/UsersBbs.h"

namespace rosterix {

template class UserFile<UsersBbsRecord, UsersBbsLayout>;

}  // namespace rosterix
