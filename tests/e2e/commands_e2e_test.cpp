// The commands of the real program, as a script runs them: data on standard
// output, messages on standard error, the exit status, and the user files
// compared whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/TableParse.h"
#include "tests/e2e/TmuxSession.h"
#include "tests/scripted/ScreenTexts.h"
#include "tools/SampleBase.h"

namespace rosterix::e2e {
namespace {

namespace shown = testing::shown;

// Takes the words by value, so putting the binary in front leaves the caller's list alone. The
// tests compare output whole, which is why locale and colour settings are fixed here and not left
// to the environment of the run.
ProgramResult rosterix(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), rosterixBinary());
    return runProgram(arguments, {"", false, {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE", "NO_COLOR"}, 10000ms});
}

// Sorted, because a directory iterator gives names in no fixed order: two listings of an untouched
// directory then compare equal. Throws when the directory cannot be opened.
std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Counts newline characters, so a last line without its newline is not counted, and a "\r\n"
// ending counts once.
size_t lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Gives each test its own base of two files, plus their bytes as written. Tests run the program on
// that base and then compare the files whole with those bytes.
class CommandsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        users = sample::sampleUsers(Users, 5);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // half-written base.
        ASSERT_TRUE(sample::writeFixtureBase(base.path(), users));
        usersBbs = base.read("Users.Bbs");
        usersTx = base.read("UsersTx.Bbs");
    }
    // Compared inside EXPECT_TRUE, not EXPECT_EQ, so that a difference prints a short message and
    // not two binary files.
    void expectFilesUnchanged() const {
        EXPECT_TRUE(base.read("Users.Bbs") == usersBbs) << "Users.Bbs changed";
        EXPECT_TRUE(base.read("UsersTx.Bbs") == usersTx) << "UsersTx.Bbs changed";
    }

    static constexpr int Users = 50;
    TempDir base;
    std::vector<sample::FixtureUser> users;
    // What expectFilesUnchanged compares with. A test that changes Users.Bbs on purpose must read
    // it in again before its next call, or the check reports the test's own edit.
    std::string usersBbs, usersTx;
};

TEST_F(CommandsEndToEnd, ListPrintsOneRowPerSelectedUserAndNothingElse) {
    ProgramResult all = rosterix({"list", "--format", "csv", "--dir", base.path()});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    // rfind with position 0 can match only at the start, so it is a test for a prefix. The "1,"
    // after the heading shows that the rows begin with record 1.
    EXPECT_EQ(all.out.rfind("record,name,level,sex,access,expiry-on,expiry-off,log\r\n1,", 0), 0u) << all.out;
    // 50 users and the heading make 51 lines.
    EXPECT_EQ(lines(all.out), static_cast<size_t>(Users) + 1);

    // A filtered selection scans Users.Bbs: its spinner never reaches the data.
    size_t level10 = 0;
    for (const auto& u : users) level10 += u.securityLevel == 10 ? 1 : 0;
    // Here --dir stands before the command, and after it in the run above: both places are
    // accepted.
    ProgramResult some = rosterix({"--dir", base.path(), "list", "--level", "10", "--format", "json"});
    EXPECT_EQ(some.status, 0);
    EXPECT_EQ(some.err, "");
    EXPECT_EQ(some.out.rfind("[\n{\"record\":", 0), 0u) << some.out;
    // Each row has a line of its own, and the opening and closing brackets take the other two.
    EXPECT_EQ(lines(some.out), level10 + 2);
    expectFilesUnchanged();
}

// Works out the expected result on a copy of the users, then holds the dry run, the real run and
// the written file to it. The selection is the AND of both filters: level 10 and sex byte 2.
TEST_F(CommandsEndToEnd, EditsWriteExactlyTheirFieldsAndPrintTheirCounts) {
    std::vector<sample::FixtureUser> expected = users;
    size_t matched = 0, changed = 0;
    for (auto& u : expected) {
        if (u.securityLevel != 10 || u.sex != 2) continue;
        ++matched;
        // Counted before the assignment below. A user whose log level is 0 already is matched but
        // not changed, and this is what makes the two counts differ.
        if (u.logLevel != 0) ++changed;
        u.logLevel = 0;
    }
    // Without a user to change, a command that writes nothing would pass everything below.
    ASSERT_GT(changed, 0u);
    ProgramResult dry = rosterix({"set", "log", "friend", "--level", "10", "--sex", "female", "--dry-run", "--dir",
                                  base.path()});
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.out, "matched " + std::to_string(matched) + ", would change " + std::to_string(changed) + "\n");
    // Has to come before the real run, after which UsersTx.Bbs no longer equals the bytes kept by
    // SetUp.
    expectFilesUnchanged();

