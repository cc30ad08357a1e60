// The rosterix command line.
#include "platform/terminal/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/commands/CommandRow.h"

namespace rosterix {
namespace {

// Puts the program's name in front as argv[0]. The array of pointers is gone when this returns,
// while the strings belong to the caller, so a test that passes c_str() has to keep its string
// alive.
CommandLine parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "rosterix");
    return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

using Action = CommandLine::Action;

// With no command word the action is Run, and what is not given keeps its default: directory "."
// and both switches off. The form with "=" takes a value that begins with a dash; the two-word
// form refuses one, as the usage errors below show.
TEST(CommandLineTest, ReadsTheOptions) {
    struct {
        const char* why;
        std::vector<const char*> arguments;
        std::string directory;
        bool noColor;
        bool cp437;
    } cases[] = {
        {"no arguments: the current directory", {}, ".", false, false},
        {"--dir names the directory", {"--dir", "/srv/bbs"}, "/srv/bbs", false, false},
        {"--dir=DIR as well", {"--dir=base"}, "base", false, false},
        {"a directory may look like an option after =", {"--dir=--cp437"}, "--cp437", false, false},
        {"or begin with a dash", {"--dir=-odd"}, "-odd", false, false},
        {"both terminal switches", {"--cp437", "--no-color", "--dir", "d"}, "d", true, true},
    };
    // The reason in why is attached to the expectations, because a loop over a table would
    // otherwise not tell which row failed.
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, Action::Run) << c.why;
        EXPECT_EQ(line.exitStatus, 0) << c.why;
        EXPECT_EQ(line.options.directory, c.directory) << c.why;
        EXPECT_EQ(line.options.noColor, c.noColor) << c.why;
        EXPECT_EQ(line.options.cp437, c.cp437) << c.why;
    }
}

// --help and --version on a line that is right but for missing arguments;
// the first of them wins. A wrong word anywhere is an error.
TEST(CommandLineTest, HelpAndVersionOnALineThatIsRight) {
    EXPECT_EQ(parse({"--help"}).action, Action::ShowHelp);
    // "enable" without its field and flags would be an error by itself; with --help missing
    // arguments are forgiven.
    EXPECT_EQ(parse({"enable", "--help"}).action, Action::ShowHelp);
    EXPECT_EQ(parse({"--dir", "x", "--version", "--help"}).action, Action::ShowVersion);
    EXPECT_EQ(parse({"--dir", "x", "--help", "--version"}).action, Action::ShowHelp);
    // The rest of the line is still checked after --help or --version: "--level x" behind --help
    // makes the line wrong. The first list names its type so that the plain braces after it are
    // taken for the same type.
    for (std::vector<const char*> wrong : {std::vector<const char*>{"-h", "--bogus"}, {"--version", "extra"},
                                           {"--help", "extra"}, {"list", "--help", "--level", "x"}}) {
        EXPECT_EQ(parse(wrong).action, Action::Fail) << wrong[0] << " " << wrong[1];
        EXPECT_EQ(parse(wrong).exitStatus, 2) << wrong[0] << " " << wrong[1];
    }
    EXPECT_EQ(parse({"--help"}).exitStatus, 0);
    EXPECT_NE(std::string(usageText()).find("--dir DIR"), std::string::npos);
}

// Compares the bare message in error. The "rosterix: " in front and the "Try" line behind come
// from usageErrorText and are tested further down.
TEST(CommandLineTest, UsageErrorsExitWithStatusTwo) {
    struct {
        const char* why;
        std::vector<const char*> arguments;
        std::string error;
    } cases[] = {
        {"an unknown option", {"--colour"}, "unknown option '--colour'"},
        {"an unknown short option", {"-x"}, "unknown option '-x'"},
        {"--dir at the end", {"--dir"}, "--dir needs a directory"},
        {"--dir with an empty directory", {"--dir", ""}, "--dir needs a directory"},
        {"--dir= with nothing", {"--dir="}, "--dir needs a directory"},
        {"--dir= takes no value from the next word", {"--dir=", "x"}, "--dir needs a directory"},
        {"--dir takes no option as its value", {"--dir", "--cp437"}, "--dir needs a directory"},
        {"twice", {"--dir", "a", "--dir", "b"}, "option '--dir' may be given only once"},
        {"a stray argument", {"base"}, "unknown command 'base'"},
        {"an error before --help wins", {"--bogus", "--help"}, "unknown option '--bogus'"},
    };
    // action, exitStatus and error are checked together, since a caller may look at any of them: a
    // refused line must not carry a message with status 0.
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, Action::Fail) << c.why;
        EXPECT_EQ(line.exitStatus, 2) << c.why;
        EXPECT_EQ(line.error, c.error) << c.why;
    }
}

// Rows give the whole parsed command, including the fields the line does not mention, so a default
// that changes or an option that lands in the wrong field shows up here.
TEST(CommandLineTest, ReadsTheCommands) {
    struct {
        const char* why;
        std::vector<const char*> arguments;
        CommandKind kind;
        // The name is looked up with editNamed for the comparison, and a null stands for the
        // commands that edit no field.
        const char* field;   // null: none
        // The flags as typed, with their case and dashes: "a-b-D6" stays "a-b-D6".
        std::string flags;
        // The new value of set, apart from the level that selects users: "set level 65535 --level
        // 10" gives number 65535 and level 10. For set log it is a code for the word, here 2 for
        // suspicious.
        uint16_t number;
        // 0 means no restriction, so "--level 0" and no --level at all give the same selection.
        uint16_t level;
        SexFilter sex;
        ListFormat format;
        bool dryRun;
        std::string directory;
    } cases[] = {
        {"list alone", {"list"}, CommandKind::List, nullptr, "", 0, 0, SexFilter::All, ListFormat::Text, false,
         "."},
        {"a selection and a format", {"list", "--level", "10", "--sex", "female", "--format", "csv"},
         CommandKind::List, nullptr, "", 0, 10, SexFilter::Female, ListFormat::Csv, false, "."},
        {"--dir before the command", {"--dir", "/srv/bbs", "list", "--format=json", "--sex=unknown"},
         CommandKind::List, nullptr, "", 0, 0, SexFilter::Unknown, ListFormat::Json, false, "/srv/bbs"},
        {"level 0 is every level", {"list", "--level", "0", "--sex", "all"}, CommandKind::List, nullptr, "", 0, 0,
         SexFilter::All, ListFormat::Text, false, "."},
        {"enable with flags as the menu shows them", {"enable", "access", "a-b-D6", "--dir", "d"}, CommandKind::Enable,
         "access", "a-b-D6", 0, 0, SexFilter::All, ListFormat::Text, false, "d"},
        {"options between the arguments", {"disable", "--sex", "male", "expiry-off", "--dry-run", "Z"},
         CommandKind::Disable, "expiry-off", "Z", 0, 0, SexFilter::Male, ListFormat::Text, true, "."},
        {"enable expiry-on", {"enable", "expiry-on", "1"}, CommandKind::Enable, "expiry-on", "1", 0, 0,
         SexFilter::All, ListFormat::Text, false, "."},
        {"set level", {"set", "level", "65535", "--level", "10"}, CommandKind::Set, "level", "", 65535, 10,
         SexFilter::All, ListFormat::Text, false, "."},
        {"set log", {"set", "log", "suspicious", "--dry-run"}, CommandKind::Set, "log", "", 2, 0, SexFilter::All,
         ListFormat::Text, true, "."},
        {"check", {"check", "--dir=x"}, CommandKind::Check, nullptr, "", 0, 0, SexFilter::All, ListFormat::Text, false,
         "x"},
        {"history", {"history"}, CommandKind::History, nullptr, "", 0, 0, SexFilter::All, ListFormat::Text, false,
         "."},
        {"undo", {"undo", "--dry-run"}, CommandKind::Undo, nullptr, "", 0, 0, SexFilter::All, ListFormat::Text, true,
         "."},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        // Stops at a refused line and prints its message, since the fields compared below mean
        // something only for a command that was accepted.
        ASSERT_EQ(line.action, Action::RunCommand) << c.why << ": " << line.error;
        EXPECT_EQ(line.command.kind, c.kind) << c.why;
        // Compares pointers, not names: the parser has to give the very entry that editNamed
        // finds.
        EXPECT_EQ(line.command.edit, c.field == nullptr ? nullptr : editNamed(c.field)) << c.why;
        EXPECT_EQ(line.flags, c.flags) << c.why;
        EXPECT_EQ(line.command.value.number, c.number) << c.why;
        EXPECT_EQ(line.command.level, c.level) << c.why;
        EXPECT_EQ(line.command.sex, c.sex) << c.why;
        EXPECT_EQ(line.command.format, c.format) << c.why;
        EXPECT_EQ(line.command.dryRun, c.dryRun) << c.why;
        EXPECT_EQ(line.options.directory, c.directory) << c.why;
    }
}

