// The access flags edit of main menu item 1: the accessFlags field of
// "Users.Bbs".
#pragma once

#include "core/FlagsEdit.h"
#include "userfiles/UsersBbs.h"

namespace rosterix {

class AccessFlagsEdit : public FlagsEdit {
public:
    // Names "Users.Bbs" in the host's user-file directory; opens nothing.
    AccessFlagsEdit();
    virtual ~AccessFlagsEdit();

    void apply(bool enable) override;
    void list() override;

    // Adds (enable) or removes `flags` in the record in memory; true when its
    // stored accessFlags value changed.
    bool changeRecord(bool enable);

private:
    UsersBbsFile users;
};

}  // namespace rosterix
