// The pieces of help that the program's help and the commands' share: the
// selection, the global options, how a line is read and the exit status.
// They are string literals, to be joined to the text around them.
#pragma once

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