// The global options go with every command: --journal and --no-journal are
// read for the menu and the commands that keep or read the journal, and
// taken and ignored by list and check.
TEST(CommandLineTest, GlobalOptionsGoWithEveryCommand) {
    // No command word, so the journal option goes to the menu and the action stays Run.
    CommandLine menu = parse({"--journal", "/var/j"});
    EXPECT_EQ(menu.action, Action::Run);
    EXPECT_TRUE(menu.options.journalGiven);
    EXPECT_EQ(menu.options.journalDirectory, "/var/j");
    CommandLine off = parse({"set", "level", "5", "--no-journal"});
    EXPECT_EQ(off.action, Action::RunCommand);
    EXPECT_TRUE(off.options.noJournal);
    EXPECT_EQ(parse({"undo", "--journal=j"}).action, Action::RunCommand);
    EXPECT_EQ(parse({"history", "--no-journal"}).action, Action::RunCommand);
    // Seven commands, five global options and two positions make 70 lines, all of which have to be
    // accepted.
    for (std::string command : {"list", "enable", "disable", "set", "check", "history", "undo"}) {
        // Holds a pointer into command, which is a copy living for this pass of the loop, so words
        // must not outlast it.
        std::vector<const char*> words{command.c_str()};
        // These commands are refused without their arguments, which would hide what the test is
        // after, so they get the shortest valid ones.
        if (command == "enable" || command == "disable") words.insert(words.end(), {"access", "A"});
        if (command == "set") words.insert(words.end(), {"level", "5"});
        for (std::vector<const char*> global : {std::vector<const char*>{"--journal", "j"}, {"--no-journal"},
                                                {"--dir", "d"}, {"--no-color"}, {"--cp437"}}) {
            // The option is tried behind the command and in front of it; with "--dir" and "list"
            // that is "list --dir d" and "--dir d list".
            std::vector<const char*> after = words;
            after.insert(after.end(), global.begin(), global.end());
            std::vector<const char*> before = global;
            before.insert(before.end(), words.begin(), words.end());
            for (const auto& arguments : {after, before}) {
                CommandLine line = parse(arguments);
                EXPECT_EQ(line.action, Action::RunCommand) << command << " " << global[0] << ": " << line.error;
            }
        }
    }
}

TEST(CommandLineTest, HelpOfACommand) {
    CommandLine help = parse({"set", "--help"});
    EXPECT_EQ(help.action, Action::ShowHelp);
    EXPECT_TRUE(help.hasCommand);
    EXPECT_EQ(help.command.kind, CommandKind::Set);
    EXPECT_FALSE(parse({"--help", "list"}).hasCommand) << "the first --help is the program's";
    for (const CommandRow* row : CommandRows) {
        const std::string usage = "Usage: rosterix " + std::string(row->word);
        const std::string text = usageText(row->kind);
        EXPECT_EQ(text.rfind(usage, 0), 0u) << row->word;
        EXPECT_NE(std::string(" \n").find(text[usage.size()]), std::string::npos) << row->word;
        // --help of the command is its row's help, and the line says which command.
        const CommandLine line = parse({row->word, "--help"});
        EXPECT_EQ(line.action, Action::ShowHelp) << row->word;
        EXPECT_TRUE(line.hasCommand) << row->word;
        EXPECT_EQ(line.command.kind, row->kind) << row->word;
        EXPECT_STREQ(usageText(line.command.kind), row->help) << row->word;
    }
}

// The table of the commands: a row for each kind, in the kind's place (a
// command is run and helped by the row found there), each with a word of its
// own and a run; the program's help lists the rows' summaries in the
// table's order, each beginning with its command's word.
TEST(CommandLineTest, TheTableHoldsEachCommandOnceInItsPlace) {
    std::set<std::string> words;
    for (size_t i = 0; i < CommandRowCount; ++i) {
        const CommandRow& row = *CommandRows[i];
        EXPECT_EQ(static_cast<size_t>(row.kind), i) << row.word;
        EXPECT_EQ(&commandRow(row.kind), &row) << row.word;
        EXPECT_TRUE(words.insert(row.word).second) << row.word << " twice";
        EXPECT_NE(row.run, nullptr) << row.word;
        EXPECT_NE(row.help, nullptr) << row.word;
        EXPECT_EQ(std::string(row.summary).rfind("  " + std::string(row.word) + " ", 0), 0u) << row.summary;
        EXPECT_TRUE(std::string(row.summary).ends_with("\n")) << row.word;
        // Typed, the word gives that command.
        std::vector<const char*> line = {row.word};
        if (row.options.fields != FieldArguments::None) line.insert(line.end(), {"access", "A"});
        if (row.options.passIdNeeded) line.push_back("7");
        const CommandLine parsed = parse(line);
        EXPECT_EQ(parsed.action, Action::RunCommand) << row.word << ": " << parsed.error;
        EXPECT_EQ(parsed.command.kind, row.kind) << row.word;
    }
    const std::string help = usageText();
    size_t at = help.find("Commands (rosterix COMMAND --help tells more of each):\n");
    ASSERT_NE(at, std::string::npos);
    at = help.find('\n', at) + 1;
    for (const CommandRow* row : CommandRows) {
        EXPECT_EQ(help.compare(at, std::strlen(row->summary), row->summary), 0) << row->word;
        at += std::strlen(row->summary);
    }
    EXPECT_EQ(help.compare(at, 10, "SELECTION,"), 0) << "the summaries are the whole list of commands";
}

