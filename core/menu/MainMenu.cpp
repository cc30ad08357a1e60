// The main program: banner, main menu and the loop over the five edits.
#include "core/menu/MainMenu.h"

#include <cstddef>

#include "console/Cp437.h"
#include "console/KeyInput.h"
#include "core/edits/EditTable.h"
#include "core/menu/EditMenu.h"
#include "core/menu/MenuBanner.h"
#include "host/ColorCodes.h"
#include "host/HostServices.h"
#include "host/Version.h"

namespace rosterix {

namespace {

// Nine columns, one for each character of MAIN MENU, which is printed at the same indent.
constexpr Repeated<9> MenuUnderline(Cp437Line);

// A key missing here is not returned by choose, so a new entry in Edits needs its menuKey in this
// set too.
constexpr char MenuKeys[] = "12345HQ\r\x1B";

}  // namespace

void showMainMenu() {
    HostPrint("                                   %cMAIN MENU\n", ColorPlain);
    HostPrint("                                   %c%s\n", ColorPlain, MenuUnderline.text);
    HostPrint("\n");
    // Drawn from the same table that main searches, so a shown key and the edit it starts stay in
    // step.
    for (const EditKind& edit : Edits) {
        HostPrint("                             %c[%c%c%c]  %c%s\n", ColorPlain, ColorKey, edit.menuKey, ColorPlain,
                  ColorText, edit.menuText);
    }
    HostPrint("                             %c[%cH%c]  %cHelp\n", ColorPlain, ColorKey, ColorPlain, ColorText);
    HostPrint("\n        %cSelect %c(%cESC %cto cancel): %c", ColorText, ColorPlain, ColorKey, ColorPlain, ColorKey);
}

int main(int, char**) {
    for (;;) {
        showBanner();
        showMainMenu();
        char key = static_cast<char>(keyInput.choose(MenuKeys));
        // choose gives letters in upper case, so a typed q arrives as Q; leaving before the echo
        // keeps a carriage return or escape off the screen.
        if (key == 'Q' || key == '\r' || key == '\x1B') return 0;
        HostPrint("%c%c\n\n", ColorKey, key);
        if (key == 'H') {
            HostShowFile("Rosterix", nullptr);
            continue;
        }
        // Each choice builds a fresh edit menu, so nothing of an earlier
        // visit is kept.
        for (const EditKind& edit : Edits) {
            // Returns once the user leaves the sub-menu; the outer loop then redraws banner and
            // menu.
            if (edit.menuKey == key) runEditMenu(edit, edit.title);
        }
    }
}

}  // namespace rosterix
