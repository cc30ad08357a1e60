// The rosterix program without a terminal: its command line, the directories
// it refuses, and the door mode, where standard input is a pipe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/TmuxSession.h"
#include "tests/scripted/ScreenTexts.h"
#include "tools/SampleBase.h"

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
    EXPECT_EQ(help.out.rfind("Usage: rosterix [GLOBAL OPTIONS]\n", 0), 0u) << help.out;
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
        {{"--version", "extra"}, "rosterix: unknown command 'extra'\nTry 'rosterix --help'.\n"},
        {{"HIST"}, "rosterix: unknown command 'HIST'; did you mean 'history'?\nTry 'rosterix --help'.\n"},
        {{"list", "--name", "[z-a]*"},
         "rosterix: name pattern '[z-a]*': a range of a set runs backwards and holds nothing\n"
         "Try 'rosterix list --help'.\n"},
    };
    for (const auto& c : cases) {
        ProgramResult result = rosterix(c.arguments);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_EQ(result.out, "") << c.message;
        EXPECT_EQ(result.err, c.message);
    }
}

// A user base with a journal of its own, and what it held before a run.
class ProgramOnFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<sample::FixtureUser> users = sample::sampleUsers(20, 3);
        users[5].name = "J\x81rgen M\x81ller";  // code page 437: Jürgen Müller
        ASSERT_TRUE(sample::writeFixtureBase(base.path(), users));
        usersBbs = base.read("Users.Bbs");
        usersTx = base.read("UsersTx.Bbs");
    }
    ProgramResult run(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
        arguments.insert(arguments.begin(), {"--dir", base.path()});
        environment.push_back("XDG_STATE_HOME=" + state.path());
        return rosterix(arguments, {"", false, environment, 10000ms});
    }
    void expectNothingWritten(const std::string& why) const {
        EXPECT_TRUE(base.read("Users.Bbs") == usersBbs) << why << ": Users.Bbs changed";
        EXPECT_TRUE(base.read("UsersTx.Bbs") == usersTx) << why << ": UsersTx.Bbs changed";
        EXPECT_FALSE(std::filesystem::exists(state.file("rosterix"))) << why << ": a journal was made";
    }

    TempDir base, state;
    std::string usersBbs, usersTx;
};

// A word that begins with "-" before "--" is an option: a mistyped one is a
// usage error, never flags to write.
TEST_F(ProgramOnFiles, MistypedOptionsWriteNothing) {
    const std::vector<std::vector<std::string>> lines = {
        {"enable", "access", "--DRY-RUN"}, {"disable", "access", "-V"}, {"enable", "access", "--HELP"},
        {"enable", "access", "--VERSION"}, {"disable", "expiry-on", "--WIDE"}, {"enable", "access", "-H"},
        {"enable", "access", "A", "--dry-rn"}, {"set", "level", "5", "--Dry-Run"}, {"--HELP"}, {"-H"},
        {"enable", "access", "A b"}, {"enable", "access", "A,B"}, {"disable", "access", "A+"},
        {"enable", "access", "A", "--records", "1-", "--journal", "--no-journal"},
    };
    for (const auto& line : lines) {
        const std::string shown = line.back();
        ProgramResult result = run(line);
        EXPECT_EQ(result.status, 2) << shown << ": " << result.err;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_TRUE(result.err.starts_with("rosterix: ")) << shown << ": " << result.err;
        expectNothingWritten(shown);
    }
}

