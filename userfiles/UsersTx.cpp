// The one instance of the user-file object for UsersTx.Bbs records.
#include "userfiles/UsersTx.h"

namespace rosterix {

template class UserFile<UsersTxRecord, UsersTxLayout>;

}  // namespace rosterix