// Every wrong command line is refused before anything is read: status 2 and
// one line saying what is wrong.
TEST(CommandLineTest, WrongCommandLinesExitWithStatusTwo) {
    struct {
        std::vector<const char*> arguments;
        std::string error;
    } cases[] = {
        {{"lsit"}, "unknown command 'lsit'; did you mean 'list'?"},
        {{"list", "extra"}, "unexpected argument 'extra'"},
        {{"list", "--levels", "3"}, "unknown option '--levels'"},
        {{"list", "--level"}, "--level needs a level"},
        {{"list", "--level="}, "--level needs a level"},
        {{"list", "--level", "65536"}, "level '65536' is above 65535"},
        {{"list", "--level", "99999999999999999999"}, "level '99999999999999999999' is above 65535"},
        {{"list", "--level", "-1"}, "--level needs a level"},
        {{"list", "--level=-1"}, "level '-1' is not a number from 0 to 65535"},
        {{"list", "--level", "1O"}, "level '1O' is not a number from 0 to 65535"},
        {{"list", "--sex"}, "--sex needs one of male, female, unknown, all"},
        {{"list", "--sex", "Mal"}, "sex 'Mal' is not male, female, unknown or all"},
        {{"list", "--format", "xml"}, "format 'xml' is not text, csv or json"},
        {{"list", "--dry-run"}, "option '--dry-run' does not go with 'list'"},
        {{"undo", "--dry-run=yes"}, "option '--dry-run' takes no value"},
        {{"list", "--dry-run=yes"}, "option '--dry-run' does not go with 'list'"},
        {{"enable"}, "'enable' needs a field: access, expiry-on or expiry-off"},
        {{"enable", "level", "5"}, "unknown field 'level' for 'enable': access, expiry-on or expiry-off"},
        {{"disable", "flags", "A"}, "unknown field 'flags' for 'disable': access, expiry-on or expiry-off"},
        {{"enable", "access"}, "'enable access' needs the flags to enable"},
        {{"disable", "expiry-on"}, "'disable expiry-on' needs the flags to disable"},
        {{"enable", "access", "AB7"}, "flags 'AB7': '7' names no flag (the flags are A-Z and 1-6, and '-' for a flag that is off)"},
        {{"enable", "access", "A,B"}, "flags 'A,B': ',' names no flag (the flags are A-Z and 1-6, and '-' for a flag that is off)"},
        {{"enable", "access", "-"}, "flags '-' name no flag (the flags are A-Z and 1-6, and '-' for a flag that is off)"},
        {{"enable", "access", "a b"}, "flags 'a b': ' ' names no flag (the flags are A-Z and 1-6, and '-' for a flag that is off)"},
        {{"enable", "access", "A", "B"}, "unexpected argument 'B'"},
        {{"enable", "access", "A", "--format", "csv"}, "option '--format' goes with 'enable' only with '--show'"},
        {{"set"}, "'set' needs a field: level, log, access, expiry-on or expiry-off"},
        {{"set", "level"}, "'set level' needs the new level"},
        {{"set", "level", "0"}, "level '0' is not a number from 1 to 65535"},
        {{"set", "level", "70000"}, "level '70000' is above 65535"},
        {{"set", "level", "ten"}, "level 'ten' is not a number from 1 to 65535"},
        {{"set", "log"}, "'set log' needs the new log level: friend, normal, suspicious or extensive"},
        {{"set", "log", "verbose"}, "log level 'verbose' is not friend, normal, suspicious or extensive"},
        {{"check", "--level", "10"}, "option '--level' does not go with 'check'"},
        {{"check", "now"}, "unexpected argument 'now'"},
        {{"history", "--dry-run"}, "option '--dry-run' does not go with 'history'"},
        {{"undo", "--sex", "male"}, "option '--sex' does not go with 'undo'"},
        {{"--level", "10"}, "option '--level' does not go with the menu"},
        {{"--dry-run"}, "option '--dry-run' does not go with the menu"},
        {{"set", "level", "5", "--journal", "j", "--no-journal"},
         "options '--journal' and '--no-journal' do not go together"},
        {{"list", "--dir"}, "--dir needs a directory"},
        {{"list", "--bogus", "--help"}, "unknown option '--bogus'"},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, Action::Fail) << c.error;
        EXPECT_EQ(line.exitStatus, 2) << c.error;
        EXPECT_EQ(line.error, c.error);
    }
}

// Command lines as a script may write them, with the exit status and the
// standard error they give.
TEST(CommandLineTest, StandardErrorOfCommandLines) {
    struct {
        std::vector<const char*> arguments;
        int status;
        std::string err;
    } cases[] = {
        // --journal took --dry-run for its directory once, and the pass wrote.
        {{"set", "level", "40", "--level", "50", "--dir", "D", "--journal", "--dry-run"}, 2,
         "rosterix: --journal needs a directory\nTry 'rosterix set --help'.\n"},
        {{"list", "--dir", "--level", "10"}, 2, "rosterix: --dir needs a directory\nTry 'rosterix list --help'.\n"},
        {{"enable", "access", "A", "--dir", "--help"}, 2,
         "rosterix: --dir needs a directory\nTry 'rosterix enable --help'.\n"},
        {{"--journal=-odd", "--dir=-odd", "undo"}, 0, ""},
        {{"set", "level", "-5"}, 2, "rosterix: unknown option '-5'\nTry 'rosterix set --help'.\n"},
        {{"set", "level", "--", "-5"}, 2, "rosterix: level '-5' is not a number from 1 to 65535\nTry 'rosterix set --help'.\n"},
        {{"enable", "access", "-a"}, 2,
         "rosterix: unknown option '-a' (FLAGS that begin with '-' go after '--')\nTry 'rosterix enable --help'.\n"},
        {{"enable", "access", "A", "--dry-rn"}, 2, "rosterix: unknown option '--dry-rn'\nTry 'rosterix enable --help'.\n"},
        {{"set", "level", "20", "--dry-run="}, 2, "rosterix: option '--dry-run' takes no value\nTry 'rosterix set --help'.\n"},
        {{"list", "--wide="}, 2, "rosterix: option '--wide' takes no value\nTry 'rosterix list --help'.\n"},
        {{"enable", "access", "-A", "-B"}, 2,
         "rosterix: unknown option '-A' (FLAGS that begin with '-' go after '--')\nTry 'rosterix enable --help'.\n"},
        {{"disable", "access", "-V"}, 2,
         "rosterix: unknown option '-V' (FLAGS that begin with '-' go after '--')\nTry 'rosterix disable --help'.\n"},
        {{"enable", "access", "--", "A", "--dir", "d"}, 2, "rosterix: unexpected argument '--dir'\nTry 'rosterix enable --help'.\n"},
        {{"lsit"}, 2, "rosterix: unknown command 'lsit'; did you mean 'list'?\nTry 'rosterix --help'.\n"},
        {{"udno", "--dry-run"}, 2, "rosterix: unknown command 'udno'; did you mean 'undo'?\nTry 'rosterix --help'.\n"},
        {{"frobnicate"}, 2, "rosterix: unknown command 'frobnicate'\nTry 'rosterix --help'.\n"},
        {{"LIST"}, 2, "rosterix: unknown command 'LIST'; did you mean 'list'?\nTry 'rosterix --help'.\n"},
        {{"UNDO"}, 2, "rosterix: unknown command 'UNDO'; did you mean 'undo'?\nTry 'rosterix --help'.\n"},
        {{"hist"}, 2, "rosterix: unknown command 'hist'; did you mean 'history'?\nTry 'rosterix --help'.\n"},
        {{"Dis"}, 2, "rosterix: unknown command 'Dis'; did you mean 'disable'?\nTry 'rosterix --help'.\n"},
        {{"lsit", "--help"}, 2, "rosterix: unknown command 'lsit'; did you mean 'list'?\nTry 'rosterix --help'.\n"},
        {{"list", "--level", "1", "--level", "2"}, 2,
         "rosterix: option '--level' may be given only once\nTry 'rosterix list --help'.\n"},
        {{"--sex=m", "list"}, 2, "rosterix: option '--sex' goes after 'list'\nTry 'rosterix list --help'.\n"},
        {{"--format", "csv"}, 2, "rosterix: option '--format' does not go with the menu\nTry 'rosterix --help'.\n"},
        {{"enable", "level", "A"}, 2,
         "rosterix: unknown field 'level' for 'enable': access, expiry-on or expiry-off\nTry 'rosterix enable --help'.\n"},
        {{"history", "0"}, 2,
         "rosterix: pass id '0' is not a number from 1 to 4294967295\nTry 'rosterix history --help'.\n"},
        {{"undo", "4294967296"}, 2, "rosterix: pass id '4294967296' is above 4294967295\nTry 'rosterix undo --help'.\n"},
        {{"history", "1", "2"}, 2, "rosterix: unexpected argument '2'\nTry 'rosterix history --help'.\n"},
        {{"rollback"}, 2, "rosterix: 'rollback' needs the ID of a pass\nTry 'rosterix rollback --help'.\n"},
        {{"rollback", "--keep-going", "--dry-run"}, 2,
         "rosterix: 'rollback' needs the ID of a pass\nTry 'rosterix rollback --help'.\n"},
        {{"rollback", "3", "--keep-going=yes"}, 2,
         "rosterix: option '--keep-going' takes no value\nTry 'rosterix rollback --help'.\n"},
        {{"undo", "--keep-going"}, 2, "rosterix: option '--keep-going' does not go with 'undo'\nTry 'rosterix undo --help'.\n"},
        // Text from the arguments cannot drive the terminal.
        {{"--col\x1b[2Jour"}, 2, "rosterix: unknown option '--col?[2Jour'\nTry 'rosterix --help'.\n"},
        {{"enable", "access", "A\a\xFF"}, 2,
         "rosterix: flags 'A?" "?': '?' names no flag (the flags are A-Z and 1-6, and '-' for a flag that is off)\nTry 'rosterix enable --help'.\n"},
        {{"list\xC3"}, 2, "rosterix: unknown command 'list?'; did you mean 'list'?\nTry 'rosterix --help'.\n"},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        const std::string shown = c.err.empty() ? c.arguments[0] : c.err;
        EXPECT_EQ(line.exitStatus, c.status) << shown;
        EXPECT_EQ(line.action == Action::Fail ? usageErrorText(line) : "", c.err);
    }
}

