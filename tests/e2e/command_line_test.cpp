// The rosterix program without a terminal: its command line, the directories
// it refuses, and the door mode, where standard input is a pipe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/TmuxSession.h"
#include "tests/scripted/ScreenTexts.h"

namespace rosterix::e2e {
namespace {

namespace shown = testing::shown;

ProgramResult rosterix(std::vector<std::string> arguments, ProgramOptions options = {}) {
    arguments.insert(arguments.begin(), rosterixBinary());
    options.environment.insert(options.environment.begin(),
                               {"LANG=C.UTF-8", "TERM=xterm", "LC_ALL", "LC_CTYPE", "NO_COLOR"});
    return runProgram(arguments, options);
}

TEST(ProgramCommandLineTest, HelpAndVersionGoToStandardOutput) {
    ProgramResult help = rosterix({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: rosterix [OPTIONS]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    ProgramResult version = rosterix({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "rosterix 1.00\n");
    EXPECT_EQ(version.err, "");
}

TEST(ProgramCommandLineTest, HelpAndVersionThatCannotBeWrittenFail) {
    for (const char* option : {"--help", "--version", "list --help"}) {
        std::string command = std::string("exec \"$0\" ") + option + " >/dev/full";
        ProgramResult result = runProgram({"/bin/sh", "-c", command, rosterixBinary()});
        EXPECT_EQ(result.status, 1) << option;
        EXPECT_EQ(result.err, "rosterix: standard output could not be written\n") << option;
    }
}

TEST(ProgramCommandLineTest, UsageErrorsGoToStandardErrorWithStatusTwo) {
    struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--colour"}, "rosterix: unknown option '--colour'\nTry 'rosterix --help'.\n"},
        {{"--dir"}, "rosterix: --dir needs a directory\nTry 'rosterix --help'.\n"},
        {{"lsit"}, "rosterix: unknown command 'lsit'; did you mean 'list'?\nTry 'rosterix --help'.\n"},
        {{"list", "--sex", "x"}, "rosterix: sex 'x' is not male, female, unknown or all\nTry 'rosterix list --help'.\n"},
    };
    for (const auto& c : cases) {
        ProgramResult result = rosterix(c.arguments);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_EQ(result.out, "") << c.message;
        EXPECT_EQ(result.err, c.message);
    }
}

TEST(ProgramCommandLineTest, RefusesADirectoryThatDoesNotExistOrIsAFile) {
    TempDir base;
    base.write("plain", "x");
    struct {
        std::string dir;
        std::string message;
    } cases[] = {
        {base.file("nowhere"), "rosterix: '" + base.file("nowhere") + "' does not exist\n"},
        {base.file("plain"), "rosterix: '" + base.file("plain") + "' is not a directory\n"},
    };
    for (const auto& c : cases) {
        ProgramResult result = rosterix({"--dir", c.dir});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "") << "no terminal setup, nothing shown";
        EXPECT_EQ(result.err, c.message);
    }
}

TEST(ProgramCommandLineTest, RefusesMoreUsersThanSixteenBitRecordNumbersAddress) {
    TempDir base;
    std::string users = base.file("users.bbs");   // found whatever its letter case
    int fd = open(users.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{32768} * 1016), 0);   // sparse
    close(fd);
    struct stat before {};
    ASSERT_EQ(stat(users.c_str(), &before), 0);

    ProgramResult result = rosterix({"--dir", base.path()}, {"q", false, {}, 10000ms});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("32768 user records, more than the 32767"), std::string::npos) << result.err;
    struct stat after {};
    ASSERT_EQ(stat(users.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(DoorTest, RunsOnAPipeAndLeavesOnQ) {
    TempDir base;
    base.write("Users.Bbs", "");   // a user base without users
    ProgramResult result = rosterix({"--dir", base.path(), "--no-color", "--cp437"}, {"q", true, {}, 10000ms});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The screen as a BBS terminal gets it: a clear, CR LF line ends, code
    // page 437 box characters, no colours.
    std::string top = "\x1b[H\x1b[2J\r\n\xC9" + std::string(77, '\xCD') + "\xBB\r\n";
    EXPECT_EQ(result.out.rfind(top, 0), 0u);
    EXPECT_NE(result.out.find(shown::mainMenuTitle + "\r\n"), std::string::npos);
    EXPECT_EQ(result.out.find('\x1b', top.size()), std::string::npos) << "no colour sequences";
    EXPECT_TRUE(result.out.ends_with(shown::menuPrompt + " \r\n")) << "a last line end for the shell";
}

// A terminal that knows no escape sequences gets none: no colours, no
// clearing, and the prompts of the pager and the help screen are taken back
// by overwriting them with blanks.
TEST(DoorTest, DumbTerminalGetsNoEscapeSequences) {
    TempDir base;
    base.write("Users.Bbs", "");   // a user base without users
    // The help screen, all of it after its first page, back to the menu, quit.
    ProgramResult result = rosterix({"--dir", base.path()}, {"hcxq", true, {"TERM=dumb"}, 10000ms});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
    const std::string more = "\r-- More --  [Y]es, [N]o, [C]ontinuous ";
    EXPECT_NE(result.out.find(more + "\r" + std::string(more.size() - 1, ' ') + "\r"), std::string::npos);
    const std::string back = "Press any key to return ";
    EXPECT_NE(result.out.find(back + "\r" + std::string(back.size(), ' ') + "\r"), std::string::npos);
    EXPECT_EQ(result.out.rfind("\r\n\r\n\xE2\x95\x94", 0), 0u) << "the first screen starts on a fresh line";
}

TEST(DoorTest, EndOfInputEndsTheRunAtOnce) {
    TempDir base;
    base.write("Users.Bbs", "");   // a user base without users
    ProgramResult result = rosterix({"--dir", base.path()}, {"", false, {}, 5000ms});
    EXPECT_FALSE(result.timedOut);
    EXPECT_LT(result.elapsed.count(), 1000);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "rosterix: the input ended (the other side hung up)\n");
    EXPECT_NE(result.out.find(shown::mainMenuTitle), std::string::npos);
}

// Started with standard input, output or error closed, the program finds
// /dev/null in its place: its own files and pipes never take descriptors 0-2.
TEST(DoorTest, ClosedStandardDescriptorsReadAsEmptyAndWriteNowhere) {
    TempDir base;
    base.write("Users.Bbs", "");   // a user base without users
    struct {
        const char* closing;
        const char* input;
        int status;
        bool menuShown;
        const char* err;
    } cases[] = {
        // Input at its end at once, instead of the wake-up pipe waited on for ever.
        {"<&-", "", 1, true, "rosterix: the input ended (the other side hung up)\n"},
        // The screen goes nowhere, instead of failing as a terminal gone away.
        {">&-", "q", 0, false, ""},
        {"2>&-", "q", 0, true, ""},
    };
    for (const auto& c : cases) {
        std::string command = std::string("exec \"$0\" --dir \"$1\" ") + c.closing;
        ProgramResult result = runProgram({"/bin/sh", "-c", command, rosterixBinary(), base.path()},
                                          {c.input, false, {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE"}, 3000ms});
        EXPECT_FALSE(result.timedOut) << c.closing;
        EXPECT_EQ(result.status, c.status) << c.closing << ": " << result.err;
        EXPECT_EQ(result.out.find(shown::mainMenuTitle) != std::string::npos, c.menuShown) << c.closing;
        EXPECT_EQ(result.err, c.err) << c.closing;
    }
}

}  // namespace
}  // namespace rosterix::e2e
