// The sub-menu, prompts, summary and listing shared by the three flag edits.
#include "core/FlagsEdit.h"

#include "console/Cp437.h"
#include "console/KeyInput.h"
#include "console/Terminal.h"
#include "core/BatchEdit.h"
#include "core/MainMenu.h"
#include "host/ColorCodes.h"
#include "host/HostServices.h"
#include "support/String.h"
#include "userfiles/RecordFile.h"

namespace rosterix {

namespace {

constexpr char SubMenuKeys[] = "LED\r\x1B";
constexpr int FlagsInputLength = 32;

const char* verbFor(bool enable) { return enable ? "Enable" : "Disable"; }

}  // namespace

FlagsEdit::FlagsEdit() : batch(new BatchEdit) {}

// BatchEdit is only forward-declared in the header, so the delete has to stay here, where its full
// type is included.
FlagsEdit::~FlagsEdit() { delete batch; }

void FlagsEdit::apply(bool) {}

void FlagsEdit::list() {}

void FlagsEdit::run(const char* title) {
    for (;;) {
        showBanner();
        printSubMenuHeader(title, "");
        HostPrint("                               %c[%cL%c]  %cList flags\n", ColorPlain, ColorKey, ColorPlain,
                  ColorText);
        HostPrint("                               %c[%cE%c]  %cEnable flags\n", ColorPlain, ColorKey, ColorPlain,
                  ColorText);
        HostPrint("                               %c[%cD%c]  %cDisable flags\n", ColorPlain, ColorKey, ColorPlain,
                  ColorText);
        HostPrint("\n%c        Select %c(%cL%c, %cE%c, %cD %cor %cESC %cto cancel): %c", ColorText, ColorPlain,
                  ColorKey, ColorPlain, ColorKey, ColorPlain, ColorKey, ColorPlain, ColorKey, ColorPlain, ColorKey);
        char key = keyInput.choose(SubMenuKeys);
        // Leaves before the echo below, so neither Enter nor Esc is printed as a control
        // character.
        if (key == '\r' || key == '\x1B') return;
        HostPrint("%c%c\n\n", ColorKey, key);
        switch (key) {
            case 'L':
                HostMoreReset();
                list();
                break;
            case 'E':
                if (prepareUpdate(title, true)) apply(true);
                break;
            case 'D':
                if (prepareUpdate(title, false)) apply(false);
                break;
            default: break;
        }
    }
}

bool FlagsEdit::prepareUpdate(const char* title, bool enable) {
    const char* verb = verbFor(enable);
    printSubMenuHeader(title, verb);
    flags = askFlags(verb);
    // An empty set would change no record, so Enter alone ends here, before the level and sex
    // questions.
    if (flags.value() == 0) return false;
    if (!batch->askLevel()) return false;
    if (!batch->askSex()) return false;
    showSummary(verb);
    if (!batch->confirm()) return false;
    // Comes after the confirmation, so a refused summary costs no scan, and its result decides
    // whether apply runs.
    return batch->selectRecords();
}

FlagSet FlagsEdit::askFlags(const char* verb) {
    FlagSet typed;
    HostPrint("%cFlags to %c%s %c[ENTER to abort]: ", ColorPlain, ColorAccent, verb, ColorText);
    // The zeroed line reads as empty text until input arrives, and 32 typed characters still leave
    // the last byte for the NUL.
    char line[FlagsInputLength + 1] = {};
    HostInput(line, FlagsInputLength, InputModeText);
    typed.addText(line);
    HostPrint("\n");
    return typed;
}

void FlagsEdit::showSummary(const char* verb) {
    HostPrint("\n\n");
    // The text from toText is a temporary that lives until the call ends, so its pointer may be
    // used inside the call but not kept.
    HostPrint("%cFlags to %c%s %c...: %c%s\n", ColorText, ColorAccent, verb, ColorPlain, ColorKey,
              flags.toText().text());
    HostPrint("%cSecurity level %c.....: %c%s\n", ColorText, ColorPlain, ColorKey,
              levelFilterText(batch->levelFilter()));
    HostPrint("%cSex %c................: %c", ColorText, ColorPlain, ColorKey);
    HostPrint("%s", sexFilterText(batch->sexFilter()));
    HostPrint("\n\n");
}

bool FlagsEdit::listLine(int16_t number, const char* name, FlagSet flagSet) {
    // A backspace, line end or colour code in a stored name must not move
    // the cursor or shift the columns.
    char shown[ListedNameSize];
    printableCopy(shown, sizeof shown, name);
    // `%-36.36s` both pads and cuts: a 10-character name gets 26 spaces and a 40-character one
    // loses its last 4, so the bars stay in line.
    const char* line = HostFormat("%c%5d %c" CP437_BAR " %c%-36.36s %c" CP437_BAR " %c%s\n", ColorAccent, number,
                                  ColorPlain, ColorText, shown, ColorPlain, ColorKey, flagSet.toText().text());
    // Printed through %s because the finished line holds the stored name: a percent sign in it
    // would otherwise be read as a conversion.
    HostPrint("%s", line);
    // A zero from the more-prompt becomes false, which the subclass's list hands back to
    // runListingPass.
    return HostMoreCheck() != 0;
}

}  // namespace rosterix
