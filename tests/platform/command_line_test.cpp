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

}  // namespace
}  // namespace rosterix