TEST(CommandLineTest, TakesTheLineAsUsersWriteIt) {
    struct {
        const char* why;
        std::vector<const char*> arguments;
        std::string flags;
        SexFilter sex;
        ListFormat format;
        uint16_t number;
        uint32_t passId;
        bool wide;
    } cases[] = {
        {"flags after --", {"enable", "access", "--", "--CD---H--KL"}, "--CD---H--KL", SexFilter::All,
         ListFormat::Text, 0, 0, false},
        {"flags in the listing's form", {"disable", "access", "--dry-run", "--", "--CD---H--KL----Q-------Y-------"},
         "--CD---H--KL----Q-------Y-------", SexFilter::All, ListFormat::Text, 0, 0, false},
        {"flags after one dash", {"enable", "expiry-on", "--sex", "male", "--", "-A"}, "-A", SexFilter::Male,
         ListFormat::Text, 0, 0, false},
        {"words in any letter case", {"list", "--sex", "FEMALE", "--format", "JSON"}, "", SexFilter::Female,
         ListFormat::Json, 0, 0, false},
        {"the menu's key of a sex", {"list", "--sex=u", "--format=Csv"}, "", SexFilter::Unknown, ListFormat::Csv, 0,
         0, false},
        {"set log in any letter case", {"set", "log", "Extensive"}, "", SexFilter::All, ListFormat::Text, 3, 0, false},
        {"the global options before it", {"--no-color", "--dir", "d", "set", "log", "friend", "--sex", "M"}, "", SexFilter::Male,
         ListFormat::Text, 0, 0, false},
        {"the terminal switches after a command", {"list", "--no-color", "--cp437"}, "", SexFilter::All,
         ListFormat::Text, 0, 0, false},
        {"history of one pass", {"history", "12"}, "", SexFilter::All, ListFormat::Text, 0, 12, false},
        {"undo of one pass", {"undo", "4294967295", "--dry-run"}, "", SexFilter::All, ListFormat::Text, 0,
         4294967295u, false},
        {"the wide listing", {"list", "--wide"}, "", SexFilter::All, ListFormat::Text, 0, 0, true},
        {"rollback to a pass", {"rollback", "--keep-going", "9", "--dry-run"}, "", SexFilter::All, ListFormat::Text, 0,
         9, false},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        ASSERT_EQ(line.action, Action::RunCommand) << c.why << ": " << line.error;
        EXPECT_EQ(line.flags, c.flags) << c.why;
        EXPECT_EQ(line.command.sex, c.sex) << c.why;
        EXPECT_EQ(line.command.format, c.format) << c.why;
        EXPECT_EQ(line.command.value.number, c.number) << c.why;
        EXPECT_EQ(line.command.passId, c.passId) << c.why;
        EXPECT_EQ(line.command.wide, c.wide) << c.why;
    }
}

// history lists the passes of the selected users once any selection option
// is given, even one that selects every user; without one it lists the
// passes.
TEST(CommandLineTest, TellsASelectionGivenFromNone) {
    struct {
        std::vector<const char*> arguments;
        bool given;
    } cases[] = {
        {{"history"}, false},
        {{"history", "--format", "csv"}, false},
        {{"history", "--level", "0"}, true},
        {{"history", "--sex", "all"}, true},
        {{"history", "--records", "3", "--format", "json"}, true},
        {{"history", "--name", "*"}, true},
        {{"history", "--lacks-expiry-off", "A"}, true},
        {{"list"}, false},
        {{"list", "--has", "A"}, true},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        ASSERT_EQ(line.action, Action::RunCommand) << c.arguments.back() << ": " << line.error;
        EXPECT_EQ(line.command.selectionGiven, c.given) << c.arguments.back();
    }
}

// The selection options beyond level and sex, as the commands get them.
TEST(CommandLineTest, ReadsTheSelectionCriteria) {
    // Turns a set into its letters without dashes, so "a-b-c" comes back as "ABC". The buffer
    // holds the 32 possible flags and the closing zero.
    auto letters = [](FlagSet set) {
        char text[33];
        set.writeLetters(text);
        return std::string(text);
    };
    // Writes the parsed ranges the way a user would type them. They are kept as indexes from 0
    // with the last one included, so 1 is added to both ends, and an open end is left blank: first
    // 299 with OpenEnd reads "300-". A single record comes out as "250-250".
    auto ranges = [](const SelectionCriteria& criteria) {
        std::string text;
        for (int i = 0; i < criteria.rangeCount; ++i) {
            const RecordRange& r = criteria.ranges[i];
            text += (i > 0 ? "," : "") + std::to_string(r.first + 1) + "-" +
                    (r.last == RecordRange::OpenEnd ? std::string() : std::to_string(r.last + 1));
        }
        return text;
    };
    // The flag rows also check that dashes in a value are dropped: "-2-" selects flag 2 alone. In
    // the range row 1-5, 6, 7 and 4-9 join to 1-9, and 32767 disappears into the open range from
    // 300.
    struct {
        std::vector<const char*> arguments;
        // One text for each criterion, in the order of the checks below. The empty ones matter
        // too: they show that --has does not spill into the expiry sets.
        std::string has, lacks, hasOn, lacksOn, hasOff, lacksOff, name, records;
    } cases[] = {
        {{"list", "--has", "a-b-c", "--lacks=6"}, "ABC", "6", "", "", "", "", "", ""},
        {{"enable", "access", "D", "--has-expiry-on", "z", "--lacks-expiry-on", "Y"}, "", "", "Z", "Y", "", "", "", ""},
        {{"set", "level", "5", "--has-expiry-off", "1", "--lacks-expiry-off=-2-"}, "", "", "", "", "1", "2", "", ""},
        {{"list", "--name", "Jo*"}, "", "", "", "", "", "", "Jo*", ""},
        // The pattern is matched on the code page 437 bytes of the names.
        {{"list", "--name", "L\xC3\xA9vy \xE2\x94\x80*"}, "", "", "", "", "", "", "L\x82vy \xC4*", ""},
        {{"list", "--records", "1-100,250,300-"}, "", "", "", "", "", "", "", "1-100,250-250,300-"},
        // In order, overlaps and neighbours joined.
        {{"list", "--records", "300-,7,1-5,6,4-9,32767"}, "", "", "", "", "", "", "", "1-9,300-"},
        {{"disable", "access", "A", "--records=32767", "--level", "10"}, "", "", "", "", "", "", "", "32767-32767"},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        ASSERT_EQ(line.action, Action::RunCommand) << c.arguments[1] << ": " << line.error;
        // Flag sets and ranges are compared as text through the two helpers above, so a failure
        // prints readable letters and numbers.
        const SelectionCriteria& m = line.command.criteria;
        EXPECT_EQ(letters(m.hasAccess), c.has);
        EXPECT_EQ(letters(m.lacksAccess), c.lacks);
        EXPECT_EQ(letters(m.hasExpiryOn), c.hasOn);
        EXPECT_EQ(letters(m.lacksExpiryOn), c.lacksOn);
        EXPECT_EQ(letters(m.hasExpiryOff), c.hasOff);
        EXPECT_EQ(letters(m.lacksExpiryOff), c.lacksOff);
        EXPECT_EQ(std::string(m.namePattern), c.name);
        EXPECT_EQ(ranges(m), c.records);
    }
    // The three options depend on one another: --format is accepted with set only beside --show,
    // and --show only beside --dry-run. Leaving one out gives the usage errors tested below.
    CommandLine shown = parse({"set", "log", "normal", "--dry-run", "--show", "--format", "json"});
    ASSERT_EQ(shown.action, Action::RunCommand) << shown.error;
    EXPECT_TRUE(shown.command.show);
    EXPECT_EQ(shown.command.format, ListFormat::Json);
}

