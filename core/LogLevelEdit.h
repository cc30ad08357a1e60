// Main menu item 4: lists every user's log level by name, and sets one log
// level for the users of a selection in "UsersTx.Bbs".
#pragma once

#include <cstdint>

#include "core/BatchEdit.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

class LogLevelEdit {
public:
    // Builds the file object for "UsersTx.Bbs" in the host's user directory
    // (nothing is opened yet) and the selection, which is made through
    // "Users.Bbs" at the same record numbers.
    LogLevelEdit();
    ~LogLevelEdit();
    LogLevelEdit(const LogLevelEdit&) = delete;
    LogLevelEdit& operator=(const LogLevelEdit&) = delete;

    // The sub-menu loop (List, Modify, leave); returns on Enter or Esc.
    void run(const char* title);

    // Lists every record of "UsersTx.Bbs", whatever the selection.
    void list();
    // Asks for the filters and the log level, shows the summary, confirms and
    // scans; true when an update pass is to follow.
    bool prepareUpdate(const char* title);
    // The log level menu: 0 to 3, or -1 for Q, Enter or Esc.
    int16_t chooseLogLevel();
    void showSummary();
    // Writes one listing line; a level outside the table shows as its number.
    // False when the user stopped at the more-prompt.
    bool listLine(int16_t number, const char* name, uint16_t level);
    // The update pass over the selection; records that "UsersTx.Bbs" does not
    // have are skipped, never added.
    void update();
    // Sets newLogLevel in the record in memory; true when it was different.
    bool changeRecord();

private:
    UsersTxFile usersTx;
    int16_t newLogLevel = -1;
    BatchEdit* batch;
};

}  // namespace rosterix