    ProgramResult set = rosterix({"set", "log", "friend", "--level", "10", "--sex", "female", "--dir", base.path()});
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.err, "");
    EXPECT_EQ(set.out, "matched " + std::to_string(matched) + ", changed " + std::to_string(changed) +
                           ", not written 0\n");
    // The whole file is compared with one built from the expected users, so a stray byte in
    // another field or record fails too.
    EXPECT_TRUE(base.read("UsersTx.Bbs") == sample::usersTxImage(expected, 1)) << "UsersTx.Bbs differs";
    // The log level is kept in UsersTx.Bbs, so this edit has no business in Users.Bbs.
    EXPECT_TRUE(base.read("Users.Bbs") == usersBbs) << "Users.Bbs changed";
}

// The flag fields of the text listing, either form, given back to enable
// on a copy without flags set exactly the flags listed: the copy ends
// byte for byte as the base. A field is read from where its heading stands,
// in screen columns.
TEST_F(CommandsEndToEnd, FlagsOfTheTextListingGivenBackToEnableSetExactlyThose) {
    std::vector<sample::FixtureUser> fixture = users;
    // A long name puts the columns after it to the test: the fields must still stand under their
    // headings.
    fixture[1].name = "Bartholomew Maximilian Featherstone";
    // One byte in the file but two in UTF-8, so columns counted in bytes would be off in this row.
    // The hex escape ends where it should because "r" and "l" are not hex digits.
    fixture[2].name = "J\x81rgen M\x81ller";  // code page 437 "ü"
    fixture[3].accessFlags = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";
    fixture[4].expiryFlagsOn = "BCDIJKLM";  // runs that a range once stood for
    // Replaces the base that SetUp wrote. From here on the test compares with bbs and tx below,
    // since usersBbs and usersTx describe the earlier files.
    ASSERT_TRUE(sample::writeFixtureBase(base.path(), fixture));
    const std::string bbs = base.read("Users.Bbs"), tx = base.read("UsersTx.Bbs");
    // The same users with all three flag fields empty. As nothing else differs, the copy can equal
    // the base only if enable sets every flag and no other.
    std::vector<sample::FixtureUser> bare = fixture;
    for (auto& u : bare) u.accessFlags = u.expiryFlagsOn = u.expiryFlagsOff = "";

    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "--wide" : "text");
        std::vector<std::string> line = {"list", "--dir", base.path()};
        if (wide) line.push_back("--wide");
        ProgramResult listed = rosterix(line);
        ASSERT_EQ(listed.status, 0) << listed.err;
        std::vector<std::u32string> rows;
        std::istringstream text(listed.out);
        // Decoded, so that an index into a row is a count of characters and fits the positions
        // found in the heading.
        for (std::string row; std::getline(text, row);) rows.push_back(decodeUtf8(row));
        // The heading is row 0, which makes the row index r the record number used further down.
        ASSERT_EQ(rows.size(), fixture.size() + 1);
        const std::u32string& heading = rows[0];
        const char* const fields[] = {"access", "expiry-on", "expiry-off"};
        // Each field runs from its own heading to the next one; "log" is there only to end
        // expiry-off. The search for "expiry-on" cannot stop at "expiry-off", as they part at the
        // last letters.
        const size_t at[] = {heading.find(U"access"), heading.find(U"expiry-on"), heading.find(U"expiry-off"),
                             heading.find(U"log")};
        // A heading that is not found gives npos, and substr would throw on it as a start, so the
        // test stops here.
        ASSERT_EQ(std::count(at, at + 4, std::u32string::npos), 0) << listed.out;

        // The records of each field and flags text.
        std::map<std::pair<size_t, std::string>, std::string> given;
        for (size_t r = 1; r < rows.size(); ++r) {
            for (size_t f = 0; f < 3; ++f) {
                std::string flags;
                // Takes at[f + 1] - at[f] characters, or fewer where the row ends sooner. The
                // blanks that pad the column are dropped.
                for (char32_t c : rows[r].substr(at[f], at[f + 1] - at[f])) {
                    if (c != U' ') flags += static_cast<char>(c);
                }
                // True for a field of dashes alone and for an empty one: both mean that there is
                // nothing to enable.
                if (flags.find_first_not_of('-') == std::string::npos) continue;  // no flag on
                std::string& records = given[{f, flags}];
                // Builds the list that --records takes: rows 2 and 7 with the same flags give
                // "2,7".
                records += (records.empty() ? "" : ",") + std::to_string(r);
            }
        }
        // A new copy for each form of the listing. Flags set in the first round would otherwise
        // hide ones that the second failed to give back.
        TempDir copy;
        ASSERT_TRUE(sample::writeFixtureBase(copy.path(), bare));
        for (const auto& [field, records] : given) {
            // After "--": a flags text of the 32 columns may begin with "-".
            ProgramResult enabled = rosterix({"enable", fields[field.first], "--records", records, "--no-journal",
                                              "--dir", copy.path(), "--", field.second});
            ASSERT_EQ(enabled.status, 0) << field.second << ": " << enabled.err;
        }
        EXPECT_TRUE(copy.read("Users.Bbs") == bbs) << "the access flags differ";
        EXPECT_TRUE(copy.read("UsersTx.Bbs") == tx) << "the expiration flags differ";
    }
}