// Bad values of the selection: status 2, one line on standard error, and
// nothing is read (the command line is refused before any file is opened).
TEST(CommandLineTest, BadSelectionsAreUsageErrors) {
    struct {
        std::vector<const char*> arguments;
        int status;
        std::string err;
    } cases[] = {
        {{"list", "--has", "A7"}, 2,
         "rosterix: --has flags 'A7': '7' names no flag (the flags are A-Z and 1-6, and '-' for a flag that is off)\nTry 'rosterix list --help'.\n"},
        {{"enable", "access", "B", "--lacks", "-"}, 2, "rosterix: --lacks needs flags\nTry 'rosterix enable --help'.\n"},
        {{"list", "--lacks=--"}, 2,
         "rosterix: --lacks flags '--' name no flag (the flags are A-Z and 1-6, and '-' for a flag that is off)\nTry 'rosterix list --help'.\n"},
        {{"list", "--has="}, 2, "rosterix: --has needs flags\nTry 'rosterix list --help'.\n"},
        {{"set", "level", "3", "--has-expiry-on", "a,b"}, 2,
         "rosterix: --has-expiry-on flags 'a,b': ',' names no flag (the flags are A-Z and 1-6, and '-' for a flag that is off)\n"
         "Try 'rosterix set --help'.\n"},
        {{"list", "--lacks-expiry-off", "?"}, 2,
         "rosterix: --lacks-expiry-off flags '?': '?' names no flag (the flags are A-Z and 1-6, and '-' for a flag that is off)\n"
         "Try 'rosterix list --help'.\n"},
        {{"list", "--has", "A", "--has", "B"}, 2, "rosterix: option '--has' may be given only once\nTry 'rosterix list --help'.\n"},
        {{"list", "--name", ""}, 2, "rosterix: --name needs a pattern\nTry 'rosterix list --help'.\n"},
        {{"list", "--name", "Jo[hn"}, 2,
         "rosterix: name pattern 'Jo[hn': a '[' opens a set that no ']' closes\nTry 'rosterix list --help'.\n"},
        {{"list", "--name", "\xD0\x96*"}, 2,
         "rosterix: name pattern '\xD0\x96*': '\xD0\x96' is in no name (they are kept in code page 437)\n"
         "Try 'rosterix list --help'.\n"},
        {{"list", "--name", "A\xFF"}, 2, "rosterix: name pattern 'A?' is not UTF-8\nTry 'rosterix list --help'.\n"},
        {{"list", "--records", "5-3"}, 2,
         "rosterix: records '5-3': the range '5-3' runs backwards\nTry 'rosterix list --help'.\n"},
        {{"list", "--records", "x"}, 2,
         "rosterix: records 'x': 'x' is no record number (1 or more) nor range (N-M, N-)\nTry 'rosterix list --help'.\n"},
        {{"list", "--records", "0"}, 2,
         "rosterix: records '0': '0' is no record number (1 or more) nor range (N-M, N-)\nTry 'rosterix list --help'.\n"},
        {{"list", "--records=-5"}, 2,
         "rosterix: records '-5': '-5' is no record number (1 or more) nor range (N-M, N-)\nTry 'rosterix list --help'.\n"},
        {{"list", "--records", "1-2-3"}, 2,
         "rosterix: records '1-2-3': '1-2-3' is no record number (1 or more) nor range (N-M, N-)\n"
         "Try 'rosterix list --help'.\n"},
        {{"list", "--records", "1,,2"}, 2,
         "rosterix: records '1,,2': an empty item between commas\nTry 'rosterix list --help'.\n"},
        {{"list", "--records", "1 - 2"}, 2,
         "rosterix: records '1 - 2': '1 - 2' is no record number (1 or more) nor range (N-M, N-)\n"
         "Try 'rosterix list --help'.\n"},
        {{"list", "--show"}, 2, "rosterix: option '--show' does not go with 'list'\nTry 'rosterix list --help'.\n"},
        {{"enable", "access", "A", "--show"}, 2,
         "rosterix: option '--show' goes with 'enable' only with '--dry-run'\nTry 'rosterix enable --help'.\n"},
        {{"set", "level", "9", "--format", "csv", "--dry-run"}, 2,
         "rosterix: option '--format' goes with 'set' only with '--show'\nTry 'rosterix set --help'.\n"},
        {{"undo", "--show"}, 2,
         "rosterix: option '--show' goes with 'undo' only with '--dry-run'\nTry 'rosterix undo --help'.\n"},
        {{"undo", "--dry-run", "--format", "csv"}, 2,
         "rosterix: option '--format' goes with 'undo' only with '--show'\nTry 'rosterix undo --help'.\n"},
        // A selection is the users of this directory, and a pass has rows of its own.
        {{"history", "--records", "1", "3"}, 2,
         "rosterix: options '--records' and 'ID' do not go together\nTry 'rosterix history --help'.\n"},
        {{"history", "--all", "--name", "x*"}, 2,
         "rosterix: options '--name' and '--all' do not go together\nTry 'rosterix history --help'.\n"},
        {{"undo", "--has", "A"}, 2, "rosterix: option '--has' does not go with 'undo'\nTry 'rosterix undo --help'.\n"},
        {{"check", "--records", "1"}, 2, "rosterix: option '--records' does not go with 'check'\nTry 'rosterix check --help'.\n"},
        {{"--name", "Jo*"}, 2, "rosterix: option '--name' does not go with the menu\nTry 'rosterix --help'.\n"},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.exitStatus, c.status) << c.err;
        EXPECT_EQ(line.action == Action::Fail ? usageErrorText(line) : "", c.err);
    }
    // 65 ranges apart are more than a selection keeps.
    std::string many;
    for (int i = 0; i < 65; ++i) many += (i > 0 ? "," : "") + std::to_string(1 + 2 * i);
    CommandLine line = parse({"list", "--records", many.c_str()});
    EXPECT_EQ(line.exitStatus, 2);
    EXPECT_EQ(line.error, "records '" + many.substr(0, 63) + "\u2026': more than 64 ranges apart")
        << "a long value is cut in the message";
}

