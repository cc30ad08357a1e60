// The commands for scripts on the engine of the menu: what each writes to
// the user files (whole files compared), what it prints and its status.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <new>
#include <string>
#include <vector>

#include "core/commands/Commands.h"
#include "tests/core/EditFixture.h"
#include "tests/core/TableParse.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::testing {
namespace {

using sample::usersBbsImage;
using sample::usersTxImage;

// Five users that tell the selections and the changes apart.
std::vector<FixtureUser> fiveUsers() {
    // The arguments run name, security level, sex byte, access flags, expiry-on flags, expiry-off
    // flags, log level. Bob alone is at level 20, Ann is the only woman and Cid the only user of
    // unknown sex. Ann already has log level 0 and Cid 3, so a set to either value matches them
    // without changing them. The printed counts in several tests rest on these rows.
    return {
        person("Sam", 10, 1, "A", "C", "Z"),  person("Ann", 10, 2, "", "", "BZ", 0),
        person("Bob", 20, 1, "B", "B"),       person("Cid", 10, 0, "", "", "", 3),
        person("Dee", 10, 1, "BD", "BD", "B", 2),
    };
}

// Each test builds a Command, passes it to moduleCommandEntry through the fixture's run(), and
// then looks at the status, the captured text and the bytes of the two user files.
class CommandsTest : public EditFixture {
protected:
    // The command is taken by value, so the flags are parsed into a copy and a case table can hold
    // commands without them. An empty string gives the empty flag set, which for Set means "no
    // flags at all". The status starts at -1, so an entry that never returned cannot pass for 0 or
    // 1.
    int runLine(Command command, const std::string& flags = "") {
        command.value.flags = FlagSet(flags.c_str());
        int status = -1;
        run([&] { status = moduleCommandEntry(command, output); });
        return status;
    }
    // Level 0 and SexFilter::All select everybody: with both, all five users match although none
    // has level 0. The number matters to the edits of the security level and the log level. Flags
    // are not set here, because runLine overwrites them anyway.
    static Command edit(CommandKind kind, EditId id, uint16_t number = 0, uint16_t level = 0,
                        SexFilter sex = SexFilter::All) {
        Command command;
        command.kind = kind;
        command.edit = &Edits[id];
        command.value.number = number;
        command.level = level;
        command.sex = sex;
        return command;
    }
    // The level selects as it does for an edit, with 0 for every level. The wide form is left at
    // the Command's own default, and the tests that want it set it on the result.
    static Command listing(ListFormat format, uint16_t level = 0, SexFilter sex = SexFilter::All) {
        Command command;
        command.kind = CommandKind::List;
        command.format = format;
        command.level = level;
        command.sex = sex;
        return command;
    }

