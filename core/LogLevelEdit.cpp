// The log level edit: sub-menu, log level menu, summary, listing and the
// record change of its update pass.
#include "core/LogLevelEdit.h"

#include "console/Cp437.h"
#include "console/KeyInput.h"
#include "console/Terminal.h"
#include "core/EditTable.h"
#include "core/MainMenu.h"
#include "host/ColorCodes.h"
#include "host/HostServices.h"

namespace rosterix {

namespace {
// Lets the user list the stored log levels or set one level for a chosen group of users. The
// modify path gathers its input first: prepareUpdate leaves the filters and selected records in
// batch and the level in newLogLevel, and update then works from both. That order is needed, since
// update asks and checks nothing itself. Listing goes around batch and reads through usersTx
// alone.
constexpr char LogLevelKeys[] = "1234Q\r\x1B";
}  // namespace

LogLevelEdit::LogLevelEdit() : usersTx(hostUserDirectory(), UsersTxFileName), batch(new BatchEdit) {}

// This object is the sole owner of batch, as the header deletes copying, so it is freed once.
LogLevelEdit::~LogLevelEdit() { delete batch; }

void LogLevelEdit::run(const char* title) {
    // The two menu lines stand 29 columns in.
    for (;;) {
        char key = chooseListOrModify(title, "                             ", "List Log Levels", "Modify Log Levels");
        if (key == 0) return;
        // Any key other than 0 and L counts as Modify; a false prepareUpdate skips the update and
        // the sub-menu comes round again.
        if (key == 'L') {
            HostMoreReset();
            list();
        } else if (prepareUpdate(title)) {
            update();
        }
    }
}

void LogLevelEdit::list() {
    // Record numbers start at 0 here and at 1 on screen, so record 0 is listed as 1.
    runListingPass(usersTx, [this](int16_t number) {
        return listLine(static_cast<int16_t>(number + 1), usersTx.name,
                        static_cast<uint16_t>(Edits[EditLogLevel].field(usersTx)));
    });
}

bool LogLevelEdit::prepareUpdate(const char* title) {
    printSubMenuHeader(title, "Modify");
    if (!batch->askLevel()) return false;
    if (!batch->askSex()) return false;
    newLogLevel = chooseLogLevel();
    // Must come before showSummary, which uses newLogLevel as an index into LogLevelNames; -1
    // would read in front of the table.
    if (newLogLevel < 0) return false;
    showSummary();
    if (!batch->confirm()) return false;
    return batch->selectRecords();
}

int16_t LogLevelEdit::chooseLogLevel() {
    HostPrint("\n");
    for (int level = 0; level < LogLevelCount; ++level) {
        HostPrint("    %c[%c%d%c] %c%s\n", ColorPlain, ColorKey, level + 1, ColorPlain, ColorText,
                  LogLevelNames[level]);
    }
    HostPrint("\n        %cSelect %c(%cESC %cto cancel): %c", ColorText, ColorPlain, ColorKey, ColorPlain, ColorKey);
    char key = keyInput.choose(LogLevelKeys);
    // Key 3 gives level 2, and Q, Enter or Esc give -1. The menu above follows LogLevelCount, but
    // this range and LogLevelKeys are fixed at four, so a further level needs all of them changed.
    int16_t level = (key >= '1' && key <= '4') ? static_cast<int16_t>(key - '1') : int16_t{-1};
    HostPrint("\n");
    return level;
}

void LogLevelEdit::showSummary() {
    HostPrint("\n\n");
    HostPrint("%cSecurity level %c.....: %c%s\n", ColorText, ColorPlain, ColorKey,
              levelFilterText(batch->levelFilter()));
    HostPrint("%cSex %c................: %c", ColorText, ColorPlain, ColorKey);
    HostPrint("%s", sexFilterText(batch->sexFilter()));
    HostPrint("\n%cNew log level %c......: %c%s\n", ColorText, ColorPlain, ColorKey, LogLevelNames[newLogLevel]);
    HostPrint("\n\n");
}

bool LogLevelEdit::listLine(int16_t number, const char* name, uint16_t level) {
    // A backspace, line end or colour code in a stored name must not move
    // the cursor or shift the columns.
    char shown[ListedNameSize];
    printableCopy(shown, sizeof shown, name);
    const char* line;
    if (level < LogLevelCount) {
        line = HostFormat("%c%5d %c" CP437_BAR " %c%-36.36s %c" CP437_BAR " %c%s\n", ColorAccent, number, ColorPlain,
                          ColorText, shown, ColorPlain, ColorKey, LogLevelNames[level]);
    } else {
        // A value the host wrote that has no name: shown as it is stored.
        line = HostFormat("%c%5d %c" CP437_BAR " %c%-36.36s %c" CP437_BAR " %c%u\n", ColorAccent, number, ColorPlain,
                          ColorText, shown, ColorPlain, ColorKey, static_cast<unsigned>(level));
    }
    // Printed through %s because a percent sign in a user's name would otherwise be taken as a
    // format.
    HostPrint("%s", line);
    return HostMoreCheck() != 0;
}

void LogLevelEdit::update() {
    // Call only after prepareUpdate returned true: newLogLevel starts at -1, which this cast would
    // turn into 65535.
    runUpdatePass(*batch, Edits[EditLogLevel], EditValue{FlagSet(), true, static_cast<uint16_t>(newLogLevel)});
}

bool LogLevelEdit::changeRecord() {
    return Edits[EditLogLevel].change(usersTx, EditValue{FlagSet(), true, static_cast<uint16_t>(newLogLevel)});
}

}  // namespace rosterix