// Before "--" a word that begins with "-" is an option, whatever it looks
// like: an unknown one is a usage error, never FLAGS.
TEST(CommandLineTest, EveryDashWordBeforeTheEndOfOptionsIsAnOption) {
    // Option names are matched in their exact case, unlike the words given as values, so "--HELP"
    // is unknown. The note on "--" appears in the enable and disable rows, which take FLAGS, and
    // is missing for list, set and history. Behind "--" the word "-A" is an argument, and here one
    // too many.
    struct {
        std::vector<const char*> arguments;
        std::string error;
    } cases[] = {
        {{"enable", "access", "--DRY-RUN"}, "unknown option '--DRY-RUN' (FLAGS that begin with '-' go after '--')"},
        {{"disable", "access", "-V"}, "unknown option '-V' (FLAGS that begin with '-' go after '--')"},
        {{"enable", "access", "--HELP"}, "unknown option '--HELP' (FLAGS that begin with '-' go after '--')"},
        {{"enable", "access", "A", "--VERSION"}, "unknown option '--VERSION' (FLAGS that begin with '-' go after '--')"},
        {{"list", "--WIDE"}, "unknown option '--WIDE'"},
        {{"-H"}, "unknown option '-H'"},
        {{"--HELP"}, "unknown option '--HELP'"},
        {{"--VERSION"}, "unknown option '--VERSION'"},
        {{"set", "level", "5", "--Dry-Run"}, "unknown option '--Dry-Run'"},
        {{"enable", "access", "-A-C"}, "unknown option '-A-C' (FLAGS that begin with '-' go after '--')"},
        {{"enable", "access", "A", "--", "-A"}, "unexpected argument '-A'"},
        {{"enable", "access", "-5"}, "unknown option '-5' (FLAGS that begin with '-' go after '--')"},
        {{"disable", "expiry-on", "-1-2", "--dry-run"}, "unknown option '-1-2' (FLAGS that begin with '-' go after '--')"},
        {{"history", "-3"}, "unknown option '-3'"},
        {{"list", "--bogus", "--level", "x"}, "unknown option '--bogus'"},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, Action::Fail) << c.error;
        EXPECT_EQ(line.exitStatus, 2) << c.error;
        // The text is compared in full, so a row also fails when the note about "--" is added or
        // lost.
        EXPECT_EQ(line.error, c.error);
    }
}

// ROSTERIX_JOURNAL names the journal as --journal does; either option, and
// an empty value, leave it unused.
TEST(CommandLineTest, TheJournalNamedInTheEnvironment) {
    struct {
        const char* environment;  // null: unset
        std::vector<const char*> arguments;
        bool given;
        std::string directory;
        bool off;
    } cases[] = {
        {"/srv/bbs/journal", {"undo"}, true, "/srv/bbs/journal", false},
        {"/srv/bbs/journal", {"--journal", "mine", "undo"}, true, "mine", false},
        {"/srv/bbs/journal", {"--no-journal", "list"}, false, "", true},
        {"", {"undo"}, false, "", false},
        {nullptr, {"undo"}, false, "", false},
        {"/srv/bbs/journal", {}, true, "/srv/bbs/journal", false},
    };
    for (const auto& c : cases) {
        if (c.environment != nullptr) {
            setenv("ROSTERIX_JOURNAL", c.environment, 1);
        } else {
            unsetenv("ROSTERIX_JOURNAL");
        }
        const CommandLine line = parse(c.arguments);
        unsetenv("ROSTERIX_JOURNAL");
        EXPECT_EQ(line.options.journalGiven, c.given) << (c.environment ? c.environment : "unset");
        EXPECT_EQ(line.options.journalDirectory, c.directory);
        EXPECT_EQ(line.options.noJournal, c.off);
    }
}

// set takes every field: the flag fields with exactly the flags given, none
// among them.
TEST(CommandLineTest, SetGivesExactFlags) {
    struct {
        std::vector<const char*> arguments;
        std::string error;  // empty: the line runs
        const char* flags = "";
    } cases[] = {
        {{"set", "access", "BC"}, "", "BC"},
        {{"set", "expiry-off", "--", "-"}, "", "-"},
        {{"set", "expiry-on", "--", "--------------------------------"}, "", "--------------------------------"},
        {{"set", "access", "--", "-B-D"}, "", "-B-D"},
        {{"set", "access", "-B"}, "unknown option '-B' (FLAGS that begin with '-' go after '--')"},
        {{"set", "access", "B,C"}, "flags 'B,C': ',' names no flag (the flags are A-Z and 1-6, and '-' for a flag that is off)"},
        {{"set", "access"}, "'set access' needs the flags to set"},
        {{"set", "flags", "A"}, "unknown field 'flags' for 'set': level, log, access, expiry-on or expiry-off"},
        {{"enable", "access", "--", "-"}, "flags '-' name no flag (the flags are A-Z and 1-6, and '-' for a flag that is off)"},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.arguments);
        if (c.error.empty()) {
            EXPECT_EQ(line.action, Action::RunCommand) << c.arguments[2] << ": " << line.error;
            EXPECT_EQ(line.flags, c.flags);
            EXPECT_EQ(line.command.kind, CommandKind::Set);
            continue;
        }
        EXPECT_EQ(line.exitStatus, 2) << c.error;
        EXPECT_EQ(line.error, c.error);
    }
}

// After "--" every word is an argument, of every kind of option: one the
// command has no place for is a misuse, never an option obeyed.
TEST(CommandLineTest, AfterTheEndOfOptionsNoWordIsAnOption) {
    struct {
        std::vector<const char*> arguments;
        std::string error;  // empty: the line runs
    } cases[] = {
        {{"enable", "access", "A", "--", "--dir", "OTHER"}, "unexpected argument '--dir'"},
        {{"disable", "access", "B", "--", "--no-journal"}, "unexpected argument '--no-journal'"},
        {{"set", "level", "20", "--", "--journal", "J"}, "unexpected argument '--journal'"},
        {{"list", "--", "--cp437"}, "unexpected argument '--cp437'"},
        {{"list", "--", "--no-color"}, "unexpected argument '--no-color'"},
        {{"list", "--", "--help"}, "unexpected argument '--help'"},
        {{"check", "--", "--version"}, "unexpected argument '--version'"},
        {{"history", "--", "1", "--all"}, "unexpected argument '--all'"},
        {{"undo", "1", "--", "--dry-run"}, "unexpected argument '--dry-run'"},
        {{"--", "list"}, "unexpected argument 'list' (a command goes before '--')"},
        {{"--dir", "D", "--", "--help"}, "unexpected argument '--help' (a command goes before '--')"},
        {{"enable", "access", "--", "--CD"}, ""},
        {{"enable", "--", "access", "-A"}, ""},
        {{"history", "--", "7"}, ""},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.arguments);
        if (c.error.empty()) {
            EXPECT_EQ(line.action, Action::RunCommand) << c.arguments[0] << ": " << line.error;
            continue;
        }
        EXPECT_EQ(line.action, Action::Fail) << c.error;
        EXPECT_EQ(line.exitStatus, 2) << c.error;
        EXPECT_EQ(line.error, c.error);
        EXPECT_FALSE(line.options.noJournal) << c.error;
        EXPECT_NE(line.options.directory, "OTHER") << c.error;
        EXPECT_NE(line.options.journalDirectory, "J") << c.error;
    }
}

// FLAGS: letters in any case, digits 1 to 6, and "-" for a flag that is off.
TEST(CommandLineTest, FlagsAreLettersDigitsAndDashesForFlagsOff) {
    // A letter need not stand in its own place: Z is accepted in the seventh position, and "B-D"
    // without a leading dash. The dashes are only fillers, so a listing can be pasted as it is.
    for (const char* flags : {"A", "abc", "B-D", "-B-D", "A-C-----------------------1-3---", "z6", "------Z"}) {
        // "--" comes first because "-B-D" and "------Z" would otherwise be read as options and
        // refused.
        std::vector<const char*> arguments{"enable", "access", "--", flags};
        CommandLine line = parse(arguments);
        EXPECT_EQ(line.action, Action::RunCommand) << flags << ": " << line.error;
        // The text is handed on unchanged; neither case nor dashes are tidied up at this point.
        EXPECT_EQ(line.flags, flags);
    }
    const std::string rule = "(the flags are A-Z and 1-6, and '-' for a flag that is off)";
    // The message quotes the first character that is no flag, and quotes it whole: the two bytes
    // of an a-umlaut stay together, as do the three of the euro sign. A control byte or a cut-off
    // sequence is shown as "?". A value of dashes alone has no such character and gets a sentence
    // of its own.
    struct {
        const char* flags;
        std::string error;
    } wrong[] = {
        {"A B", "flags 'A B': ' ' names no flag " + rule},
        {"A,B", "flags 'A,B': ',' names no flag " + rule},
        {"A+B", "flags 'A+B': '+' names no flag " + rule},
        {"7", "flags '7': '7' names no flag " + rule},
        {"0", "flags '0': '0' names no flag " + rule},
        {"A\xC3\xA4", "flags 'A\xC3\xA4': '\xC3\xA4' names no flag " + rule},
        {"\xE2\x82\xAC", "flags '\xE2\x82\xAC': '\xE2\x82\xAC' names no flag " + rule},
        {"A\x1b", "flags 'A?': '?' names no flag " + rule},
        {"A\xC3", "flags 'A?': '?' names no flag " + rule},
        {"---", "flags '---' name no flag " + rule},
    };
    for (const auto& c : wrong) {
        // The command differs from the one used for the good values, so the rule is seen to hold
        // for disable and for an expiry field too.
        CommandLine line = parse({"disable", "expiry-off", "--", c.flags});
        EXPECT_EQ(line.exitStatus, 2) << c.error;
        EXPECT_EQ(line.error, c.error);
    }
}