// What a program reads: with --show, standard output holds the rows alone,
// in the format asked for, and the counts go to standard error.
TEST_F(CommandsEndToEnd, ShownRowsAreAloneOnStandardOutput) {
    size_t matched = 0, changed = 0;
    for (const auto& u : users) {
        if (u.securityLevel != 10) continue;
        ++matched;
        // A user who has Z already is matched, but is neither counted as changed nor shown as a
        // row.
        if (u.accessFlags.find('Z') == std::string::npos) ++changed;
    }
    ASSERT_GT(changed, 0u);
    const std::string counts = "rosterix: matched " + std::to_string(matched) + ", would change " +
                               std::to_string(changed) + "\n";
    for (const char* format : {"csv", "json", "text"}) {
        SCOPED_TRACE(format);
        // This variable hides the namespace alias of the same name until the end of the loop body.
        ProgramResult shown = rosterix({"enable", "access", "Z", "--level", "10", "--dry-run", "--show", "--format",
                                        format, "--dir", base.path()});
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.err, counts);
        if (std::string(format) == "csv") {
            const auto rows = testing::parseCsv(shown.out);
            ASSERT_TRUE(rows.has_value()) << shown.out;
            EXPECT_EQ(rows->front(), (std::vector<std::string>{"record", "name", "old", "new"}));
            // One row for each user that would change, and the heading. The JSON form below has no
            // heading row, hence no + 1 there.
            EXPECT_EQ(rows->size(), changed + 1);
        } else if (std::string(format) == "json") {
            const auto rows = testing::parseJsonRows(shown.out);
            ASSERT_TRUE(rows.has_value()) << shown.out;
            EXPECT_EQ(rows->size(), changed);
        } else {
            EXPECT_EQ(shown.out.rfind("record name ", 0), 0u) << shown.out;
            EXPECT_EQ(lines(shown.out), changed + 1);
        }
    }
    expectFilesUnchanged();
}