// The 32-column form and letters in any case are flags; "-" for a flag that
// is off, so that a row of the listing given back names the flags it shows.
TEST_F(ProgramOnFiles, FlagsInTheListingsFormAreTheFlagsShown) {
    ASSERT_EQ(run({"disable", "access", "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456", "--records", "3"}).status, 0);
    ProgramResult result = run({"enable", "access", "--records", "3", "--", "-B-D" + std::string(26, '-') + "5-"});
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(run({"enable", "access", "--records", "3", "xy"}).status, 0);
    ProgramResult listed = run({"list", "--records", "3", "--format", "csv"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string row = listed.out.substr(listed.out.find('\n') + 1);
    EXPECT_NE(row.find(",BDXY5,"), std::string::npos) << row;
}

TEST_F(ProgramOnFiles, GlobalOptionsGoWithEveryCommand) {
    for (const char* command : {"list", "check", "history"}) {
        for (const char* journal : {"--no-journal", "--journal"}) {
            std::vector<std::string> line{command, journal};
            if (std::string(journal) == "--journal") line.push_back(state.file("j"));
            ProgramResult result = run(line);
            EXPECT_NE(result.status, 2) << command << " " << journal << ": " << result.err;
            EXPECT_EQ(result.err.find("does not go"), std::string::npos) << result.err;
        }
    }
}

// The name pattern folds the letters of code page 437 with their capitals.
TEST_F(ProgramOnFiles, NamesMatchCodePageLettersInEitherCase) {
    for (const char* pattern : {"*M\xC3\x9CLLER", "j\xC3\x9Crgen*", "*m\xC3\xBCller"}) {
        ProgramResult result = run({"list", "--format", "csv", "--name", pattern});
        EXPECT_EQ(result.status, 0) << pattern << ": " << result.err;
        EXPECT_NE(result.out.find("J\xC3\xBCrgen M\xC3\xBCller"), std::string::npos) << pattern << ": " << result.out;
    }
}

// Record numbers past the end select nobody, up to any number of 64 bits.
TEST_F(ProgramOnFiles, RecordsPastTheEndSelectNobody) {
    struct {
        const char* records;
        size_t rows;
    } cases[] = {{"1-40000", 20}, {"19-", 2}, {"21-40000", 0}, {"40000", 0}, {"18446744073709551615", 0}};
    for (const auto& c : cases) {
        ProgramResult result = run({"list", "--format", "csv", "--records", c.records});
        EXPECT_EQ(result.status, 0) << c.records << ": " << result.err;
        EXPECT_EQ(static_cast<size_t>(std::count(result.out.begin(), result.out.end(), '\n')), c.rows + 1) << c.records;
    }
    ProgramResult tooBig = run({"list", "--records", "18446744073709551616"});
    EXPECT_EQ(tooBig.status, 2) << tooBig.err;
}

// Neither XDG_STATE_HOME nor HOME: the pass writes nothing and says how to
// name a journal or go without.
TEST_F(ProgramOnFiles, AJournalWithoutAPlaceSaysWhatToDo) {
    ProgramResult result = rosterix({"--dir", base.path(), "set", "level", "5"},
                                    {"", false, {"XDG_STATE_HOME", "HOME"}, 10000ms});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find(", changed 0, not written "), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("neither XDG_STATE_HOME nor HOME is set"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--journal DIR"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--no-journal"), std::string::npos) << result.err;
    expectNothingWritten("no journal");
}

// Long and odd values in messages: cut at a sane length on a character,
// shown as typed, control bytes made safe.
TEST_F(ProgramOnFiles, ValuesInMessagesAreCutAndShownAsTyped) {
    std::string longName;
    for (int i = 0; i < 65500; ++i) longName += "\xC3\xA4";  // 131 KB of ä, about the most one word may hold
    ProgramResult cut = run({"list", "--name", longName});
    EXPECT_EQ(cut.status, 2);
    EXPECT_LT(cut.err.size(), 400u) << "the value is not echoed whole";
    EXPECT_NE(cut.err.find("\xC3\xA4\xE2\x80\xA6'"), std::string::npos) << "cut with an ellipsis after a whole character";
    ProgramResult typed = run({"enable", "access", "A\xC3\xA4"});
    EXPECT_EQ(typed.status, 2);
    EXPECT_NE(typed.err.find("'\xC3\xA4' names no flag"), std::string::npos) << typed.err;
    ProgramResult control = run({"enable", "access", "A\x1b[2J"});
    EXPECT_EQ(control.status, 2);
    EXPECT_NE(control.err.find("flags 'A?[2J': '?' names no flag"), std::string::npos) << control.err;
    expectNothingWritten("messages");
}

// The menu on standard input or output that is neither a terminal nor a
// door's pipe or socket refuses at once, before drawing anything.
TEST_F(ProgramOnFiles, TheMenuRefusesWithoutATerminal) {
    for (const char* redirection : {"</dev/null", ">/dev/null", "<&-", ">&-", ">\"$1/screen\""}) {
        std::string command = std::string("exec \"$0\" --dir \"$1\" ") + redirection;
        ProgramResult result = runProgram({"/bin/sh", "-c", command, rosterixBinary(), base.path()},
                                          {"q", false, {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE"}, 3000ms});
        EXPECT_EQ(result.status, 2) << redirection;
        EXPECT_EQ(result.out, "") << redirection;
        EXPECT_EQ(result.err, "rosterix: the menu needs a terminal; 'rosterix --help' lists the commands\n")
            << redirection;
    }
    EXPECT_EQ(base.read("screen"), "") << "nothing drawn";
}

// The sample generator reads its line with the program's means: decimal
// numbers in range, every option known, nothing left over.
TEST(SampleToolTest, CommandLine) {
    TempDir base;
    const std::string dir = base.file("bbs");
    struct {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // for status 0, else the start of standard error
    } cases[] = {
        {{"--dir", dir, "--users", "1"}, 0, "Wrote 1 user to " + dir + " (Users.Bbs, UsersTx.Bbs), seed 1\n"},
        {{"--dir=" + dir, "--users=010", "--seed", "7"}, 0, "Wrote 10 users to " + dir + " (Users.Bbs, UsersTx.Bbs), seed 7\n"},
        {{}, 2, "rosterix-sample: --dir is required\n"},
        {{"--dir", dir, "--users", "0x10"}, 2, "rosterix-sample: --users: '0x10' is not a number\n"},
        {{"--dir", dir, "--users", "-1"}, 2, "rosterix-sample: "},
        {{"--dir", dir, "--users", "32768"}, 2, "rosterix-sample: --users: Value 32768 not in range 0 to 32767\n"},
        {{"--dir", dir, "--seed", "4294967296"}, 2, "rosterix-sample: --seed: Value 4294967296 not in range"},
        {{"--dir", dir, "--bogus"}, 2, "rosterix-sample: "},
        {{"--dir", dir, "extra"}, 2, "rosterix-sample: "},
    };
    for (auto& c : cases) {
        c.arguments.insert(c.arguments.begin(), ROSTERIX_SAMPLE_BINARY);
        ProgramResult result = runProgram(c.arguments);
        const std::string line = c.arguments.size() > 1 ? c.arguments.back() : "(none)";
        EXPECT_EQ(result.status, c.status) << line << ": " << result.err;
        if (c.status == 0) {
            EXPECT_EQ(result.out, c.out) << line;
        } else {
            EXPECT_TRUE(result.err.starts_with(c.out)) << line << ": " << result.err;
            EXPECT_TRUE(result.err.ends_with("Try 'rosterix-sample --help'.\n")) << result.err;
        }
    }
    EXPECT_EQ(base.read("bbs/Users.Bbs").size(), 10u * 1016) << "the last good line wrote 10 users";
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

// Started with standard error closed, the program finds /dev/null in its
// place: its own files and pipes never take descriptors 0-2. With standard
// input or output closed the menu refuses to start.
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
        // Standard input or output closed: no door and no terminal, so the
        // menu refuses (instead of waiting on its own wake-up pipe, or
        // drawing into nothing).
        {"<&-", "", 2, false, "rosterix: the menu needs a terminal; 'rosterix --help' lists the commands\n"},
        {">&-", "q", 2, false, "rosterix: the menu needs a terminal; 'rosterix --help' lists the commands\n"},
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
