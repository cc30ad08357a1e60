// The main program: banner, main menu and the loop over the five edits.
#include "core/MainMenu.h"

#include <cstddef>

#include "console/Cp437.h"
#include "console/KeyInput.h"
#include "core/EditTable.h"
#include "core/Version.h"
#include "host/ColorCodes.h"
#include "host/HostServices.h"

namespace rosterix {

namespace {

// A run of one character, made at compile time, for frames and underlines.
template <size_t N>
struct Repeated {
    char text[N + 1] = {};
    constexpr explicit Repeated(char c) {
        for (size_t i = 0; i < N; ++i) text[i] = c;
    }
};

constexpr Repeated<77> FrameLine('\xCD');  // ═
constexpr Repeated<9> MenuUnderline(Cp437Line);

// Exactly 40 columns, so that the title line closes the frame at column 79.
#define ROSTERIX_AUTHORSHIP "Copyright (c) 2026, Rosterix developers."
static_assert(sizeof(ROSTERIX_AUTHORSHIP) - 1 == 40);
static_assert(sizeof(ROSTERIX_VERSION) - 1 == 4, "the title line closes the frame at column 79");

constexpr char MenuKeys[] = "12345HQ\r\x1B";

}  // namespace

void showBanner() {
    HostPrint("\f");
    HostPrint("\n");
    HostPrint("%c" CP437_DOUBLE_TOP_LEFT "%s" CP437_DOUBLE_TOP_RIGHT "\n", ColorFrame, FrameLine.text);
    HostPrint("%c" CP437_DOUBLE_BAR "     %cRosterix version " ROSTERIX_VERSION "  %c" CP437_LINE CP437_LINE
              "  %c" ROSTERIX_AUTHORSHIP "     %c" CP437_DOUBLE_BAR "\n",
              ColorFrame, ColorText, ColorPlain, ColorAccent, ColorFrame);
    HostPrint("%c" CP437_DOUBLE_BOTTOM_LEFT "%s" CP437_DOUBLE_BOTTOM_RIGHT "\n", ColorFrame, FrameLine.text);
    HostPrint("\n\n");
}

void showMainMenu() {
    HostPrint("                                   %cMAIN MENU\n", ColorPlain);
    HostPrint("                                   %c%s\n", ColorPlain, MenuUnderline.text);
    HostPrint("\n");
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
        if (key == 'Q' || key == '\r' || key == '\x1B') return 0;
        HostPrint("%c%c\n\n", ColorKey, key);
        if (key == 'H') {
            HostShowFile("Rosterix", nullptr);
            continue;
        }
        // Each choice builds a fresh edit menu, so nothing of an earlier
        // visit is kept.
        for (const EditKind& edit : Edits) {
            if (edit.menuKey == key) edit.runMenu(edit.title);
        }
    }
}

}  // namespace rosterix
