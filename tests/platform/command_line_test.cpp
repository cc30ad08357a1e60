// The rosterix command line.
#include "platform/terminal/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rosterix {
namespace {

CommandLine parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "rosterix");
    return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

using Action = CommandLine::Action;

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
        {"the last --dir counts", {"--dir", "a", "--dir", "b"}, "b", false, false},
        {"a directory may look like an option", {"--dir", "--cp437"}, "--cp437", false, false},
        {"both terminal switches", {"--cp437", "--no-color", "--dir", "d"}, "d", true, true},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, Action::Run) << c.why;
        EXPECT_EQ(line.exitStatus, 0) << c.why;
        EXPECT_EQ(line.options.directory, c.directory) << c.why;
        EXPECT_EQ(line.options.noColor, c.noColor) << c.why;
        EXPECT_EQ(line.options.cp437, c.cp437) << c.why;
    }
}

TEST(CommandLineTest, HelpAndVersionWinOverWhatFollows) {
    EXPECT_EQ(parse({"--help"}).action, Action::ShowHelp);
    EXPECT_EQ(parse({"-h", "--bogus"}).action, Action::ShowHelp);
    EXPECT_EQ(parse({"--dir", "x", "--version", "--help"}).action, Action::ShowVersion);
    EXPECT_EQ(parse({"--help"}).exitStatus, 0);
    EXPECT_NE(std::string(usageText()).find("--dir DIR"), std::string::npos);
}

TEST(CommandLineTest, UsageErrorsExitWithStatusTwo) {
    struct {
        const char* why;
        std::vector<const char*> arguments;
        std::string error;
    } cases[] = {
        {"an unknown option", {"--colour"}, "unknown option '--colour'"},
        {"an unknown short option", {"-x"}, "unknown option '-x'"},
        {"--dir at the end", {"--dir"}, "option '--dir' needs a directory"},
        {"--dir with an empty directory", {"--dir", ""}, "option '--dir' needs a directory"},
        {"--dir= with nothing", {"--dir="}, "option '--dir' needs a directory"},
        {"a stray argument", {"base"}, "unexpected argument 'base'"},
        {"an error before --help wins", {"--bogus", "--help"}, "unknown option '--bogus'"},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, Action::Fail) << c.why;
        EXPECT_EQ(line.exitStatus, 2) << c.why;
        EXPECT_EQ(line.error, c.error) << c.why;
    }
}

