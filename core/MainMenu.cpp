// The main program: banner, main menu and the loop over the five edits.
#include "core/MainMenu.h"

#include <cstddef>

#include "console/Cp437.h"
#include "console/KeyInput.h"
#include "core/AccessFlagsEdit.h"
#include "core/ExpiryFlagsEdit.h"
#include "core/LogLevelEdit.h"
#include "core/SecurityLevelEdit.h"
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

constexpr Repeated<77> FrameLine('\xCD');   // ═
constexpr Repeated<9> MenuUnderline(Cp437Line);

// Exactly 40 columns, so that the title line closes the frame at column 79.
#define ROSTERIX_AUTHORSHIP "Copyright (c) 2026, Rosterix developers."
static_assert(sizeof(ROSTERIX_AUTHORSHIP) - 1 == 40);

constexpr char MenuKeys[] = "12345HQ\r\x1B";

}  // namespace

void showBanner() {
    HostPrint("\f");
    HostPrint("\n");
    HostPrint("%c" CP437_DOUBLE_TOP_LEFT "%s" CP437_DOUBLE_TOP_RIGHT "\n", ColorFrame, FrameLine.text);
    HostPrint("%c" CP437_DOUBLE_BAR "     %cRosterix version 1.00  %c" CP437_LINE CP437_LINE
              "  %c" ROSTERIX_AUTHORSHIP "     %c" CP437_DOUBLE_BAR "\n",
              ColorFrame, ColorText, ColorPlain, ColorAccent, ColorFrame);
    HostPrint("%c" CP437_DOUBLE_BOTTOM_LEFT "%s" CP437_DOUBLE_BOTTOM_RIGHT "\n", ColorFrame, FrameLine.text);
    HostPrint("\n\n");
}

void showMainMenu() {
    HostPrint("                                   %cMAIN MENU\n", ColorPlain);
    HostPrint("                                   %c%s\n", ColorPlain, MenuUnderline.text);
    HostPrint("\n");
    HostPrint("                             %c[%c1%c]  %cAccess flags\n", ColorPlain, ColorKey, ColorPlain, ColorText);
    HostPrint("                             %c[%c2%c]  %cExpiration flags ON\n", ColorPlain, ColorKey, ColorPlain,
              ColorText);
    HostPrint("                             %c[%c3%c]  %cExpiration flags OFF\n", ColorPlain, ColorKey, ColorPlain,
              ColorText);
    HostPrint("                             %c[%c4%c]  %cLog Level settings\n", ColorPlain, ColorKey, ColorPlain,
              ColorText);
    HostPrint("                             %c[%c5%c]  %cUser level settings\n", ColorPlain, ColorKey, ColorPlain,
              ColorText);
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
        // Each choice builds a fresh edit object, so nothing of an earlier
        // visit is kept.
        switch (key) {
            case '1': {
                AccessFlagsEdit edit;
                edit.run("Access Flags");
                break;
            }
            case '2': {
                ExpiryOnFlagsEdit edit;
                edit.run("Expiration Flags ON");
                break;
            }
            case '3': {
                ExpiryOffFlagsEdit edit;
                edit.run("Expiration Flags OFF");
                break;
            }
            case '4': {
                LogLevelEdit edit;
                edit.run("Log Level");
                break;
            }
            case '5': {
                SecurityLevelEdit edit;
                edit.run("Security Level");
                break;
            }
            case 'H': HostShowFile("Rosterix", nullptr); break;
            default: break;
        }
    }
}

}  // namespace rosterix