// Field names and log levels are accepted in any case, and the edit found is the same entry as for
// the small letters. Leading zeros do no harm: "007" is 7.
TEST(CommandLineTest, FieldsAndWordsInAnyLetterCase) {
    struct {
        std::vector<const char*> arguments;
        const char* field;
        uint16_t number;
    } cases[] = {
        {{"enable", "ACCESS", "a"}, "access", 0},
        {{"disable", "Expiry-Off", "a"}, "expiry-off", 0},
        {{"set", "LOG", "FRIEND"}, "log", 0},
        {{"set", "Level", "007"}, "level", 7},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        ASSERT_EQ(line.action, Action::RunCommand) << c.arguments[1] << ": " << line.error;
        EXPECT_EQ(line.command.edit, editNamed(c.field));
        EXPECT_EQ(line.command.value.number, c.number);
    }
    // A log level must be written out, although --sex accepts a single letter such as "u".
    EXPECT_EQ(parse({"set", "log", "f"}).error, "log level 'f' is not friend, normal, suspicious or extensive");
    // Only decimal digits count, so the x ends any hope of a number instead of the value being
    // read as 0 or 16.
    EXPECT_EQ(parse({"set", "level", "0x10"}).error, "level '0x10' is not a number from 1 to 65535");
}

// Record numbers past the end of any user file select nobody, up to the
// most that 64 bits hold.
TEST(CommandLineTest, RecordNumbersPastTheEnd) {
    // Record N is kept as index N - 1 in 16 bits, so 32767 becomes 32766 and is the last number
    // kept as itself. From 32768 on the index becomes OpenEnd: "40000" starts and ends there, and
    // "1-40000" turns into an open range from 0. Without this a large number could wrap round and
    // select real users.
    struct {
        const char* records;
        int16_t first, last;
    } cases[] = {
        {"1-40000", 0, RecordRange::OpenEnd},
        {"40000", RecordRange::OpenEnd, RecordRange::OpenEnd},
        {"32767", 32766, 32766},
        {"32768-", RecordRange::OpenEnd, RecordRange::OpenEnd},
        {"18446744073709551615", RecordRange::OpenEnd, RecordRange::OpenEnd},
    };
    for (const auto& c : cases) {
        CommandLine line = parse({"list", "--records", c.records});
        ASSERT_EQ(line.action, Action::RunCommand) << c.records << ": " << line.error;
        // The range is read by index below, so the test stops here if there is not exactly one.
        ASSERT_EQ(line.command.criteria.rangeCount, 1) << c.records;
        EXPECT_EQ(line.command.criteria.ranges[0].first, c.first) << c.records;
        EXPECT_EQ(line.command.criteria.ranges[0].last, c.last) << c.records;
    }
    // The row above uses 2^64 - 1, the largest number that is read. One more does not fit in 64
    // bits and is refused instead of wrapping to 0.
    EXPECT_EQ(parse({"list", "--records", "18446744073709551616"}).error,
              "records '18446744073709551616': '18446744073709551616' is no record number (1 or more) nor range "
              "(N-M, N-)");
}

// The name pattern in code page 437, capitals as typed (the matcher folds
// them), and an empty range refused.
TEST(CommandLineTest, NamePatterns) {
    // U-umlaut arrives as the two UTF-8 bytes C3 9C and is kept as the single byte 9A. The escape
    // \x9A ends at the L only because L is no hex digit; a following A to F would be swallowed by
    // it.
    CommandLine line = parse({"list", "--name", "*M\xC3\x9CLLER"});
    ASSERT_EQ(line.action, Action::RunCommand) << line.error;
    EXPECT_EQ(std::string(line.command.criteria.namePattern), "*M\x9ALLER");
    // Both sets hold a range that runs backwards, the second one in a negated set. It is refused
    // there as well, although "anything but nothing" could be given a meaning.
    for (const char* pattern : {"[z-a]*", "J[!o-a]*"}) {
        CommandLine empty = parse({"list", "--name", pattern});
        EXPECT_EQ(empty.exitStatus, 2) << pattern;
        EXPECT_EQ(empty.error, "name pattern '" + std::string(pattern) + "': a range of a set runs backwards and holds nothing");
    }
}

// A value in a message: at most 64 characters, a longer one cut with "…"
// where a character begins.
TEST(CommandLineTest, LongValuesAreCutInMessages) {
    // The three UTF-8 bytes of a character that counts as one of the 64 shown.
    const std::string ellipsis = "\xE2\x80\xA6";
    // Cuts the quoted value out of "sex '...' is not male, ...": the first 4 characters are "sex
    // ", and the search for " is not" runs from the end so that the value itself cannot end it
    // early.
    auto shown = [](const std::string& value) {
        std::string error = parse({"list", "--sex", value.c_str()}).error;
        return error.substr(4, error.rfind(" is not") - 4);
    };
    std::string umlauts;
    // Two bytes per character, so 64 characters are 128 bytes. A limit counted in bytes would cut
    // this value, and the next check would not tell the two apart.
    for (int i = 0; i < 64; ++i) umlauts += "\xC3\xBC";
    EXPECT_EQ(shown(umlauts), "'" + umlauts + "'") << "64 characters are shown whole";
    // 65 characters are one too many: 63 of them remain, which is 126 bytes, and the ellipsis
    // makes 64.
    EXPECT_EQ(shown(umlauts + "x"), "'" + umlauts.substr(0, 126) + ellipsis + "'");
    // The limit holds for values of any length, and the control bytes are replaced: 63 question
    // marks and the ellipsis stand for 200000 bytes.
    EXPECT_EQ(shown(std::string(200000, '\x01')), "'" + std::string(63, '?') + ellipsis + "'");
}

// Each command's help tells where the journal is and what the exit codes are.
TEST(CommandLineTest, EachHelpGivesTheExitCodesAndTheJournal) {
    for (const CommandRow* row : CommandRows) {
        const std::string help = usageText(row->kind);
        EXPECT_NE(help.find("Exit status:\n  0  "), std::string::npos) << help;
        EXPECT_NE(help.find("\n  2  a wrong command line: nothing was read"), std::string::npos) << help;
        EXPECT_NE(help.find("--journal DIR"), std::string::npos) << help;
        EXPECT_NE(help.find("--no-journal"), std::string::npos) << help;
    }
    EXPECT_NE(std::string(usageText(CommandKind::List)).find("--journal and --no-journal are taken and ignored"),
              std::string::npos);
}

// A line of the command that is right without options.
std::vector<const char*> plainLine(const CommandRow& row) {
    switch (row.options.fields) {
        case FieldArguments::None: return {row.word};
        case FieldArguments::Flags: return {row.word, "access", "A"};
        case FieldArguments::Any: return {row.word, "level", "5"};
    }
    return {row.word};
}

// Whether the command line takes the option after a right line of the
// command: neither unknown nor one of another command or of the menu.
bool takes(const CommandRow& row, const std::string& option) {
    std::vector<const char*> line = plainLine(row);
    line.push_back(option.c_str());
    const std::string error = parse(line).error;
    return error.find("unknown option") == std::string::npos && error.find("does not go with") == std::string::npos;
}