TEST(CommandLineTest, ReadsTheCommands) {
    struct {
        const char* why;
        std::vector<const char*> arguments;
        CommandKind kind;
        const char* field;   // null: none
        std::string flags;
        uint16_t number;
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
        {"enable with flags as the menu takes them", {"enable", "access", "a b-D6", "--dir", "d"}, CommandKind::Enable,
         "access", "a b-D6", 0, 0, SexFilter::All, ListFormat::Text, false, "d"},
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
        ASSERT_EQ(line.action, Action::RunCommand) << c.why << ": " << line.error;
        EXPECT_EQ(line.command.kind, c.kind) << c.why;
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

TEST(CommandLineTest, JournalOptionsAreReadForTheMenuAndThePassesThatWrite) {
    CommandLine menu = parse({"--journal", "/var/j"});
    EXPECT_EQ(menu.action, Action::Run);
    EXPECT_TRUE(menu.options.journalGiven);
    EXPECT_EQ(menu.options.journalDirectory, "/var/j");
    CommandLine off = parse({"set", "level", "5", "--no-journal"});
    EXPECT_EQ(off.action, Action::RunCommand);
    EXPECT_TRUE(off.options.noJournal);
    EXPECT_EQ(parse({"undo", "--journal=j"}).action, Action::RunCommand);
    EXPECT_EQ(parse({"history", "--no-journal"}).action, Action::RunCommand);
}

TEST(CommandLineTest, HelpOfACommand) {
    CommandLine help = parse({"set", "--help"});
    EXPECT_EQ(help.action, Action::ShowHelp);
    EXPECT_TRUE(help.hasCommand);
    EXPECT_EQ(help.command.kind, CommandKind::Set);
    EXPECT_FALSE(parse({"--help", "list"}).hasCommand) << "the first --help is the program's";
    for (CommandKind kind : {CommandKind::List, CommandKind::Enable, CommandKind::Disable, CommandKind::Set,
                             CommandKind::Check, CommandKind::History, CommandKind::Undo}) {
        EXPECT_EQ(std::string(usageText(kind)).rfind("Usage: rosterix ", 0), 0u);
    }
}

// Every wrong command line is refused before anything is read: status 2 and
// one line saying what is wrong.
TEST(CommandLineTest, WrongCommandLinesExitWithStatusTwo) {
    struct {
        std::vector<const char*> arguments;
        std::string error;
    } cases[] = {
        {{"lsit"}, "unexpected argument 'lsit'"},
        {{"list", "extra"}, "unexpected argument 'extra'"},
        {{"list", "--levels", "3"}, "unknown option '--levels'"},
        {{"list", "--level"}, "option '--level' needs a level"},
        {{"list", "--level="}, "option '--level' needs a level"},
        {{"list", "--level", "65536"}, "level '65536' is above 65535"},
        {{"list", "--level", "99999999999999999999"}, "level '99999999999999999999' is above 65535"},
        {{"list", "--level", "-1"}, "level '-1' is not a number from 0 to 65535"},
        {{"list", "--level", "1O"}, "level '1O' is not a number from 0 to 65535"},
        {{"list", "--sex"}, "option '--sex' needs one of male, female, unknown, all"},
        {{"list", "--sex", "Male"}, "sex 'Male' is not male, female, unknown or all"},
        {{"list", "--format", "xml"}, "format 'xml' is not text, csv or json"},
        {{"list", "--dry-run"}, "option '--dry-run' does not go with 'list'"},
        {{"list", "--journal", "j"}, "option '--journal' does not go with 'list'"},
        {{"list", "--no-color"}, "option '--no-color' does not go with 'list'"},
        {{"list", "--dry-run=yes"}, "option '--dry-run' takes no value"},
        {{"enable"}, "'enable' needs a field: access, expiry-on or expiry-off"},
        {{"enable", "level", "5"}, "unknown field 'level' for 'enable': access, expiry-on or expiry-off"},
        {{"disable", "flags", "A"}, "unknown field 'flags' for 'disable': access, expiry-on or expiry-off"},
        {{"enable", "access"}, "'enable access' needs the flags to enable"},
        {{"disable", "expiry-on"}, "'disable expiry-on' needs the flags to disable"},
        {{"enable", "access", "AB7"}, "flags 'AB7': '7' names no flag (the flags are A-Z and 1-6)"},
        {{"enable", "access", "A,B"}, "flags 'A,B': ',' names no flag (the flags are A-Z and 1-6)"},
        {{"enable", "access", "-"}, "flags '-' name no flag (the flags are A-Z and 1-6)"},
        {{"enable", "access", " "}, "flags ' ' name no flag (the flags are A-Z and 1-6)"},
        {{"enable", "access", "A", "B"}, "unexpected argument 'B'"},
        {{"enable", "access", "A", "--format", "csv"}, "option '--format' does not go with 'enable'"},
        {{"set"}, "'set' needs a field: level or log"},
        {{"set", "access", "A"}, "unknown field 'access' for 'set': level or log"},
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
        {{"list", "--dir"}, "option '--dir' needs a directory"},
        {{"list", "--bogus", "--help"}, "unknown option '--bogus'"},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, Action::Fail) << c.error;
        EXPECT_EQ(line.exitStatus, 2) << c.error;
        EXPECT_EQ(line.error, c.error);
    }
}

}  // namespace
}  // namespace rosterix