    // runLine does not clear this, so a test that runs more than one command resets it before each
    // further one.
    CapturedOutput output;
};

// The expected files are built from a list of users changed by hand and compared whole, so a stray
// byte written to a neighbouring field, another record or the other file fails the test too.
TEST_F(CommandsTest, EditsChangeExactlyTheSelectedFieldsAndCountThem) {
    // "Matched" counts the selected users and "changed" only those whose value becomes a different
    // one. In the first case Sam and Dee are selected; Sam goes from A to ABD, while Dee has B and
    // D already, so the counts are 2 and 1. The flags "b-d" there are the two letters in lower
    // case with a dash that is passed over, not a range, or Sam would have C as well.
    struct {
        const char* why;
        Command command;
        const char* flags;
        void (*expect)(std::vector<FixtureUser>&);
        const char* printed;
    } cases[] = {
        {"enable access B D for the male users of level 10",
         edit(CommandKind::Enable, EditAccessFlags, 0, 10, SexFilter::Male), "b-d",
         [](auto& u) { u[0].accessFlags = "ABD"; }, "matched 2, changed 1, not written 0\n"},
        {"disable access B for every user", edit(CommandKind::Disable, EditAccessFlags), "B",
         [](auto& u) { u[2].accessFlags = "", u[4].accessFlags = "D"; }, "matched 5, changed 2, not written 0\n"},
        {"enable expiry-on 6 for the women", edit(CommandKind::Enable, EditExpiryOn, 0, 0, SexFilter::Female), "6",
         [](auto& u) { u[1].expiryFlagsOn = "6"; }, "matched 1, changed 1, not written 0\n"},
        {"disable expiry-off Z at level 10", edit(CommandKind::Disable, EditExpiryOff, 0, 10), "z",
         [](auto& u) { u[0].expiryFlagsOff = "", u[1].expiryFlagsOff = "B"; }, "matched 4, changed 2, not written 0\n"},
        {"set level 30 for sex unknown", edit(CommandKind::Set, EditSecurityLevel, 30, 0, SexFilter::Unknown), "",
         [](auto& u) { u[3].securityLevel = 30; }, "matched 1, changed 1, not written 0\n"},
        {"set log extensive at level 10", edit(CommandKind::Set, EditLogLevel, LogExtensive, 10), "",
         [](auto& u) { u[0].logLevel = u[1].logLevel = u[4].logLevel = LogExtensive; },
         "matched 4, changed 3, not written 0\n"},
        {"set a level no one lacks", edit(CommandKind::Set, EditSecurityLevel, 20, 20), "", [](auto&) {},
         "matched 1, changed 0, not written 0\n"},
        {"a selection that matches nobody", edit(CommandKind::Enable, EditAccessFlags, 0, 99), "A", [](auto&) {},
         "matched 0, changed 0, not written 0\n"},
        {"set access exactly B C at level 10", edit(CommandKind::Set, EditAccessFlags, 0, 10), "bc",
         [](auto& u) { u[0].accessFlags = u[1].accessFlags = u[3].accessFlags = u[4].accessFlags = "BC"; },
         "matched 4, changed 4, not written 0\n"},
        {"set expiry-off to none for every user", edit(CommandKind::Set, EditExpiryOff), "",
         [](auto& u) { u[0].expiryFlagsOff = u[1].expiryFlagsOff = u[4].expiryFlagsOff = ""; },
         "matched 5, changed 3, not written 0\n"},
        {"set expiry-on to what the male users of level 20 have", edit(CommandKind::Set, EditExpiryOn, 0, 20), "B",
         [](auto&) {}, "matched 1, changed 0, not written 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The files are laid down afresh for each case, since the edits of one case would
        // otherwise shift the counts of the next.
        base(fiveUsers());
        std::vector<FixtureUser> expected = fiveUsers();
        c.expect(expected);
        output = {};
        EXPECT_EQ(runLine(c.command, c.flags), 0);
        EXPECT_EQ(output.out, c.printed);
        EXPECT_EQ(output.err, "");
        // Both files are compared for each edit, although an edit touches one of them: security
        // level and access flags are in Users.Bbs, the expiry flags and the log level in
        // UsersTx.Bbs.
        EXPECT_TRUE(sameBytes(usersBbs(), usersBbsImage(expected, 1)));
        EXPECT_TRUE(sameBytes(usersTx(), usersTxImage(expected, 1)));
    }
}

// Memory that a container of the standard library cannot get ends the
// command with the run's own message and status 1, not an abort.
TEST_F(CommandsTest, MemoryRunningOutOutsideTheHostsHeapEndsTheCommandWithItsOwnMessage) {
    // Its first message (there is no Users.Bbs) is where memory runs out.
    struct Starved : CommandOutput {
        // Rows are accepted and dropped; only the message is meant to fail.
        void data(const char*, size_t) override {}
        // The exception is the one a standard container throws, raised from inside the command, so
        // it has to be caught between here and the return of moduleCommandEntry.
        void message(const char*) override { throw std::bad_alloc(); }
    } starved;
    int status = -1;
    // base() is not called in this test, which is why the listing finds no Users.Bbs and comes to
    // its message at once.
    run([&] { status = moduleCommandEntry(listing(ListFormat::Csv), starved); });
    EXPECT_EQ(status, 1);
    ASSERT_NE(moduleEndReason(), nullptr);
    EXPECT_STREQ(moduleEndReason(), "the run ran out of memory");
}

// This is the edit "disable expiry-off Z at level 10" from the table above: four users are at that
// level and only Sam and Ann have Z, so the dry run must arrive at the same 4 and 2.
TEST_F(CommandsTest, DryRunCountsTheSameChangesAndWritesNothing) {
    base(fiveUsers());
    const std::string bbs = usersBbs(), tx = usersTx();
    Command command = edit(CommandKind::Disable, EditExpiryOff, 0, 10);
    command.dryRun = true;
    EXPECT_EQ(runLine(command, "Z"), 0);
    EXPECT_EQ(output.out, "matched 4, would change 2\n");
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
    EXPECT_TRUE(sameBytes(usersTx(), tx));
    // Equal bytes alone would not show a record written back unchanged, so the calls are counted
    // as well. A dry run takes no lock either.
    EXPECT_EQ(dosHooks().writes, 0);
    EXPECT_EQ(dosHooks().locks, 0);
}

// The steps below build on each other: the second base() restores the full files, and UsersTx.Bbs,
// once removed, stays away to the end of the test.
TEST_F(CommandsTest, RecordsNotWrittenAndFilesThatCannotBeOpenedGiveStatusOne) {
    // UsersTx.Bbs one record short: the last user has none to change.
    base(fiveUsers());
    std::string tx = usersTx();
    // This cuts off Dee's record, the fifth. Of the four left, Ann has LogFriend already, so three
    // are changed, one is unchanged and one is not written, which makes up the five matched.
    tx.resize(4 * UsersTxRecordSize);
    sample::writeFile(usersTxPath(), tx);
    EXPECT_EQ(runLine(edit(CommandKind::Set, EditLogLevel, LogFriend)), 1);
    EXPECT_EQ(output.out, "matched 5, changed 3, not written 1\n");
    EXPECT_EQ(output.err, "UsersTx.Bbs holds no record for 1 of the selected users\n");
    std::vector<FixtureUser> expected = fiveUsers();
    for (auto& u : expected) u.logLevel = LogFriend;
    // The expected image is made for five users and then cut to four records, because the edit
    // must not lengthen the file to make room for the missing one.
    EXPECT_TRUE(sameBytes(usersTx(), usersTxImage(expected, 1).substr(0, 4 * UsersTxRecordSize)));

    // A write that fails.
    base(fiveUsers());
    const std::string bbs = usersBbs();
    output = {};
    // Level 20 selects Bob alone, so the one failing write is the whole edit. His level would go
    // from 20 to 7, yet he counts as not written and not as changed.
    failNextWrite();
    EXPECT_EQ(runLine(edit(CommandKind::Set, EditSecurityLevel, 7, 20)), 1);
    EXPECT_EQ(output.out, "matched 1, changed 0, not written 1\n") << "only what the file holds is changed";
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));

