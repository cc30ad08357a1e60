// The texts that --help prints: the program's, with a line or a few for each
// command from its row, and each command's, its row's.
#include <string>

#include "core/commands/CommandRow.h"
#include "core/commands/HelpText.h"
#include "platform/terminal/CommandLine.h"

namespace rosterix {

// The text is put together on the first call and kept in a static, so the pointer returned stays
// good for later calls.
const char* usageText() {
    static const std::string text = [] {
        std::string help =
            "Usage: rosterix [GLOBAL OPTIONS]\n"
            "       rosterix COMMAND [ARGUMENTS] [OPTIONS]\n"
            "Edits the user list of the BBS in bulk: access flags, expiration flags,\n"
            "log levels and security levels. Without a command it opens the menu, which\n"
            "needs a terminal (or, as a door, pipes or a socket on standard input and\n"
            "output).\n"
            "\n"
            "Commands (rosterix COMMAND --help tells more of each):\n";
        // Nothing is put between the summaries, so each has to bring its own line ends.
        for (const CommandRow* row : CommandRows) help += row->summary;
        // SelectionHelp and the other help names stand beside literals with no operator between
        // them, so they have to be macros that expand to string literals; a constant pointer would
        // not compile here.
        help += "SELECTION, the users a command works on (absent: all of them):\n" SelectionHelp
                "SHOW, what an edit would do: [--dry-run [--show [--format text|csv|json]]]\n"
                "The words of --sex, --format, set log and the fields in any letter case.\n"
                "\n" GlobalHelp
                "  --version      show the version and exit\n"
                "The journal options mean nothing to list and check, and the menu's to any\n"
                "command: they are taken there and ignored.\n"
                "\n" LineHelp "\n" ExitHelp("failed, or check found something");
        return help;
    }();
    return text.c_str();
}

// A kind outside the table gets the program's text instead of reading past the rows; as size_t, a
// negative value becomes a huge one and is caught by the same comparison.
const char* usageText(CommandKind kind) {
    return static_cast<size_t>(kind) < CommandRowCount ? commandRow(kind).help : usageText();
}

}  // namespace rosterix
