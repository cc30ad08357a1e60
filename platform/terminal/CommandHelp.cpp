// The texts that --help prints: the program's and each command's.
#include "platform/terminal/CommandLine.h"

namespace rosterix {

// The selection options, as the program's help and that of list, enable,
// disable and set show them.
#define SelectionHelp                                                                \
    "  --level N      users of this security level only (0: every level)\n"          \
    "  --sex SEX      male, female, unknown or all (the default), or m, f, u, a;\n"  \
    "                 in any letter case\n"                                          \
    "  --has FLAGS    users with every one of the access flags FLAGS\n"              \
    "  --lacks FLAGS  users with none of them\n"                                     \
    "  --has-expiry-on FLAGS, --lacks-expiry-on FLAGS,\n"                            \
    "  --has-expiry-off FLAGS, --lacks-expiry-off FLAGS\n"                           \
    "                 the same for the expiration flags in UsersTx.Bbs; a user\n"    \
    "                 without a record there matches none of these\n"                \
    "  --name PATTERN users whose name matches PATTERN: * any characters, ? one,\n"  \
    "                 [a-z] one of a set, [!a-z] or [^a-z] one not in it, \\c c;\n"  \
    "                 letters in either case; matched on the names' code page 437\n" \
    "  --records LIST the records of LIST, counted from 1: 1-100,250,300-\n"         \
    "                 (an open end runs to the last record; numbers past the end\n"  \
    "                 select nobody)\n"                                              \
    "                 A user is selected when every criterion given holds.\n"

// The global options, which go with every command.
#define GlobalHelp                                                                      \
    "Global options, before or after the command:\n"                                    \
    "  --dir DIR      the directory that holds Users.Bbs and UsersTx.Bbs\n"             \
    "                 (default: the current directory)\n"                               \
    "  --journal DIR  keep the journal of the update passes in DIR\n"                   \
    "                 (default: $ROSTERIX_JOURNAL, else $XDG_STATE_HOME/rosterix,\n"    \
    "                 else ~/.local/state/rosterix)\n"                                  \
    "  --no-journal   keep no journal: the passes cannot be listed or undone\n"         \
    "  --no-color     no colours in the menu; also when NO_COLOR is set\n"              \
    "  --cp437        send the menu's box characters as code page 437 bytes, for BBS\n" \
    "                 terminals\n"                                                      \
    "  -h, --help     show this help (after a command, its help) and exit\n"

// How the words of a line are read, for every help.
#define LineHelp                                                                       \
    "A command's own options go after it. An option with a value takes it as\n"        \
    "--option VALUE or --option=VALUE; a VALUE that begins with '-' only in the\n"     \
    "second form. Each such option may be given once. Before '--' every word that\n"   \
    "begins with '-' is an option, and an unknown one is an error; after '--' every\n" \
    "word is an argument.\n"

#define ExitHelp(one) \
    "Exit status:\n"  \
    "  0  done\n"     \
    "  1  " one       \
    "\n"              \
    "  2  a wrong command line: nothing was read or written\n"

// What the edits share of their help: the dry run and what it shows, and
// where the pass is journalled.
#define EditHelp                                                                        \
    "  --dry-run      only read; print: matched M, would change C (status 1 when\n"     \
    "                 the run without it could not open the file for writing)\n"        \
    "  --show         with --dry-run: first a row for each record that would change:\n" \
    "                 record, name, old value, new value\n"                             \
    "  --format text|csv|json\n"                                                        \
    "                 with --show: the form of the rows, as in list\n"                  \
    "The pass is recorded in the journal before its first record is written, for\n"     \
    "history and undo; --journal DIR puts it elsewhere, --no-journal keeps none.\n"     \
    "\n" GlobalHelp LineHelp ExitHelp(                                                  \
        "a file could not be opened, read or written, records were not\n"               \
        "     written, or the journal could not be kept")

// What enable and disable share of their help.
#define FlagsHelp                                                                     \
    "FLAGS are letters A-Z in either case and digits 1-6, the flags to switch, and\n" \
    "'-' for a flag that is off, as the listing's 32 columns show them ('B-D' is B\n" \
    "and D). FLAGS that begin with '-' go after '--': 'enable access -- --CD--'.\n"   \
    "Prints: matched M, changed C, not written F.\n"                                  \
    "\n" SelectionHelp EditHelp

const char* usageText() {
    return "Usage: rosterix [GLOBAL OPTIONS]\n"
           "       rosterix COMMAND [ARGUMENTS] [OPTIONS]\n"
           "Edits the user list of the BBS in bulk: access flags, expiration flags,\n"
           "log levels and security levels. Without a command it opens the menu, which\n"
           "needs a terminal (or, as a door, pipes or a socket on standard input and\n"
           "output).\n"
           "\n"
           "Commands (rosterix COMMAND --help tells more of each):\n"
           "  list [SELECTION] [--format text|csv|json] [--wide]\n"
           "                 the selected users and their fields, in record order\n"
           "  enable  access|expiry-on|expiry-off FLAGS [SELECTION] [SHOW]\n"
           "  disable access|expiry-on|expiry-off FLAGS [SELECTION] [SHOW]\n"
           "                 switch flags on or off for the selected users\n"
           "  set level N [SELECTION] [SHOW]\n"
           "  set log friend|normal|suspicious|extensive [SELECTION] [SHOW]\n"
           "                 give the selected users a security level or a log level\n"
           "  set access|expiry-on|expiry-off FLAGS [SELECTION] [SHOW]\n"
           "                 give the selected users exactly these flags, every other off\n"
           "  check          look both user files over\n"
           "  history [ID | --all] [--format text|csv|json]\n"
           "                 the update passes, newest first, or the pass ID only\n"
           "  undo [ID] [--dry-run]\n"
           "                 take back the newest update pass not yet undone, or pass ID\n"
           "SELECTION, the users a command works on (absent: all of them):\n" SelectionHelp
           "SHOW, what an edit would do: [--dry-run [--show [--format text|csv|json]]]\n"
           "The words of --sex, --format, set log and the fields in any letter case.\n"
           "\n" GlobalHelp
           "  --version      show the version and exit\n"
           "The journal options mean nothing to list and check, and the menu's to any\n"
           "command: they are taken there and ignored.\n"
           "\n" LineHelp "\n" ExitHelp("failed, or check found something");
}

const char* usageText(CommandKind kind) {
    switch (kind) {
        case CommandKind::List:
            return "Usage: rosterix list [SELECTION] [--format text|csv|json] [--wide]\n"
                   "Lists the selected users in record order, one row each: record (counted\n"
                   "from 1), name, level, sex, access, expiry-on, expiry-off and log. A user\n"
                   "without a record in UsersTx.Bbs has the last three empty (null in json).\n"
                   "\n" SelectionHelp
                   "  --format text  aligned columns under a header, flags as letters (default)\n"
                   "  --format csv   comma-separated values with a header row, flags as letters\n"
                   "  --format json  one array of objects, flags as letters\n"
                   "                 (text, csv and json in any letter case)\n"
                   "  --wide         the text listing at its full width, flags in 32 columns\n"
                   "                 (csv and json are whole)\n"
                   "list reads no journal: --journal and --no-journal are taken and ignored.\n"
                   "\n" GlobalHelp LineHelp ExitHelp("a user file could not be opened or read");
        case CommandKind::Enable:
            return "Usage: rosterix enable access|expiry-on|expiry-off FLAGS [SELECTION]\n"
                   "                       [--dry-run [--show [--format F]]]\n"
                   "Switches the flags on for the selected users: access in Users.Bbs,\n"
                   "expiry-on and expiry-off in UsersTx.Bbs.\n" FlagsHelp;
        case CommandKind::Disable:
            return "Usage: rosterix disable access|expiry-on|expiry-off FLAGS [SELECTION]\n"
                   "                        [--dry-run [--show [--format F]]]\n"
                   "Switches the flags off for the selected users: access in Users.Bbs,\n"
                   "expiry-on and expiry-off in UsersTx.Bbs.\n" FlagsHelp;
        case CommandKind::Set:
            return "Usage: rosterix set level N [SELECTION] [--dry-run [--show [--format F]]]\n"
                   "       rosterix set log friend|normal|suspicious|extensive [SELECTION]\n"
                   "                    [--dry-run [--show [--format F]]]\n"
                   "       rosterix set access|expiry-on|expiry-off FLAGS [SELECTION]\n"
                   "                    [--dry-run [--show [--format F]]]\n"
                   "Gives the selected users the security level N (1-65535, in Users.Bbs), the\n"
                   "log level (in UsersTx.Bbs; the word in any letter case), or exactly the\n"
                   "FLAGS (every other flag of the field off; '-' after '--' for none, and the\n"
                   "32 columns of the listing as they are). Prints:\n"
                   "matched M, changed C, not written F.\n"
                   "\n" SelectionHelp EditHelp;
        case CommandKind::Check:
            return "Usage: rosterix check\n"
                   "Reads both user files and reports, a line each: their record counts, a\n"
                   "partial record at the end of either, a UsersTx.Bbs shorter or longer than\n"
                   "Users.Bbs, sex bytes above 2 and log levels above 3.\n"
                   "check reads no journal: --journal and --no-journal are taken and ignored.\n"
                   "\n" GlobalHelp LineHelp
                   "Exit status:\n"
                   "  0  nothing found\n"
                   "  1  something found, or a file could not be read\n"
                   "  2  a wrong command line: nothing was read\n";
        case CommandKind::History:
            return "Usage: rosterix history [ID | --all] [--format FORMAT]\n"
                   "Lists the update passes of the directory in the journal, newest first: when,\n"
                   "which edit and selection, the users matched, the records it was to change\n"
                   "and those changed, and whether the pass is done, cut short, partly undone or\n"
                   "undone. With ID (a pass's number, 1 or more), that pass's records, in the\n"
                   "forms of the rows a dry run shows; an ID not in the journal is status 1.\n"
                   "  --all          the passes of every directory, with the directory (no\n"
                   "                 user-file directory needed)\n"
                   "  --format F     text (the default), csv or json (times in ISO 8601)\n"
                   "The journal read is the one --journal DIR names, else the default one\n"
                   "below; with --no-journal there is none to read.\n"
                   "\n" GlobalHelp LineHelp ExitHelp("the journal could not be read, or holds no pass ID");
        case CommandKind::Undo:
            return "Usage: rosterix undo [ID] [--dry-run]\n"
                   "Takes back the newest update pass not yet undone, or with ID (a pass's\n"
                   "number, 1 or more) that pass, once its journal proves it whole and made\n"
                   "for this journal and directory: finds each user it changed wherever the\n"
                   "user is now, and puts back the flags the pass changed, or the level,\n"
                   "where they are still as it left them; names the records it leaves and\n"
                   "why. Prints 'undo of pass N (EDIT, SELECTION): restored R, already back\n"
                   "B, left L'; with records left the pass is partly undone, and undo of it\n"
                   "again takes back what it can.\n"
                   "  --dry-run      only read; print '... would restore R, already back B,\n"
                   "                 leave L' (status 1 when the undo could not write)\n"
                   "The pass is taken from the journal --journal DIR names, else the default\n"
                   "one below, and the undo is recorded there as a pass of its own; with\n"
                   "--no-journal there is nothing to undo.\n"
                   "\n" GlobalHelp LineHelp ExitHelp(
                       "nothing to undo, a pass still running or damaged, or records\n"
                       "     left");
    }
    return usageText();
}

#undef FlagsHelp
#undef EditHelp
#undef ExitHelp
#undef LineHelp
#undef GlobalHelp
#undef SelectionHelp

}  // namespace rosterix