    // No UsersTx.Bbs at all.
    std::remove(usersTxPath().c_str());
    output = {};
    EXPECT_EQ(runLine(edit(CommandKind::Enable, EditExpiryOn), "A"), 1);
    // The counts still: none of the five was written.
    EXPECT_EQ(output.out, "matched 5, changed 0, not written 5\n");
    // rfind with position 0 is a test for the start of the text. What follows in the message is
    // left open, and the next line only asks that it is a single line.
    EXPECT_EQ(output.err.rfind("could not open UsersTx.Bbs for writing", 0), 0u) << output.err;
    EXPECT_EQ(std::count(output.err.begin(), output.err.end(), '\n'), 1) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
    // A file that is not there reads as an empty string here, so this shows that the failed
    // command put no records in a new one.
    EXPECT_EQ(usersTx(), "");

    // No memory for the pass: nothing is written, and the counts still stand.
    output = {};
    // Only requests of at least the size of the pass's span fail; smaller ones still succeed, so
    // the command gets as far as selecting and counting. UsersTx.Bbs is still missing, which does
    // not matter to an edit of the security level.
    host.failAllocation = [](size_t size) { return size >= static_cast<size_t>(UpdatePass::SpanBytes); };
    EXPECT_EQ(runLine(edit(CommandKind::Set, EditSecurityLevel, 7)), 1);
    // The hook is taken out before the checks, so that it fails no allocation after the command it
    // is meant for.
    host.failAllocation = nullptr;
    EXPECT_EQ(output.out, "matched 5, changed 0, not written 5\n");
    EXPECT_EQ(output.err, "not enough memory for the update pass\n");
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
}