// Standard output closed at the start is refused before anything is read
// or written; a write of the data that fails is status 1 with its reason.
TEST_F(CommandsEndToEnd, DataThatCannotBeWrittenIsAFailure) {
    TempDir journals;
    // A real edit, so that history, history 1 and undo below have a pass in the journal to work
    // on.
    ASSERT_EQ(rosterix({"set", "level", "321", "--level", "10", "--journal", journals.path(), "--dir", base.path()})
                  .status,
              0);
    // The edit above changed levels in Users.Bbs, so its present bytes become the ones to compare
    // with.
    usersBbs = base.read("Users.Bbs");
    // Among these only the enable without --dry-run writes to the base; undo is a dry run, so the
    // pass stays in the journal.
    const std::vector<std::vector<std::string>> commands = {
        {"list", "--format", "csv"},
        {"enable", "access", "Z", "--records", "2", "--journal", journals.path()},
        {"history", "--journal", journals.path()},
        {"history", "1", "--journal", journals.path()},
        {"enable", "access", "Z", "--dry-run", "--show", "--format", "json"},
        {"check"},
        {"undo", "--dry-run", "--journal", journals.path()},
    };
    for (const auto& command : commands) {
        std::vector<std::string> words = command;
        words.insert(words.end(), {"--dir", base.path()});
        const std::string shown = shellCommand(words);
        // The closed output comes first, while the files must still be as they were. On /dev/full
        // every write fails for want of space, but only after the command has done its work.
        for (const char* redirect : {">&-", ">/dev/full"}) {
            // The word after the script becomes $0 and the rest "$@", so the arguments reach the
            // program without being split again. With exec the program takes the shell's place,
            // and the status is its own.
            std::vector<std::string> line = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + std::string(redirect),
                                             rosterixBinary()};
            line.insert(line.end(), words.begin(), words.end());
            ProgramResult result = runProgram(line, {"", false, {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE"}, 10000ms});
            EXPECT_EQ(result.status, 1) << shown << " " << redirect;
            if (std::string(redirect) == ">&-") {
                EXPECT_EQ(result.err, "rosterix: standard output is closed: nothing was read or written\n") << shown;
                expectFilesUnchanged();
            } else {
                // Searched for anywhere in the text, since an edit may have something else to say
                // on standard error as well.
                EXPECT_NE(result.err.find("rosterix: standard output could not be written: No space left on device\n"),
                          std::string::npos)
                    << shown << ": " << result.err;
                // An edit has written by then: only its counts went nowhere.
                usersBbs = base.read("Users.Bbs");
            }
        }
    }
}

// Every failure says what failed and why, and an edit still prints its
// counts: nothing of the selection was written. A dry run opens the file as
// the real run would, so that it fails where the real run would.
TEST_F(CommandsEndToEnd, FailuresSayWhatAndWhyAndTheCountsStillStand) {
    TempDir directory;  // a directory where UsersTx.Bbs should be
    directory.write("Users.Bbs", usersBbs);
    ASSERT_EQ(mkdir(directory.file("UsersTx.Bbs").c_str(), 0700), 0);
    TempDir notAFile;  // a directory and a FIFO where Users.Bbs should be
    notAFile.write("UsersTx.Bbs", usersTx);
    ASSERT_EQ(mkdir(notAFile.file("Users.Bbs").c_str(), 0700), 0);
    TempDir fifo;
    fifo.write("UsersTx.Bbs", usersTx);
    ASSERT_EQ(mkfifo(fifo.file("Users.Bbs").c_str(), 0600), 0);
    TempDir readOnly;  // a Users.Bbs without write permission
    readOnly.write("Users.Bbs", usersBbs);
    readOnly.write("UsersTx.Bbs", usersTx);
    ASSERT_EQ(chmod(readOnly.file("Users.Bbs").c_str(), 0444), 0);
    const bool root = geteuid() == 0;  // opens a file without write permission all the same

    const std::string all = std::to_string(Users);
    const std::string NotAFile = "it is not a regular file";
    const struct {
        const TempDir& dir;
        std::vector<std::string> line;
        std::string out;  // standard output begins so, a line
        std::string err;  // the message begins so, and gives a reason after it
        std::string reason = "";  // the whole reason, where the system's words are sure
    } cases[] = {
        // One failure, one sentence and one reason, whichever command meets it.
        {directory, {"list"}, "", "could not open UsersTx.Bbs", NotAFile},
        {directory, {"list", "--has-expiry-on", "A"}, "", "could not open UsersTx.Bbs", NotAFile},
        {notAFile, {"list", "--level", "10"}, "", "could not open Users.Bbs", NotAFile},
        {fifo, {"list", "--sex", "male"}, "", "could not open Users.Bbs", NotAFile},
        {directory, {"check"}, "", "could not open UsersTx.Bbs", NotAFile},
        {directory, {"enable", "expiry-on", "A"}, "matched " + all + ", changed 0, not written " + all + "\n",
         "could not open UsersTx.Bbs for writing", NotAFile},
        {directory, {"set", "log", "normal"}, "matched " + all + ", changed 0, not written " + all + "\n",
         "could not open UsersTx.Bbs for writing", NotAFile},
        // A dry run only reads: it says why the real run could not write.
        {directory, {"enable", "expiry-on", "A", "--dry-run"}, "matched " + all + ", would change ",
         "could not open UsersTx.Bbs", NotAFile},
        {readOnly, {"enable", "access", "Z", "--records", "2"}, "matched 1, changed 0, not written 1\n",
         "could not open Users.Bbs for writing", "Permission denied"},
        {readOnly, {"enable", "access", "Z", "--records", "2", "--dry-run"}, "matched 1, would change 1\n",
         "without --dry-run, Users.Bbs could not be opened for writing", "Permission denied"},
    };
    for (const auto& c : cases) {
        if (root && &c.dir == &readOnly) continue;
        std::vector<std::string> line = c.line;
        const bool engine = c.line[0] == "enable" || c.line[0] == "set";
        if (engine) line.push_back("--no-journal");
        line.insert(line.end(), {"--dir", c.dir.path()});
        const std::string shown = shellCommand(line);
        ProgramResult result = rosterix(line);
        const std::string said = "rosterix: " + c.err;
        EXPECT_EQ(result.status, 1) << shown << ": " << result.err;
        if (!c.out.empty()) {
            EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << shown << ": " << result.out;
            EXPECT_EQ(lines(result.out), 1u) << shown << ": " << result.out;
        }
        ASSERT_EQ(result.err.rfind(said + ": ", 0), 0u) << shown << ": " << result.err;
        EXPECT_GT(result.err.find('\n'), said.size() + 2) << shown << ": " << result.err;
        if (!c.reason.empty()) {
            EXPECT_EQ(result.err.substr(said.size(), c.reason.size() + 3), ": " + c.reason + "\n") << result.err;
        }
    }
    EXPECT_TRUE(readOnly.read("Users.Bbs") == usersBbs);
    EXPECT_TRUE(directory.read("Users.Bbs") == usersBbs);
    if (root) GTEST_SKIP() << "a Users.Bbs without write permission is no obstacle to root";
}

// A directory or journal named with an escape sequence is quoted on
// standard error with "?" for its ESC, by the commands and by the menu.
TEST_F(CommandsEndToEnd, MessagesShowControlBytesAsQuestionMarks) {
    const std::string nowhere = base.file("no\x1b[31mwhere");
    const std::string journalFile = base.file("journal\x1b[31m");
    // An ordinary file under the name given as the journal's directory, so the edit has to fail
    // and name it in the message.
    base.write("journal\x1b[31m", "");
    // The first two name a directory that was never made; the second has no command and so goes
    // the way of the menu.
    const std::vector<std::string> lines[] = {
        {"list", "--dir", nowhere},
        {"--dir", nowhere},
        {"set", "level", "5", "--level", "10", "--dir", base.path(), "--journal", journalFile},
    };
    for (const auto& line : lines) {
        ProgramResult result = rosterix(line);
        EXPECT_NE(result.status, 0) << shellCommand(line);
        EXPECT_NE(result.err.find("?[31m"), std::string::npos) << shellCommand(line) << ": " << result.err;
        // Through uint8_t, because where char is signed the bytes from 0x80 up are negative and
        // would count as below 0x20. The newline is the one control byte allowed.
        EXPECT_EQ(std::count_if(result.err.begin(), result.err.end(),
                                [](char c) { return static_cast<uint8_t>(c) < 0x20 && c != '\n'; }),
                  0)
            << shellCommand(line) << ": " << result.err;
    }
    expectFilesUnchanged();
}

TEST_F(CommandsEndToEnd, WrongCommandLinesReadAndWriteNothing) {
    // Several stand just past a limit: 65536 is one more than 16 bits hold, record 0 comes before
    // the first record, and 5-3 is a range that runs backwards. Others are options out of place,
    // such as --show without --dry-run.
    const std::vector<std::vector<std::string>> wrong = {
        {"enable", "access", "AB7"},   {"enable", "levels", "A"},   {"set", "level", "65536"},
        {"set", "log"},                {"list", "--format", "xml"}, {"list", "--sex", "x"},
        {"list", "--level", "70000"},  {"check", "--dry-run"},      {"frobnicate"},
        {"list", "--records", "5-3"},  {"list", "--records", "0"},  {"list", "--has="},
        {"disable", "access", "A", "--lacks", "x7"},                {"set", "level", "5", "--name", "[x"},
        {"enable", "access", "A", "--show"},                        {"set", "log", "normal", "--format", "csv"},
    };
    for (const auto& arguments : wrong) {
        std::string shown = shellCommand(arguments);
        // Given a directory that does not exist, the line is refused before
        // the directory is looked at: still 2, not the 1 of a missing directory.
        for (const std::string& dir : {base.path(), base.file("nowhere")}) {
            std::vector<std::string> line = arguments;
            line.insert(line.end(), {"--dir", dir});
            ProgramResult result = rosterix(line);
            EXPECT_EQ(result.status, 2) << shown;
            EXPECT_EQ(result.out, "") << shown;
            // Two lines: what is wrong, then where to find help.
            EXPECT_EQ(lines(result.err), 2u) << shown << ": " << result.err;
            EXPECT_EQ(result.err.rfind("rosterix: ", 0), 0u) << shown;
            EXPECT_NE(result.err.find("\nTry 'rosterix "), std::string::npos) << shown;
        }
    }
    expectFilesUnchanged();
}

// --journal once took the --dry-run behind it for its directory: the pass
// wrote, and kept its journal in ./--dry-run.
TEST_F(CommandsEndToEnd, AnOptionNeverTakesTheNextOptionForItsValue) {
    // The program's working directory in this test, so a journal under a relative name would turn
    // up here, where the last check looks.
    TempDir work;
    const std::vector<std::string> before = entries(base.path());
    // The shell is needed for the change of directory: $0 is the program, $1 the working directory
    // and $2 the base. If cd fails, the program is not started.
    ProgramResult result = runProgram(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" set level 40 --level 10 --dir \"$2\" --journal --dry-run",
         rosterixBinary(), work.path(), base.path()},
        {"", false, {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE", "NO_COLOR"}, 10000ms});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "rosterix: --journal needs a directory\nTry 'rosterix set --help'.\n");
    expectFilesUnchanged();
    EXPECT_EQ(entries(base.path()), before);
    EXPECT_TRUE(entries(work.path()).empty()) << "a directory made for the journal";
}

TEST_F(CommandsEndToEnd, ADirectoryWithoutUsersBbsIsRefusedByTheMenuAndTheCommands) {
    TempDir empty;
    empty.write("UsersTx.Bbs", usersTx);
    // The type is spelled out for the first element only, and the others take it from there. The
    // empty list is the program without a command, which would open the menu.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"list"}, {"set", "level", "5"}, {"check"}}) {
        std::vector<std::string> line = arguments;
        line.insert(line.end(), {"--dir", empty.path()});
        ProgramResult result = rosterix(line);
        EXPECT_EQ(result.status, 1) << shellCommand(arguments);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "rosterix: there is no Users.Bbs in '" + empty.path() + "'\n");
    }
    EXPECT_TRUE(empty.read("UsersTx.Bbs") == usersTx);

    // Any letter case will do.
    TempDir lower;
    lower.write("users.bbs", usersBbs);
    ProgramResult found = rosterix({"check", "--dir", lower.path()});
    // The 50 here and in the test below is written out, so it has to follow the constant Users.
    EXPECT_EQ(found.out.rfind("Users.Bbs: 50 records\nUsersTx.Bbs: missing\n", 0), 0u) << found.out;
}

TEST_F(CommandsEndToEnd, CheckAndHelp) {
    ProgramResult check = rosterix({"check", "--dir", base.path()});
    EXPECT_EQ(check.status, 1) << "the sample base has a sex byte of 3";
    EXPECT_NE(check.out.find("Users.Bbs: 50 records\nUsersTx.Bbs: 50 records\n"), std::string::npos) << check.out;
    // This count comes from the generated users: a change to what SetUp asks of sampleUsers can
    // change it.
    EXPECT_NE(check.out.find("with a sex byte above 2: 4"), std::string::npos) << check.out;

    for (const char* command : {"list", "enable", "disable", "set", "check", "history", "undo"}) {
        ProgramResult help = rosterix({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_EQ(help.out.rfind("Usage: rosterix " + std::string(command), 0), 0u) << help.out;
    }
    expectFilesUnchanged();
}

// The journal of the real program: edits from the command line and from the
// menu land in it, history lists them, and undo after undo puts the files
// back byte for byte. --journal names the place; --no-journal keeps none.
TEST_F(CommandsEndToEnd, UndoTakesBackEditsOfTheCommandsAndTheMenu) {
    TempDir journals;
    const std::vector<std::string> journal = {"--journal", journals.path(), "--dir", base.path()};
    auto with = [&](std::vector<std::string> words) {
        words.insert(words.end(), journal.begin(), journal.end());
        return rosterix(words);
    };
    ASSERT_EQ(with({"set", "level", "321", "--level", "10"}).status, 0);
    ASSERT_EQ(with({"disable", "expiry-off", "A-Z"}).status, 0);

    if (TmuxSession::available()) {
        std::vector<std::string> menu = {"--dir", base.path(), "--journal", journals.path()};
        TmuxSession session(TmuxSession::rosterix(menu));
        ASSERT_TRUE(session.waitForText(shown::menuPrompt)) << session.screen();
        session.type("4");
        ASSERT_TRUE(session.waitForText("Modify Log Levels")) << session.screen();
        session.type("m");
        ASSERT_TRUE(session.waitForText(shown::levelPrompt)) << session.screen();
        session.typeLine("0");
        ASSERT_TRUE(session.waitForText(shown::sexPrompt)) << session.screen();
        session.type("a");
        ASSERT_TRUE(session.waitForText(shown::menuPrompt)) << session.screen();
        session.type("4");
        ASSERT_TRUE(session.waitForText(shown::confirmPrompt)) << session.screen();
        session.type("y");
        ASSERT_TRUE(session.waitForText(shown::pause)) << session.screen();
        session.press("Enter");
        session.press("Escape");
        ASSERT_TRUE(session.waitForText(shown::mainMenuTitle)) << session.screen();
        session.type("q");
        ASSERT_TRUE(session.waitForExit()) << session.screen();
    }
    const size_t passes = TmuxSession::available() ? 3 : 2;

    ProgramResult history = with({"history"});
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_EQ(lines(history.out), passes + 1) << "a heading, then the passes: " << history.out;
    EXPECT_NE(history.out.find("set level 321"), std::string::npos) << history.out;
    if (passes == 3) {
        // The newest first.
        EXPECT_LT(history.out.find("set log extensive"), history.out.find("set level 321")) << history.out;
    }

    for (size_t i = 0; i < passes; ++i) {
        ProgramResult undo = with({"undo"});
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_EQ(undo.out.rfind("undo of pass ", 0), 0u) << undo.out;
        EXPECT_NE(undo.out.find("): restored "), std::string::npos) << undo.out;
    }
    expectFilesUnchanged();
    ProgramResult nothing = with({"undo"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.err.find("nothing to undo"), std::string::npos) << nothing.err;

    ProgramResult off = rosterix({"history", "--no-journal", "--dir", base.path()});
    EXPECT_EQ(off.status, 1);
    EXPECT_NE(off.err.find("no journal is kept"), std::string::npos) << off.err;
}

}  // namespace
}  // namespace rosterix::e2e

namespace rosterix::e2e {
namespace {

// A Users.Bbs of more records than record numbers reach is a finding of
// check, which still reports the rest; the other commands refuse it.
TEST(CheckEndToEnd, AUsersBbsTooLongForRecordNumbersIsAFinding) {
    TempDir base;
    const std::string path = base.file("Users.Bbs");
    {
        std::ofstream file(path, std::ios::binary);
    }
    std::filesystem::resize_file(path, static_cast<uintmax_t>(32770) * 1016);
    ProgramResult check = rosterix({"check", "--dir", base.path()});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.out.find("Users.Bbs: 32770 records, more than the 32767 that record numbers reach: only the "
                             "first 32767 are checked, and list, the edits and the menu refuse the file"),
              std::string::npos)
        << check.out;
    ProgramResult list = rosterix({"list", "--dir", base.path()});
    EXPECT_EQ(list.status, 1);
    EXPECT_NE(list.err.find("more than the 32767"), std::string::npos) << list.err;
}

}  // namespace
// Dry runs on a read-only file system (a mount of its own, where the
// machine lets a test make one): the true counts and rows, and on standard
// error why the real run could not write, status 1. The real run before and
// after, for the journal's pass and the refusal.
TEST_F(CommandsEndToEnd, DryRunsReadOnlyAndSayWhyTheRealRunCouldNotWrite) {
    TempDir work;
    const std::string board = work.file("board"), journal = work.file("journal");
    const std::vector<std::vector<std::string>> commands = {
        {"enable", "access", "Q", "--dry-run"},
        {"enable", "access", "Q", "--dry-run", "--show", "--format", "csv"},
        {"set", "log", "normal", "--dry-run"},
        {"undo", "--dry-run"},
        {"enable", "access", "Q"},
    };
    std::string script = "set -e; mkdir -p '" + board + "'; mount -t tmpfs none '" + board + "'; cp '" +
                         base.file("Users.Bbs") + "' '" + base.file("UsersTx.Bbs") + "' '" + board + "'; '" +
                         rosterixBinary() + "' --dir '" + board + "' --journal '" + journal +
                         "' set level 99 >/dev/null; mount -o remount,ro '" + board + "'; set +e";
    for (size_t i = 0; i < commands.size(); ++i) {
        script += "; '" + rosterixBinary() + "' --dir '" + board + "' --journal '" + journal + "'";
        for (const std::string& word : commands[i]) script += " '" + word + "'";
        const std::string at = work.file(std::to_string(i));
        script += " >'" + at + ".out' 2>'" + at + ".err'; echo $? >'" + at + ".status'";
    }
    const ProgramResult ran = runProgram({"unshare", "--mount", "--propagation", "private", "sh", "-c", script});
    if (ran.status != 0) GTEST_SKIP() << "no read-only mount of its own here: " << ran.err;
    auto result = [&](size_t i) {
        const std::string at = std::to_string(i);
        return ProgramResult{std::stoi(work.read(at + ".status")), work.read(at + ".out"), work.read(at + ".err")};
    };
    // What the sample's users would get: each count against a writable copy.
    ASSERT_EQ(rosterix({"--dir", base.path(), "--no-journal", "set", "level", "99"}).status, 0);
    const ProgramResult wouldChange = rosterix({"--dir", base.path(), "enable", "access", "Q", "--dry-run"});
    const ProgramResult rows =
        rosterix({"--dir", base.path(), "enable", "access", "Q", "--dry-run", "--show", "--format", "csv"});
    const ProgramResult logs = rosterix({"--dir", base.path(), "set", "log", "normal", "--dry-run"});
    const std::string refused = "rosterix: without --dry-run, Users.Bbs could not be opened for writing: "
                                "Read-only file system\n";
    EXPECT_EQ(result(0).out, wouldChange.out);
    EXPECT_EQ(result(0).err, refused);
    EXPECT_EQ(result(0).status, 1);
    EXPECT_EQ(result(1).out, rows.out);
    EXPECT_NE(rows.out.find('\n'), rows.out.rfind('\n')) << "rows: " << rows.out;
    EXPECT_EQ(result(1).status, 1);
    EXPECT_EQ(result(2).out, logs.out);
    EXPECT_EQ(result(2).err, "rosterix: without --dry-run, UsersTx.Bbs could not be opened for writing: "
                             "Read-only file system\n");
    EXPECT_EQ(result(3).out, "undo of pass 1 (set level 99, all levels, sex all): would restore " +
                                 std::to_string(Users) + ", already back 0, leave 0\n");
    EXPECT_EQ(result(3).err, refused);
    EXPECT_EQ(result(3).status, 1);
    EXPECT_EQ(result(4).err, "rosterix: could not open Users.Bbs for writing: Read-only file system\n");
    EXPECT_EQ(result(4).status, 1);
}

// Standard output that fails after the pass (a full device, a reader gone
// from the pipe): standard error says what the pass did before why the
// output failed, status 1, and no signal ends the run, so that a script
// does not run the pass again.
TEST_F(CommandsEndToEnd, OutputThatFailsAfterThePassSaysWhatThePassDid) {
    TempDir state;
    const std::string run = "XDG_STATE_HOME='" + state.path() + "' '" + rosterixBinary() + "' --dir '" + base.path() + "' ";
    const struct {
        const char* what;
        std::string script;
        std::string err;
    } cases[] = {
        {"a full device", run + "set level 20 >/dev/full", "rosterix: the pass was done: matched 50, changed "},
        {"a reader gone", "(" + run + "set level 30; echo \"status $?\" >&2) | true",
         "rosterix: the pass was done: matched 50, changed 50, not written 0; pass 2\n"
         "rosterix: standard output could not be written: Broken pipe\nstatus 1\n"},
        {"an undo", run + "undo >/dev/full",
         "rosterix: the undo was done: restored 50, already back 0, left 0; pass 3\n"
         "rosterix: standard output could not be written: No space left on device\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult ran = runProgram({"sh", "-c", c.script});
        EXPECT_EQ(ran.err.rfind(c.err, 0), 0u) << c.what << ": " << ran.err;
        if (std::string(c.what) != "a reader gone") {
            EXPECT_EQ(ran.status, 1) << c.what;  // the pipe's status is the reader's
        }
    }
    const ProgramResult history = rosterix({"--dir", base.path(), "--journal", state.file("rosterix"), "history"});
    EXPECT_EQ(lines(history.out), 4u) << "three passes, each once: " << history.out;
}

// Who changed a user, after another program packed the files in reverse
// between two passes; and undo's dry run shown, which writes nothing and
// keeps its counts on standard error.
TEST_F(CommandsEndToEnd, HistoryOfAUserAndUndosRowsThroughTheProgram) {
    TempDir state;
    const std::vector<std::string> common = {"--dir", base.path(), "--journal", state.file("journal")};
    auto with = [&](std::vector<std::string> words) {
        words.insert(words.end(), common.begin(), common.end());
        return rosterix(words);
    };
    ASSERT_EQ(with({"set", "level", "321", "--records", "1-10"}).status, 0);
    // Every record of the pass as it left it, in reverse order.
    const std::string afterPass = base.read("Users.Bbs");
    const size_t bbsRecord = afterPass.size() / Users;
    const size_t txRecord = usersTx.size() / Users;
    std::string bbs, tx;
    for (size_t r = Users; r-- > 0;) {
        bbs += afterPass.substr(r * bbsRecord, bbsRecord);
        tx += usersTx.substr(r * txRecord, txRecord);
    }
    ASSERT_TRUE(sample::writeFile(base.file("Users.Bbs"), bbs));
    ASSERT_TRUE(sample::writeFile(base.file("UsersTx.Bbs"), tx));
    ASSERT_NE(users[0].logLevel, 3);
    ASSERT_EQ(with({"set", "log", "extensive", "--records", "50"}).status, 0);

    // users[0] is record 50 now, changed by both passes.
    const std::string name = users[0].name;
    const ProgramResult history = with({"history", "--records", "50", "--format", "csv"});
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_EQ(history.err, "");
    const auto rows = testing::parseCsv(history.out);
    ASSERT_TRUE(rows.has_value()) << history.out;
    ASSERT_EQ(rows->size(), 3u) << history.out;
    EXPECT_EQ((*rows)[0], (testing::CsvRow{"pass", "time", "record", "name", "field", "old", "new"}));
    const testing::CsvRow& log = (*rows)[1];
    EXPECT_EQ(log[0], "2");
    EXPECT_EQ(log[2], "50");
    EXPECT_EQ(log[4], "log");
    EXPECT_EQ(log[6], "extensive");
    const testing::CsvRow& level = rows->back();
    EXPECT_EQ(level[0], "1");
    EXPECT_EQ(level[2], "50");
    EXPECT_EQ(level[3], name);
    EXPECT_EQ(level[4], "level");
    EXPECT_EQ(level[5], std::to_string(users[0].securityLevel));
    EXPECT_EQ(level[6], "321");
    // The pass's own rows name him too, at his record in the pass.
    const ProgramResult own = with({"history", "1", "--format", "csv"});
    EXPECT_NE(own.out.find("1," + name + "," + level[5] + ",321\r\n"), std::string::npos) << own.out;

    const std::string bbsNow = base.read("Users.Bbs");
    const std::string txNow = base.read("UsersTx.Bbs");
    const ProgramResult shown = with({"undo", "1", "--dry-run", "--show", "--format", "json"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    const auto entries = testing::parseJsonRows(shown.out);
    ASSERT_TRUE(entries.has_value()) << shown.out;
    ASSERT_EQ(entries->size(), 10u);
    for (size_t i = 0; i < entries->size(); ++i) {
        // Record i+1 of the pass is record 50-i now.
        EXPECT_EQ((*entries)[i][1].second.text, std::to_string(Users - i)) << i;
        EXPECT_EQ((*entries)[i][2].second.text, users[i].name) << i;
        EXPECT_EQ((*entries)[i][5].second.text, "restore") << i;
    }
    EXPECT_EQ(shown.err.rfind("rosterix: undo of pass 1 (", 0), 0u) << shown.err;
    EXPECT_NE(shown.err.find("would restore 10, already back 0, leave 0\n"), std::string::npos) << shown.err;
    EXPECT_EQ(lines(shown.err), 1u) << shown.err;
    EXPECT_TRUE(base.read("Users.Bbs") == bbsNow) << "a dry run writes nothing";
    EXPECT_TRUE(base.read("UsersTx.Bbs") == txNow);
}

// The passes of every directory need no user-file directory.
TEST_F(CommandsEndToEnd, HistoryOfEveryDirectoryNeedsNoUserFiles) {
    TempDir state;
    const std::string journal = state.file("journal");
    ASSERT_EQ(rosterix({"--dir", base.path(), "--journal", journal, "set", "level", "20"}).status, 0);
    const ProgramResult all =
        rosterix({"--dir", state.file("nowhere"), "--journal", journal, "history", "--all", "--format", "csv"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(lines(all.out), 2u) << all.out;
    EXPECT_NE(all.out.find(",done," + std::filesystem::canonical(base.path()).string()), std::string::npos) << all.out;
    EXPECT_EQ(rosterix({"--dir", state.file("nowhere"), "--journal", journal, "history"}).status, 1);
}

}  // namespace rosterix::e2e
