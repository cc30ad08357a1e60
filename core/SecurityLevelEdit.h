// Main menu item 5: lists every user's security level, and sets one new
// security level for the users of a selection in "Users.Bbs".
#pragma once

#include <cstdint>

#include "core/BatchEdit.h"
#include "userfiles/UsersBbs.h"

namespace rosterix {

class SecurityLevelEdit {
public:
    // Builds the file object for "Users.Bbs" in the host's user directory
    // (nothing is opened yet) and the selection.
    SecurityLevelEdit();
    ~SecurityLevelEdit();
    SecurityLevelEdit(const SecurityLevelEdit&) = delete;
    SecurityLevelEdit& operator=(const SecurityLevelEdit&) = delete;

    // The sub-menu loop (List, Modify, leave); returns on Enter or Esc.
    void run(const char* title);

    // Lists every record of the file, whatever the selection.
    void list();
    // Asks for the filters and the new level, shows the summary, confirms and
    // scans; true when an update pass is to follow.
    bool prepareUpdate(const char* title);
    // The typed new level; 0 (Enter alone or the entry 0) aborts.
    uint16_t askNewLevel();
    void showSummary();
    // Writes one listing line; false when the user stopped at the more-prompt.
    bool listLine(int16_t number, const char* name, uint16_t level);
    // The update pass over the selection: gives the level to every selected
    // user that does not have it yet.
    void update();
    // Sets newLevel in the record in memory; true when it was different.
    bool changeRecord();

private:
    UsersBbsFile users;
    uint16_t newLevel = 0;
    BatchEdit* batch;
};

}  // namespace rosterix