// Each record not written is counted once: the users without a record in
// UsersTx.Bbs in one line, the others each with why, the first few of them,
// and the rest as "and N more".
TEST_F(CommandsTest, RecordsNotWrittenAreCountedOnce) {
    // Eight failed records are named before the rest are summed up. In the second case 20 writes
    // fail, so 8 lines are followed by "and 12 more records not written".
    std::string failed;
    for (int r = 1; r <= 8; ++r) {
        failed += "record " + std::to_string(r) + " (User " + std::to_string(r) + ") could not be written\n";
    }
    // In the second case 40 users share 20 records of UsersTx.Bbs: 20 users have no record and 20
    // have one that cannot be written. Together that is 40 not written, with no user in both
    // groups.
    struct {
        const char* why;
        int users;
        int txRecords;
        int failingWrites;  // writes that fail, from the first: -1 every one
        std::string err;
    } cases[] = {
        {"20 users without a record", 25, 5, 0, "UsersTx.Bbs holds no record for 20 of the selected users\n"},
        {"and 20 writes failing", 40, 20, -1,
         "UsersTx.Bbs holds no record for 20 of the selected users\n" + failed + "and 12 more records not written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<FixtureUser> users;
        // Log level 1 differs from LogFriend for every user, so each record that exists needs a
        // write and none drops out as unchanged.
        for (int i = 1; i <= c.users; ++i) users.push_back(person("User " + std::to_string(i), 10, 1, "", "", "", 1));
        base(users);
        std::string tx = usersTx();
        tx.resize(static_cast<size_t>(c.txRecords) * UsersTxRecordSize);
        sample::writeFile(usersTxPath(), tx);
        output = {};
        resetDosHooks();
        // The three values are the calls let through first, the number that then fail, and the
        // error they give. With a count of 0 no write fails, as the first case needs.
        dosHooks().fault(DosCall::Write) = {0, c.failingWrites, EIO};
        EXPECT_EQ(runLine(edit(CommandKind::Set, EditLogLevel, LogFriend)), 1);
        // The fault is lifted before the next case lays down its files.
        resetDosHooks();
        EXPECT_EQ(output.err, c.err);
        // Without failing writes each record present is changed: 25 users and 5 records give
        // changed 5, not written 20. When every write fails, nothing is changed and all the users
        // count as not written.
        EXPECT_EQ(output.out, "matched " + std::to_string(c.users) + ", changed " +
                                  std::to_string(c.failingWrites == 0 ? c.txRecords : 0) + ", not written " +
                                  std::to_string(c.failingWrites == 0 ? c.users - c.txRecords : c.users) + "\n");
    }
}

// The columns of list, the same in every form and format.
const std::vector<std::string> Headings = {"record",    "name",       "level", "sex", "access",
                                           "expiry-on", "expiry-off", "log"};

// Names with what csv, json and the text columns must take care of: a
// comma, a quote, a backslash, a control byte and code page 437 letters.
std::vector<FixtureUser> listedUsers() {
    // Byte 82 hex is an e with an acute accent in code page 437 and must come out as UTF-8. Sex 7
    // and log level 9 have no word, so their numbers are listed. Cid's expiry-on flag A never
    // shows in the listing, because his UsersTx.Bbs record is cut off in the test.
    return {
        person("Sam, Sysop", 255, 1, "ACZ16", "B", "", 3),
        person("Ann \"Q\" L\x82vy", 10, 2, "", "", "6", 0),
        person("Bob\x01\\", 10, 7, "B", "", "", 9),
        person("Cid", 20, 0, "", "A"),
    };
}

TEST_F(CommandsTest, ListsInEachFormat) {
    std::vector<FixtureUser> users = listedUsers();
    base(users);
    // The last user has no UsersTx.Bbs record.
    std::string tx = usersTx();
    // Three of four records stay, so Cid has fields that are absent rather than empty. JSON tells
    // the two apart, with null for him and "" for a user without flags; CSV leaves both empty.
    tx.resize(3 * UsersTxRecordSize);
    sample::writeFile(usersTxPath(), tx);
    const std::string bbs = usersBbs();

    // The expected text is exact down to the line ends: CSV ends its lines with CR LF, the other
    // formats with LF. A selection that matches nobody still gives a well-formed result: the
    // headings alone in text, an empty array in JSON.
    struct {
        ListFormat format;
        uint16_t level;
        std::string expected;
        bool wide = false;
    } cases[] = {
        {ListFormat::Csv, 0,
         "record,name,level,sex,access,expiry-on,expiry-off,log\r\n"
         "1,\"Sam, Sysop\",255,male,ACZ16,B,,extensive\r\n"
         "2,\"Ann \"\"Q\"\" L\xC3\xA9vy\",10,female,,,6,friend\r\n"
         "3,Bob?\\,10,7,B,,,9\r\n"
         "4,Cid,20,unknown,,,,\r\n"},
        {ListFormat::Json, 0,
         "[\n"
         "{\"record\":1,\"name\":\"Sam, Sysop\",\"level\":255,\"sex\":\"male\",\"access\":\"ACZ16\","
         "\"expiry-on\":\"B\",\"expiry-off\":\"\",\"log\":\"extensive\"},\n"
         "{\"record\":2,\"name\":\"Ann \\\"Q\\\" L\xC3\xA9vy\",\"level\":10,\"sex\":\"female\",\"access\":\"\","
         "\"expiry-on\":\"\",\"expiry-off\":\"6\",\"log\":\"friend\"},\n"
         "{\"record\":3,\"name\":\"Bob?\\\\\",\"level\":10,\"sex\":\"7\",\"access\":\"B\","
         "\"expiry-on\":\"\",\"expiry-off\":\"\",\"log\":\"9\"},\n"
         "{\"record\":4,\"name\":\"Cid\",\"level\":20,\"sex\":\"unknown\",\"access\":\"\","
         "\"expiry-on\":null,\"expiry-off\":null,\"log\":null}\n"
         "]\n"},
        {ListFormat::Text, 0,
         "record  name          level  sex      access                            expiry-on"
         "                         expiry-off                        log\n"
         "     1  Sam, Sysop      255  male     A-C----------------------Z1----6  -B------------------------------"
         "  --------------------------------  extensive\n"
         "     2  Ann \"Q\" L\xC3\xA9vy     10  female   --------------------------------  "
         "--------------------------------  -------------------------------6  friend\n"
         "     3  Bob?\\            10  7        -B------------------------------  "
         "--------------------------------  --------------------------------  9\n"
         "     4  Cid              20  unknown  --------------------------------\n",
         true},
        // The flags that are on, "-" for none; blank for no UsersTx.Bbs record.
        {ListFormat::Text, 0,
         "record name         level sex     access expiry-on expiry-off log\n"
         "     1 Sam, Sysop     255 male    ACZ16  B         -          extensive\n"
         "     2 Ann \"Q\" L\xC3\xA9vy    10 female  -      -         6          friend\n"
         "     3 Bob?\\           10 7       B      -         -          9\n"
         "     4 Cid             20 unknown -\n"},
        {ListFormat::Csv, 10,
         "record,name,level,sex,access,expiry-on,expiry-off,log\r\n"
         "2,\"Ann \"\"Q\"\" L\xC3\xA9vy\",10,female,,,6,friend\r\n"
         "3,Bob?\\,10,7,B,,,9\r\n"},
        {ListFormat::Json, 99, "[]\n"},
        {ListFormat::Text, 99, "record  name  level  sex  access  expiry-on  expiry-off  log\n", true},
        {ListFormat::Text, 99, "record name level sex access expiry-on expiry-off log\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        output = {};
        Command command = listing(c.format, c.level);
        command.wide = c.wide;
        EXPECT_EQ(runLine(command), 0);
        EXPECT_EQ(output.out, c.expected);
        EXPECT_EQ(output.err, "");
        // What a program reads back: well-formed, a row each, the header
        // of the same column names.
        if (c.format == ListFormat::Csv) {
            // The exact comparison above only repeats what this test expects; reading the output
            // back with a parser checks the quoting on its own terms.
            const auto rows = parseCsv(output.out);
            ASSERT_TRUE(rows.has_value()) << output.out;
            EXPECT_EQ(rows->front(), Headings);
        } else if (c.format == ListFormat::Json) {
            const auto rows = parseJsonRows(output.out);
            ASSERT_TRUE(rows.has_value()) << output.out;
            for (const JsonObject& row : *rows) {
                // The keys are compared as a list, so their order counts as well as their names.
                // For the empty array the loop has no rows to check.
                std::vector<std::string> keys;
                for (const auto& [key, value] : row) keys.push_back(key);
                EXPECT_EQ(keys, Headings);
            }
        } else {
            std::string heading = output.out.substr(0, output.out.find('\n'));
            std::vector<std::string> words;
            // The stream holds its own copy of the line, so heading can be reused for each word.
            // Splitting at blanks makes the one-space and two-space layouts give the same words.
            for (std::istringstream in(heading); in >> heading;) words.push_back(heading);
            EXPECT_EQ(words, Headings);
        }
    }
    // Checked once after all the cases: no listing in any format may have altered the files.
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
    EXPECT_TRUE(sameBytes(usersTx(), tx));
}

// The name has a length byte: a NUL inside it is one more character, shown
// as "?" like ESC and DEL, and what follows it is listed too.
TEST_F(CommandsTest, ListShowsNulEscapeAndDeleteInANameAsQuestionMarks) {
    // The length 11 is given because a string made from the bare literal would end at the NUL,
    // after "Al". The 11 bytes are Al, NUL, ce, ESC, [31m and DEL.
    base({person(std::string("Al\0ce\x1b[31m\x7f", 11), 10, 1, "A", "B", "C", 1)});
    struct {
        ListFormat format;
        bool wide;
        // Only a piece of the output, looked for anywhere in it; the headings and the rest of the
        // row are left to the other tests.
        std::string row;
    } cases[] = {
        {ListFormat::Csv, false, "1,Al?ce?[31m?,10,male,A,B,C,normal\r\n"},
        {ListFormat::Json, false, "{\"record\":1,\"name\":\"Al?ce?[31m?\",\"level\":10,"},
        {ListFormat::Text, false, "     1 Al?ce?[31m?    10 male A      B         C          normal\n"},
        {ListFormat::Text, true, "     1  Al?ce?[31m?     10  male  A-------"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        output = {};
        Command command = listing(c.format);
        command.wide = c.wide;
        EXPECT_EQ(runLine(command), 0);
        EXPECT_NE(output.out.find(c.row), std::string::npos) << output.out;
        // The length 3 is needed here as well, or the NUL would end the set of characters looked
        // for and not be one of them.
        EXPECT_EQ(output.out.find_first_of(std::string("\x1b\x7f\0", 3)), std::string::npos) << output.out;
    }
}

// The text listing gives way with the name alone, down to 18 columns: a
// line fits 80 columns where the flags leave room, and is wider where they
// do not, with the names whole then. No flag field is ever cut or written as
// a range: each one given back names exactly the user's flags, in either
// text form.
TEST_F(CommandsTest, TextListingCutsTheNameNeverAFlag) {
    // The first user has the widest level and 16 flags in each field, the second has 26 access
    // flags, and the third has few flags beside a long name. Alone, the third leaves room to cut
    // the name; listed with the others she does not.
    const std::vector<FixtureUser> users = {
        person("Bartholomew Maximilian Featherstone", 65535, 1, "ACEGIKMOQSUWY135", "BDFHJLNPRTVXZ246",
               "ACEGIKMOQSUWY246", 2),
        person("Sam", 10, 200, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", "", 65535),
        person("Margaretha Alexandrina Vanderbilt", 10, 2, "BCD", "XYZ", "123", 0),
    };
    // In the first case the columns other than the name take 43, their eleven...
    struct {
        const char* why;
        std::vector<FixtureUser> users;
        bool wide;
        std::string expected;
    } cases[] = {
        // 80 columns: the name cut to fit them.
        {"flags with room for a name", {users[2]}, false,
         "record name                      level sex    access expiry-on expiry-off log\n"
         "     1 Margaretha Alexandrina V\xE2\x80\xA6    10 female BCD    XYZ       123        friend\n"},
        {"flags of 16 letters", users, false,
         // Sex 200 and log 65535 have no word: they are shown as their numbers.
         "record name                                level sex    access                     expiry-on        "
         "expiry-off       log\n"
         "     1 Bartholomew Maximilian Featherstone 65535 male   ACEGIKMOQSUWY135           BDFHJLNPRTVXZ246 "
         "ACEGIKMOQSUWY246 suspicious\n"
         "     2 Sam                                    10 200    ABCDEFGHIJKLMNOPQRSTUVWXYZ -                -"
         "                65535\n"
         "     3 Margaretha Alexandrina Vanderbilt      10 female BCD                        XYZ              123"
         "              friend\n"},
        {"the 32 columns, names whole", {users[0]}, true,
         "record  name                                 level  sex   access                            expiry-on"
         "                         expiry-off                        log\n"
         "     1  Bartholomew Maximilian Featherstone  65535  male  A-C-E-G-I-K-M-O-Q-S-U-W-Y-1-3-5-  "
         "-B-D-F-H-J-L-N-P-R-T-V-X-Z-2-4-6  A-C-E-G-I-K-M-O-Q-S-U-W-Y--2-4-6  suspicious\n"},
    };
    // Each case lists its own users, so the column widths come from those users alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        base(c.users);
        output = {};
        Command command = listing(ListFormat::Text);
        command.wide = c.wide;
        EXPECT_EQ(runLine(command), 0);
        EXPECT_EQ(output.out, c.expected);

        // Each flag field from where its heading stands (the ellipsis one
        // column), read as the flags of enable and disable read it.
        std::vector<std::string> lines;
        std::istringstream text(output.out);
        for (std::string line; std::getline(text, line);) {
            // The ellipsis is three bytes in UTF-8 but one column on the screen. With a single
            // byte in its place, positions in the heading also hold for the rows.
            for (size_t at; (at = line.find("\xE2\x80\xA6")) != std::string::npos;) line.replace(at, 3, "~");
            lines.push_back(line);
        }
        // This has to stop the test when it fails, since the loop below indexes one line for each
        // user after the heading.
        ASSERT_EQ(lines.size(), c.users.size() + 1);
        const std::string& heading = lines[0];
        // Three fields need four positions: each field ends where the next heading starts, and
        // "log" closes the last.
        const size_t at[] = {heading.find("access"), heading.find("expiry-on"), heading.find("expiry-off"),
                             heading.find("log")};
        const std::string letters = FlagLetters;
        for (size_t u = 0; u < c.users.size(); ++u) {
            const FixtureUser& user = c.users[u];
            const std::string* flags[] = {&user.accessFlags, &user.expiryFlagsOn, &user.expiryFlagsOff};
            for (size_t f = 0; f < 3; ++f) {
                std::string field = lines[u + 1].substr(at[f], at[f + 1] - at[f]);
                field.erase(field.find_last_not_of(' ') + 1);
                if (c.wide) {
                    EXPECT_EQ(field.size(), 32u) << field;
                } else if (field != "-") {
                    // Only flag letters may stand here, so a range such as A-Z would fail. A lone
                    // "-" stands for no flags and is left out of this check.
                    EXPECT_EQ(field.find_first_not_of(letters), std::string::npos) << field;
                }
                EXPECT_EQ(FlagSet(field.c_str()), FlagSet(flags[f]->c_str())) << field;
            }
        }
    }
}

// A listing treats the missing file as empty fields and still ends with status 0, whereas an edit
// of those fields ends with 1.
TEST_F(CommandsTest, ListWithoutUsersTxShowsItsFieldsEmpty) {
    base({person("Sam", 10, 1, "A")});
    std::remove(usersTxPath().c_str());
    EXPECT_EQ(runLine(listing(ListFormat::Csv)), 0);
    EXPECT_EQ(output.out, "record,name,level,sex,access,expiry-on,expiry-off,log\r\n1,Sam,10,male,A,,,\r\n");
}

// A read that fails half way through the files: the rows read before it
// are written where the format writes as it goes (CSV, and JSON closed so
// that it still reads), none in text, which measures them all first; the
// message names the file, and the status is 1. A block of Users.Bbs is 64
// records, so the third read is the second of Users.Bbs, after one of each
// file.
TEST_F(CommandsTest, AReadThatFailsHalfWaySaysWhichFileAndKeepsTheRowsWritten) {
    // With 64 records to a block, 100 users take two reads of Users.Bbs, and the second block of
    // 36 is the one that fails.
    std::vector<FixtureUser> users;
    for (int i = 0; i < 100; ++i) users.push_back(person("User " + std::to_string(i + 1), 10, 1, "A", "B", "", 1));
    base(users);
    std::string csvRows, jsonRows;
    for (int i = 1; i <= 64; ++i) {
        const std::string n = std::to_string(i);
        csvRows += n + ",User " + n + ",10,male,A,B,,normal\r\n";
        // The separator comes before each row and not after it, so the array can be closed
        // properly after any row.
        jsonRows += std::string(i == 1 ? "[" : ",") + "\n{\"record\":" + n + ",\"name\":\"User " + n +
                    "\",\"level\":10,\"sex\":\"male\",\"access\":\"A\",\"expiry-on\":\"B\",\"expiry-off\":\"\","
                    "\"log\":\"normal\"}";
    }
    struct {
        ListFormat format;
        std::string out;
    } cases[] = {
        {ListFormat::Csv, "record,name,level,sex,access,expiry-on,expiry-off,log\r\n" + csvRows},
        {ListFormat::Json, jsonRows + "\n]\n"},
        {ListFormat::Text, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out.substr(0, 60));
        output = {};
        resetDosHooks();
        // Two reads succeed and every later one fails, -1 meaning without end.
        dosHooks().fault(DosCall::Read) = {2, -1, EIO};
        EXPECT_EQ(runLine(listing(c.format)), 1);
        resetDosHooks();
        EXPECT_EQ(output.out, c.out);
        EXPECT_EQ(output.err.rfind("Users.Bbs could not be read whole: ", 0), 0u) << output.err;
    }
}

TEST_F(CommandsTest, CheckReportsCountsAndFindings) {
    struct {
        const char* why;
        std::vector<FixtureUser> users;
        // A negative txExtra cuts whole records: -2 leaves three of five. A positive value adds
        // bytes, which make a partial record at the end.
        int bbsExtra;   // bytes added to (or, negative, records cut from) each file
        int txExtra;
        int status;
        std::string report;
    } cases[] = {
        {"a sound base", fiveUsers(), 0, 0, 0, "Users.Bbs: 5 records\nUsersTx.Bbs: 5 records\n"},
        {"partial records and odd values",
         {person("A", 1, 3, ""), person("B", 1, 1, "", "", "", 4), person("C", 1, 200, "", "", "", 7)}, 100, 1, 1,
         "Users.Bbs: 3 records\nUsers.Bbs: a partial record of 100 bytes at the end\n"
         "UsersTx.Bbs: 3 records\nUsersTx.Bbs: a partial record of 1 byte at the end\n"
         "Users.Bbs: 2 records with a sex byte above 2: 1, 3\n"
         "UsersTx.Bbs: 2 records with a log level above 3: 2, 3\n"},
        {"UsersTx.Bbs shorter", fiveUsers(), 0, -2, 1,
         "Users.Bbs: 5 records\nUsersTx.Bbs: 3 records\nUsersTx.Bbs: 2 records fewer than Users.Bbs\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        base(c.users);
        std::string bbs = usersBbs(), tx = usersTx();
        // bbsExtra is zero or more in each case, since it is used directly as a length; only
        // txExtra has a branch for negative values.
        bbs += std::string(static_cast<size_t>(c.bbsExtra), 'x');
        if (c.txExtra >= 0) {
            tx += std::string(static_cast<size_t>(c.txExtra), 'x');
        } else {
            tx.resize(tx.size() - static_cast<size_t>(-c.txExtra) * UsersTxRecordSize);
        }
        sample::writeFile(usersBbsPath(), bbs);
        sample::writeFile(usersTxPath(), tx);
        output = {};
        Command check;
        check.kind = CommandKind::Check;
        // Any finding makes the status 1. In the second case sex bytes 3 and 200 are findings, in
        // records 1 and 3 counted from one, while the 1 in record 2 is not.
        EXPECT_EQ(runLine(check), c.status);
        EXPECT_EQ(output.out, c.report);
        EXPECT_TRUE(sameBytes(usersBbs(), bbs));
        EXPECT_TRUE(sameBytes(usersTx(), tx));
    }
}

// The missing file is reported in place of its record count, and no line about fewer records
// follows.
TEST_F(CommandsTest, CheckCountsAMissingUsersTxAsAFinding) {
    base(fiveUsers());
    std::remove(usersTxPath().c_str());
    Command check;
    check.kind = CommandKind::Check;
    EXPECT_EQ(runLine(check), 1);
    EXPECT_EQ(output.out, "Users.Bbs: 5 records\nUsersTx.Bbs: missing\n");
}

}  // namespace
}  // namespace rosterix::testing
