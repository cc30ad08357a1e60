// The security level edit: sub-menu, new-level prompt, summary, listing and
// the record change of its update pass.
#include "core/SecurityLevelEdit.h"

#include "console/Cp437.h"
#include "console/Terminal.h"
#include "core/EditTable.h"
#include "core/MainMenu.h"
#include "host/ColorCodes.h"
#include "host/HostServices.h"

namespace rosterix {

SecurityLevelEdit::SecurityLevelEdit() : users(hostUserDirectory(), UsersBbsFileName), batch(new BatchEdit) {}

SecurityLevelEdit::~SecurityLevelEdit() { delete batch; }

void SecurityLevelEdit::run(const char* title) {
    // The two menu lines stand 31 columns in.
    for (;;) {
        char key = chooseListOrModify(title, "                               ", "List Levels", "Modify Levels");
        if (key == 0) return;
        if (key == 'L') {
            HostMoreReset();
            list();
        } else if (prepareUpdate(title)) {
            update();
        }
    }
}

void SecurityLevelEdit::list() {
    runListingPass(users, [this](int16_t number) {
        // The record is never written back: the file is open read-only.
        return listLine(static_cast<int16_t>(number + 1), lengthPrefixedToText(users.name),
                        static_cast<uint16_t>(Edits[EditSecurityLevel].field(users)));
    });
}

bool SecurityLevelEdit::prepareUpdate(const char* title) {
    printSubMenuHeader(title, "Modify");
    if (!batch->askLevel()) return false;
    if (!batch->askSex()) return false;
    newLevel = askNewLevel();
    if (newLevel == 0) return false;
    showSummary();
    if (!batch->confirm()) return false;
    return batch->selectRecords();
}

uint16_t SecurityLevelEdit::askNewLevel() {
    int32_t level = askLevelNumber("New security level ", "");
    return level < 0 ? 0 : static_cast<uint16_t>(level);
}

void SecurityLevelEdit::showSummary() {
    HostPrint("\n\n");
    HostPrint("%cOld security level %c.: %c%s\n", ColorText, ColorPlain, ColorKey,
              levelFilterText(batch->levelFilter()));
    HostPrint("%cSex %c................: %c", ColorText, ColorPlain, ColorKey);
    HostPrint("%s", sexFilterText(batch->sexFilter()));
    HostPrint("\n%cNew security level %c.: %c%u\n", ColorText, ColorPlain, ColorKey, static_cast<unsigned>(newLevel));
    HostPrint("\n\n");
}

bool SecurityLevelEdit::listLine(int16_t number, const char* name, uint16_t level) {
    // A backspace, line end or colour code in a stored name must not move
    // the cursor or shift the columns.
    char shown[ListedNameSize];
    printableCopy(shown, sizeof shown, name);
    const char* line = HostFormat("%c%5d %c" CP437_BAR " %c%-36.36s %c" CP437_BAR " %c%5u\n", ColorAccent, number,
                                  ColorPlain, ColorText, shown, ColorPlain, ColorKey, static_cast<unsigned>(level));
    HostPrint("%s", line);
    return HostMoreCheck() != 0;
}

void SecurityLevelEdit::update() {
    runUpdatePass(*batch, Edits[EditSecurityLevel], EditValue{FlagSet(), true, newLevel});
}

bool SecurityLevelEdit::changeRecord() {
    return Edits[EditSecurityLevel].change(users, EditValue{FlagSet(), true, newLevel});
}

}  // namespace rosterix