// Each help names only options its command takes, and names every option
// its command takes: the parser and the help text agree, for every row of
// the table.
TEST(CommandLineTest, EachHelpNamesTheOptionsItsCommandTakes) {
    const std::regex option("--[a-z][a-z0-9-]*");
    for (const CommandRow* row : CommandRows) {
        const std::string help = row->help;
        std::set<std::string> named;
        for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
            if (it->str() != "--option") named.insert(it->str());  // "--option VALUE" tells how values go
        }
        for (const std::string& name : named) EXPECT_TRUE(takes(*row, name)) << row->word << " " << name;
        // And the other way: every option the parser gives the command is in
        // its help, but --version, which is the program's.
        const std::vector<std::string> options = commandOptions(row->kind);
        EXPECT_NE(std::find(options.begin(), options.end(), "--help"), options.end()) << row->word;
        for (const std::string& name : options) {
            EXPECT_TRUE(takes(*row, name)) << row->word << " " << name;
            if (name == "--version") continue;
            EXPECT_EQ(named.count(name), 1u) << row->word << " takes " << name << " but its help does not name it";
        }
        for (const std::string& name : named) {
            EXPECT_NE(std::find(options.begin(), options.end(), name), options.end())
                << row->word << "'s help names " << name << " but the parser has it nowhere";
        }
    }
}

// The options of a command follow its row's option groups.
TEST(CommandLineTest, EachCommandTakesTheOptionGroupsOfItsRow) {
    const struct {
        const char* option;
        bool (*inRow)(const CommandOptions&);
    } groups[] = {
        {"--level", [](const CommandOptions& o) { return o.selection; }},
        {"--sex", [](const CommandOptions& o) { return o.selection; }},
        {"--has", [](const CommandOptions& o) { return o.selection; }},
        {"--lacks-expiry-off", [](const CommandOptions& o) { return o.selection; }},
        {"--name", [](const CommandOptions& o) { return o.selection; }},
        {"--records", [](const CommandOptions& o) { return o.selection; }},
        {"--wide", [](const CommandOptions& o) { return o.wide; }},
        {"--dry-run", [](const CommandOptions& o) { return o.dryRun; }},
        {"--format", [](const CommandOptions& o) { return o.format; }},
        {"--show", [](const CommandOptions& o) { return o.show; }},
        {"--all", [](const CommandOptions& o) { return o.all; }},
        {"--keep-going", [](const CommandOptions& o) { return o.keepGoing; }},
    };
    for (const CommandRow* row : CommandRows) {
        const std::vector<std::string> options = commandOptions(row->kind);
        for (const auto& group : groups) {
            const bool parsed = std::find(options.begin(), options.end(), group.option) != options.end();
            EXPECT_EQ(parsed, group.inRow(row->options)) << row->word << " " << group.option;
        }
        // The arguments: an ID of a pass, a field and its value.
        std::vector<const char*> id = {row->word, "7"};
        EXPECT_EQ(parse(id).error.empty(), row->options.passId) << row->word << " 7: " << parse(id).error;
        std::vector<const char*> field = {row->word, "access", "A"};
        EXPECT_EQ(parse(field).error.empty(), row->options.fields != FieldArguments::None) << row->word;
        std::vector<const char*> level = {row->word, "level", "5"};
        EXPECT_EQ(parse(level).error.empty(), row->options.fields == FieldArguments::Any) << row->word;
    }
}

// A listing whose line begins with "list" is read without the parser: the
// same line with a global option before the command goes through it, and
// must come out the same, a line the quick reading takes or not (a line that
// fails says the same; what it leaves in the options is of no use).
TEST(CommandLineTest, AListingReadsTheSameWithTheParserAsWithout) {
    const std::vector<std::vector<const char*>> lines = {
        {},
        {"--records", "1-1", "--dir", "/srv/bbs"},
        {"--records", "5-,2,3-4", "--format", "CSV", "--wide"},
        {"--level", "0010", "--sex", "F", "--has", "ab1", "--lacks", "-c-"},
        {"--sex", "unknown", "--has-expiry-on", "z", "--lacks-expiry-on", "Y", "--has-expiry-off", "6"},
        {"--lacks-expiry-off", "q", "--name", "*a?[b-d]", "--journal", "j", "--no-color"},
        {"--no-journal", "--format", "json", "--level", "65535", "--dir", "list"},
        {"--format", "c"},
        {"--level", "65536"},
        {"--level", "+5"},
        {"--sex", "x"},
        {"--has", "-"},
        {"--name", "[b-a]"},
        {"--records", "3-2"},
        {"--records", "0"},
        {"--name", "L\xc3\xa9*"},
        {"--sex", "ALL", "--format", "Text"},
        {"--records", "1", "--records", "2"},
        {"--journal", "j", "--no-journal"},
        {"--dir", ""},
        {"--dir"},
        {"--wide", "extra"},
        {"--records=1-1"},
        {"--", "--wide"},
        {"--bogus"},
        {"--help"},
    };
    for (const auto& options : lines) {
        std::vector<const char*> quick = {"list"};
        quick.insert(quick.end(), options.begin(), options.end());
        quick.push_back("--cp437");
        std::vector<const char*> full = {"--cp437", "list"};
        full.insert(full.end(), options.begin(), options.end());
        const CommandLine a = parse(quick);
        const CommandLine b = parse(full);
        std::string why = "list";
        for (const char* word : options) why += std::string(" ") + word;
        EXPECT_EQ(a.action, b.action) << why;
        EXPECT_EQ(a.error, b.error) << why;
        EXPECT_EQ(a.exitStatus, b.exitStatus) << why;
        EXPECT_EQ(a.hasCommand, b.hasCommand) << why;
        if (b.action != Action::RunCommand) continue;
        EXPECT_EQ(a.options.directory, b.options.directory) << why;
        EXPECT_EQ(a.options.noColor, b.options.noColor) << why;
        EXPECT_EQ(a.options.cp437, b.options.cp437) << why;
        EXPECT_EQ(a.options.journalDirectory, b.options.journalDirectory) << why;
        EXPECT_EQ(a.options.journalGiven, b.options.journalGiven) << why;
        EXPECT_EQ(a.options.noJournal, b.options.noJournal) << why;
        const Command& x = a.command;
        const Command& y = b.command;
        EXPECT_EQ(x.kind, y.kind) << why;
        EXPECT_EQ(x.format, y.format) << why;
        EXPECT_EQ(x.wide, y.wide) << why;
        EXPECT_EQ(x.level, y.level) << why;
        EXPECT_EQ(x.sex, y.sex) << why;
        EXPECT_EQ(x.selectionGiven, y.selectionGiven) << why;
        const SelectionCriteria& p = x.criteria;
        const SelectionCriteria& q = y.criteria;
        EXPECT_EQ(p.hasAccess.value(), q.hasAccess.value()) << why;
        EXPECT_EQ(p.lacksAccess.value(), q.lacksAccess.value()) << why;
        EXPECT_EQ(p.hasExpiryOn.value(), q.hasExpiryOn.value()) << why;
        EXPECT_EQ(p.lacksExpiryOn.value(), q.lacksExpiryOn.value()) << why;
        EXPECT_EQ(p.hasExpiryOff.value(), q.hasExpiryOff.value()) << why;
        EXPECT_EQ(p.lacksExpiryOff.value(), q.lacksExpiryOff.value()) << why;
        EXPECT_STREQ(p.namePattern, q.namePattern) << why;
        ASSERT_EQ(p.rangeCount, q.rangeCount) << why;
        for (int i = 0; i < p.rangeCount; ++i) {
            EXPECT_EQ(p.ranges[i].first, q.ranges[i].first) << why;
            EXPECT_EQ(p.ranges[i].last, q.ranges[i].last) << why;
        }
    }
}

}  // namespace
}  // namespace rosterix
