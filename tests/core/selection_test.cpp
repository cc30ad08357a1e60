// The selections of the commands beyond level and sex: flags had or lacked,
// a name pattern, record ranges. Which records each selects (the listing
// and the whole files after an edit), the rows of --dry-run --show against
// the pass that follows, and the selection in the journal's words.
#include <string>
#include <vector>

#include "core/engine/PassText.h"
#include "core/menu/BatchEdit.h"
#include "core/commands/Commands.h"
#include "platform/dos/DosHooks.h"
#include "tests/core/EditFixture.h"
#include "tests/core/TestJournal.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::testing {
namespace {

using sample::usersBbsImage;
using sample::usersTxImage;

// Eight users; UsersTx.Bbs holds records for the first seven only.
std::vector<FixtureUser> eightUsers() {
    // The expected record lists below are worked out from these rows, so changing a level, sex,
    // flag or name here means working them out again. The flags after the name are access,
    // expiry-on and expiry-off. The last user is given a Z in both expiry sets, but they never
    // reach a test because eightUserBase cuts his UsersTx.Bbs record away.
    return {
        person("Sam Sysop", 255, 1, "ABC", "C", "Z"),   person("Ann Lee", 10, 2, "A", "", "BZ", 0),
        person("Bob Jones", 10, 1, "B", "B", ""),       person("Cid", 10, 0, "", "", "", 3),
        person("Dee Jones", 10, 1, "AB", "BD", "B", 2), person("jo-ann", 20, 2, "AC", "A"),
        person("JOHN", 10, 1, "C"),                     person("L\x82vy", 10, 1, "A", "Z", "Z"),
    };
}
constexpr size_t TxRecords = 7;

// Both ends are 0-based and included, while the command line and the journal count from 1:
// range(2, 3) is "records 3-4".
RecordRange range(int first, int last) { return {static_cast<int16_t>(first), static_cast<int16_t>(last)}; }
constexpr int Open = RecordRange::OpenEnd;

class SelectionTest : public EditFixture {
protected:
    // Writes both files, then cuts UsersTx.Bbs to whole records so that record 7 exists in
    // Users.Bbs only. txBefore has to follow the cut, or each later comparison with it would fail
    // on the length.
    void eightUserBase() {
        base(eightUsers());
        std::string tx = usersTx();
        tx.resize(TxRecords * UsersTxRecordSize);
        sample::writeFile(usersTxPath(), tx);
        txBefore = tx;
    }

    // Runs one command as the module would and returns its exit status. The output is emptied
    // first, so it holds the last command only; a test that needs earlier text must copy it before
    // the next call. A status of -1 means the entry was never reached.
    int runLine(const Command& command) {
        output = {};
        int status = -1;
        run([&] { status = moduleCommandEntry(command, output); });
        return status;
    }

    static Command listing(ListFormat format = ListFormat::Csv) {
        Command command;
        command.kind = CommandKind::List;
        command.format = format;
        return command;
    }
    // The value carries flags and a number together: flag edits pass the first, level and log
    // edits leave the flags empty and pass the second.
    static Command edit(CommandKind kind, EditId id, const char* flags = "", uint16_t number = 0) {
        Command command;
        command.kind = kind;
        command.edit = &Edits[id];
        command.value.flags = FlagSet(flags);
        command.value.number = number;
        return command;
    }

    // The record numbers (0-based) of the csv listing's rows.
    std::vector<int> listedRecords(const Command& selection) {
        // Only the criteria, level and sex of the argument matter here, since kind and format are
        // overwritten in a copy. The listing stays in output afterwards, which the test of the
        // single open makes use of.
        Command command = selection;
        command.kind = CommandKind::List;
        command.format = ListFormat::Csv;
        EXPECT_EQ(runLine(command), 0) << output.err;
        std::vector<int> records;
        // Starts behind the heading and steps from line to line, relying on each row ending in a
        // newline. stoi stops at the first comma, so it reads just the record number, which is
        // 1-based in the listing and hence the minus one.
        for (size_t at = output.out.find('\n') + 1; at < output.out.size(); at = output.out.find('\n', at) + 1) {
            records.push_back(std::stoi(output.out.substr(at)) - 1);
        }
        return records;
    }

    CapturedOutput output;
};

void setName(Command& c, const char* pattern) { std::snprintf(c.criteria.namePattern, sizeof c.criteria.namePattern, "%s", pattern); }
// Sets the count as well as the entries, so an empty vector lifts the restriction to ranges again.
// The entries are not checked against the room in the criteria; callers pass a few at most.
void setRanges(Command& c, std::vector<RecordRange> ranges) {
    c.criteria.rangeCount = static_cast<int>(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) c.criteria.ranges[i] = ranges[i];
}

// Each criterion alone and with level and sex: the records list shows, and
// an edit that changes exactly those records in both files, compared whole.
TEST_F(SelectionTest, EveryCriterionSelectsTheRecordsItShouldAlsoWithLevelAndSex) {
    // The rows fix the meaning of a flag set with several letters. "Has AB" needs both, so Ann
    // with A alone is out; "lacks AB" needs neither, so at level 10 only Cid and JOHN remain. The
    // expiry rows show that a user without a UsersTx.Bbs record matches neither "has" nor "lacks".
    const struct {
        const char* why;
        void (*select)(Command&);
        std::vector<int> records;
    } cases[] = {
        {"has A", [](Command& c) { c.criteria.hasAccess = FlagSet("A"); }, {0, 1, 4, 5, 7}},
        {"has A and B", [](Command& c) { c.criteria.hasAccess = FlagSet("AB"); }, {0, 4}},
        {"has A, level 10, male",
         [](Command& c) { c.criteria.hasAccess = FlagSet("A"), c.level = 10, c.sex = SexFilter::Male; }, {4, 7}},
        {"lacks A", [](Command& c) { c.criteria.lacksAccess = FlagSet("A"); }, {2, 3, 6}},
        {"lacks A and B at level 10", [](Command& c) { c.criteria.lacksAccess = FlagSet("AB"), c.level = 10; },
         {3, 6}},
        {"has A, lacks C", [](Command& c) { c.criteria.hasAccess = FlagSet("A"), c.criteria.lacksAccess = FlagSet("C"); },
         {1, 4, 7}},
        {"has-expiry-on B", [](Command& c) { c.criteria.hasExpiryOn = FlagSet("B"); }, {2, 4}},
        {"has-expiry-on Z: the user without a UsersTx.Bbs record has none",
         [](Command& c) { c.criteria.hasExpiryOn = FlagSet("Z"); }, {}},
        {"lacks-expiry-on Z, level 10, male: nor does he lack any",
         [](Command& c) { c.criteria.lacksExpiryOn = FlagSet("Z"), c.level = 10, c.sex = SexFilter::Male; },
         {2, 4, 6}},
        {"has-expiry-off Z, female", [](Command& c) { c.criteria.hasExpiryOff = FlagSet("Z"), c.sex = SexFilter::Female; },
         {1}},
        {"lacks-expiry-off B at level 10", [](Command& c) { c.criteria.lacksExpiryOff = FlagSet("B"), c.level = 10; },
         {2, 3, 6}},
        {"name jo*, any case", [](Command& c) { setName(c, "jo*"); }, {5, 6}},
        {"name *jones, male", [](Command& c) { setName(c, "*JONES"), c.sex = SexFilter::Male; }, {2, 4}},
        {"name [a-c]* at level 10", [](Command& c) { setName(c, "[a-c]*"), c.level = 10; }, {1, 2, 3}},
        {"name in code page 437", [](Command& c) { setName(c, "L\x82vy"); }, {7}},
        {"name [!a-j]*, female", [](Command& c) { setName(c, "[!a-j]*"), c.sex = SexFilter::Female; }, {}},
        {"records 3-4,7-", [](Command& c) { setRanges(c, {range(2, 3), range(6, Open)}); }, {2, 3, 6, 7}},
        {"records 1,8, male", [](Command& c) { setRanges(c, {range(0, 0), range(7, 7)}), c.sex = SexFilter::Male; },
         {0, 7}},
        {"records 6-, level 10", [](Command& c) { setRanges(c, {range(5, Open)}), c.level = 10; }, {6, 7}},
        {"records reaching past the end", [](Command& c) { setRanges(c, {range(4, 19)}); }, {4, 5, 6, 7}},
        {"records past the end only", [](Command& c) { setRanges(c, {range(8, Open)}); }, {}},
        {"every criterion at once",
         [](Command& c) {
             // Of records 0 to 4 only Bob and Dee are both male and at level 10. Each has B, which
             // the lower-case letter must find, has no Z in expiry-off and has an o in the name,
             // so records 2 and 4 stay.
             c.level = 10, c.sex = SexFilter::Male, c.criteria.hasAccess = FlagSet("b"),
             c.criteria.lacksExpiryOff = FlagSet("Z"), setName(c, "*o*"), setRanges(c, {range(0, 4)});
         },
         {2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The edit at the end of each round changes Users.Bbs, so each case needs the files
        // written afresh.
        eightUserBase();
        Command selection;
        c.select(selection);
        EXPECT_EQ(listedRecords(selection), c.records);

        // Flag 6 is nobody's: the edit changes exactly the selected records.
        Command command = edit(CommandKind::Enable, EditAccessFlags, "6");
        // The same selection goes to a different command: what list shows and what the edit
        // touches must agree. Level and sex are fields of the command itself and have to be copied
        // beside the criteria.
        command.level = selection.level;
        command.sex = selection.sex;
        command.criteria = selection.criteria;
        EXPECT_EQ(runLine(command), 0) << output.err;
        // The expected file is built from the users, not from the edited file, so a change in a
        // record outside the selection shows up as well. Because nobody had the 6, matched and
        // changed are equal, and a selection of nobody still ends with status 0.
        std::vector<FixtureUser> expected = eightUsers();
        for (int r : c.records) expected[static_cast<size_t>(r)].accessFlags += "6";
        EXPECT_EQ(output.out, "matched " + std::to_string(c.records.size()) + ", changed " +
                                  std::to_string(c.records.size()) + ", not written 0\n");
        EXPECT_TRUE(sameBytes(usersBbs(), usersBbsImage(expected, 1)));
        EXPECT_TRUE(sameBytes(usersTx(), txBefore));
    }
}

// A selected record that UsersTx.Bbs does not hold is counted as missing by
// the pass, as for any selection; one past the end of Users.Bbs is never
// selected.
TEST_F(SelectionTest, RangesPastTheEndOfEitherFile) {
    eightUserBase();
    // The log level lives in UsersTx.Bbs. Records 6 and 7 are selected, but that file ends after
    // record 6, so one is changed, one is counted as not written, and the status is 1.
    Command command = edit(CommandKind::Set, EditLogLevel, "", LogFriend);
    setRanges(command, {range(6, Open)});
    EXPECT_EQ(runLine(command), 1);
    EXPECT_EQ(output.out, "matched 2, changed 1, not written 1\n");
    EXPECT_EQ(output.err, "UsersTx.Bbs holds no record for 1 of the selected users\n");
    EXPECT_TRUE(sameBytes(usersTx(), withLogLevel(txBefore, {6}, LogFriend)));
}

// The scan reads Users.Bbs once whatever the criteria; ranges alone read
// no record at all.
TEST_F(SelectionTest, OneReadingOfTheUserFileForAnyCriteria) {
    std::vector<FixtureUser> users;
    for (int i = 0; i < 100; ++i) users.push_back(person("User " + std::to_string(i), 10, 1, i % 3 ? "A" : "B"));
    base(users);
    // The selection is made before the counters are reset, so only the reads of the scan itself
    // are counted.
    auto readsOfScan = [&](void (*select)(BatchEdit&)) {
        BatchEdit batch;
        select(batch);
        resetDosHooks();
        EXPECT_TRUE(batch.scan().ok());
        return dosHooks().reads;
    };
    const int byLevel = readsOfScan([](BatchEdit& b) { b.setLevelFilter(10); });
    // Without this the comparison below could pass with no reads on either side.
    EXPECT_GT(byLevel, 0);
    // Flags and a name pattern both need the record's contents, yet they must be checked in the
    // same reading as the level.
    EXPECT_EQ(readsOfScan([](BatchEdit& b) {
                  SelectionCriteria criteria;
                  criteria.hasAccess = FlagSet("A");
                  criteria.lacksAccess = FlagSet("B");
                  std::snprintf(criteria.namePattern, sizeof criteria.namePattern, "User*");
                  b.setCriteria(criteria);
              }),
              byLevel);
    // A record number alone decides here, so nothing in the record has to be looked at.
    EXPECT_EQ(readsOfScan([](BatchEdit& b) {
                  SelectionCriteria criteria;
                  criteria.rangeCount = 1;
                  criteria.ranges[0] = range(10, Open);
                  b.setCriteria(criteria);
              }),
              0);
}

// A listing of a few records opens Users.Bbs once, in the scan, and reads
// the rows through that open; the same rows as a listing of every user.
TEST_F(SelectionTest, AListingOfRangesOpensUsersBbsOnce) {
    eightUserBase();
    Command command = listing();
    setRanges(command, {range(1, 2), range(6, Open)});
    // The counters must start at zero after the base is written, since writing or reading the
    // files beforehand could count as opens.
    resetDosHooks();
    EXPECT_EQ(listedRecords(command), (std::vector<int>{1, 2, 6, 7}));
    // Users.Bbs once, UsersTx.Bbs once.
    EXPECT_EQ(dosHooks().opens, 2);
    // Copied because the full listing that follows replaces the output.
    const std::string rows = output.out;
    setRanges(command, {});
    listedRecords(command);
    std::string every;
    for (size_t at = 0, line = 0; at < output.out.size(); ++line) {
        const size_t end = output.out.find('\n', at) + 1;
        if (line == 0 || line == 2 || line == 3 || line == 7 || line == 8) every += output.out.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(rows, every);
}

// Past the records a scan selects, every entry of the list is -1, also
// where an earlier scan of the same selection had selected more: the pass
// stops at the first -1.
TEST_F(SelectionTest, EntriesPastTheSelectedRecordsAreMinusOne) {
    std::vector<FixtureUser> users;
    for (int i = 0; i < 100; ++i) users.push_back(person("User " + std::to_string(i), 10, 1, "A"));
    base(users);
    BatchEdit batch;
    batch.setLevelFilter(10);
    ASSERT_TRUE(batch.scan().ok());
    ASSERT_EQ(batch.selectedCount(), 100);
    // The filter goes back to all levels on the same batch, so the list still holds the 100
    // entries of the first scan when the second one selects only two.
    batch.setLevelFilter(0);
    SelectionCriteria criteria;
    criteria.rangeCount = 1;
    criteria.ranges[0] = range(3, 4);
    batch.setCriteria(criteria);
    ASSERT_TRUE(batch.scan().ok());
    ASSERT_EQ(batch.selectedCount(), 2);
    EXPECT_EQ(batch.recordAt(0), 3);
    EXPECT_EQ(batch.recordAt(1), 4);
    // An entry left over from the first scan would be a valid record number, and a pass running on
    // past the selection would edit that user. ASSERT stops at the first such entry instead of
    // reporting up to 98.
    for (int16_t i = 2; i < 100; ++i) ASSERT_EQ(batch.recordAt(i), -1) << i;
}

// The scan reads the file a block of records at a time: a block that comes
// short is read on from where it stopped, and one that cannot be read
// leaves no selection at all.
TEST_F(SelectionTest, TheScanMissesNoUserOnAShortReadAndSelectsNobodyOnAnError) {
    std::vector<FixtureUser> users;
    std::vector<int16_t> third;  // every third user is of level 10
    // The level 10 users are spread over the whole file, 50 of 150, so a block that is skipped,
    // read twice or continued at the wrong offset would alter the list of records.
    for (int i = 0; i < 150; ++i) {
        users.push_back(person("User " + std::to_string(i), i % 3 == 0 ? 10 : 20, 1, "A"));
        if (i % 3 == 0) third.push_back(static_cast<int16_t>(i));
    }
    base(users);
    // A short block is no error as long as the rest can be read, so those cases must give the full
    // selection. In the last two a read fails for good; whole is false and even the users found in
    // earlier blocks must not be kept, since an edit on part of the selection would look complete.
    const struct {
        const char* why;
        DosFault fault;
        bool whole;
    } cases[] = {
        {"no fault", {}, true},
        {"the second block comes short", {1, 1, EIO, 1000}, true},
        {"every block comes short", {0, -1, EIO, 3000}, true},
        {"the second block cannot be read", {1, 1}, false},
        {"the last block comes short, then fails", {2, 2, EIO, 500, true}, false},
    };
    for (const auto& c : cases) {
        BatchEdit batch;
        batch.setLevelFilter(10);
        resetDosHooks();
        dosHooks().fault(DosCall::Read) = c.fault;
        const Result<int16_t> found = batch.scan();
        // Clears the fault before anything else is called, so that it cannot reach into the next
        // case.
        resetDosHooks();
        std::vector<int16_t> selected;
        for (int16_t i = 0; i < batch.selectedCount(); ++i) selected.push_back(batch.recordAt(i));
        if (c.whole) {
            EXPECT_TRUE(found.ok()) << c.why;
            EXPECT_EQ(selected, third) << c.why;
        } else {
            // The failure has to be told in both ways: by the code, and by an empty selection for
            // a caller that only looks at the count.
            EXPECT_EQ(found.code(), Selection::ScanIncomplete) << c.why;
            EXPECT_TRUE(selected.empty()) << c.why;
        }
    }
}

// What the rows of --show say each record would become is what the pass
// that follows makes of it: the listings before and after the pass differ
// in exactly those records and that field, from old to new.
TEST_F(SelectionTest, ShownRowsAreExactlyWhatThePassThenChanges) {
    const struct {
        const char* why;
        Command command;
        int column;  // the field's column in the csv listing
    } cases[] = {
        {"enable access", edit(CommandKind::Enable, EditAccessFlags, "BC"), 4},
        {"disable expiry-on", edit(CommandKind::Disable, EditExpiryOn, "B"), 5},
        {"disable expiry-off", edit(CommandKind::Disable, EditExpiryOff, "Z"), 6},
        {"set log", edit(CommandKind::Set, EditLogLevel, "", LogSuspicious), 7},
        {"set level", edit(CommandKind::Set, EditSecurityLevel, "", 20), 2},
    };
    // Splits a listing into fields without its heading. It knows no quoting, so it holds only
    // while no field has a comma, a quote or a line break in it, as is true of the eight users.
    auto rows = [](const std::string& csv) {
        std::vector<std::vector<std::string>> all;
        for (size_t at = csv.find('\n') + 1; at < csv.size(); at = csv.find('\n', at) + 1) {
            const std::string line = csv.substr(at, csv.find('\r', at) - at);
            std::vector<std::string> fields;
            for (size_t from = 0;; ) {
                const size_t comma = line.find(',', from);
                // At the last field comma is npos; the length is then larger than what is left and
                // substr takes the rest of the line. The break comes after the push, so an empty
                // last field is kept too.
                fields.push_back(line.substr(from, comma - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            all.push_back(fields);
        }
        return all;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        eightUserBase();
        Command command = c.command;
        // Records 1, 2, 3, 4 and 7 remain, which is the "matched 5" below. How many would change
        // depends on the edit: taking B from expiry-on alters only Bob and Dee, setting level 20
        // alters all five.
        command.criteria.lacksAccess = FlagSet("C");  // all but 0, 5 and 6
        command.dryRun = true;
        command.show = true;
        command.format = ListFormat::Csv;
        // Record 8 is not in UsersTx.Bbs: a pass on that file, a dry one too,
        // says so and fails.
        const int status = c.command.edit->file == EditFile::UsersTx ? 1 : 0;
        resetDosHooks();
        EXPECT_EQ(runLine(command), status) << output.err;
        // Standard output holds the rows alone, the counts go with the messages.
        const std::string shown = output.out, counts = output.err;
        // A dry run must not write at all, not even the same bytes back.
        EXPECT_EQ(dosHooks().writes, 0);
        ASSERT_EQ(shown.rfind("record,name,old,new\r\n", 0), 0u) << shown;
        const auto shownRows = rows(shown);

        // This listing is taken after the dry run and before the real pass, so the two listings
        // differ by the real pass alone.
        EXPECT_EQ(runLine(listing()), 0);
        const auto before = rows(output.out);
        // The very same command now runs for real, with the selection and value untouched, so any
        // difference between shown and done lies in the pass.
        command.dryRun = command.show = false;
        command.format = ListFormat::Text;
        EXPECT_EQ(runLine(command), status) << output.err;
        EXPECT_EQ(counts.rfind("matched 5, would change " + std::to_string(shownRows.size()) + "\n", 0), 0u) << counts;
        EXPECT_EQ(runLine(listing()), 0);
        const auto after = rows(output.out);

        std::vector<std::vector<std::string>> changed;
        ASSERT_EQ(before.size(), after.size());
        for (size_t r = 0; r < before.size(); ++r) {
            if (before[r] == after[r]) continue;
            // Built in the shape of a --show row: record, name, old, new. Old comes from the first
            // listing and new from the second, so the two lists can be compared directly.
            changed.push_back({before[r][0], before[r][1], before[r][size_t(c.column)], after[r][size_t(c.column)]});
            for (size_t f = 0; f < before[r].size(); ++f) {
                if (f != size_t(c.column)) {
                    EXPECT_EQ(before[r][f], after[r][f]) << "record " << r + 1 << " field " << f;
                }
            }
        }
        // Guards against a case in which nothing changes, where two empty lists would agree
        // without proving anything.
        EXPECT_FALSE(changed.empty());
        EXPECT_EQ(shownRows, changed);
    }
}

TEST_F(SelectionTest, ShownRowsInEachFormat) {
    eightUserBase();
    Command command = edit(CommandKind::Enable, EditAccessFlags, "D");
    command.criteria.hasAccess = FlagSet("A");
    command.criteria.lacksAccess = FlagSet("C");
    command.dryRun = command.show = true;
    const struct {
        ListFormat format;
        std::string out;
    } cases[] = {
        {ListFormat::Text,
         "record name      old new\n"
         "     2 Ann Lee   A   AD\n"
         "     5 Dee Jones AB  ABD\n"
         "     8 L\xC3\xA9vy      A   AD\n"},
        {ListFormat::Csv,
         "record,name,old,new\r\n2,Ann Lee,A,AD\r\n5,Dee Jones,AB,ABD\r\n8,L\xC3\xA9vy,A,AD\r\n"},
        {ListFormat::Json,
         "[\n{\"record\":2,\"name\":\"Ann Lee\",\"old\":\"A\",\"new\":\"AD\"},\n"
         "{\"record\":5,\"name\":\"Dee Jones\",\"old\":\"AB\",\"new\":\"ABD\"},\n"
         "{\"record\":8,\"name\":\"L\xC3\xA9vy\",\"old\":\"A\",\"new\":\"AD\"}\n]\n"},
    };
    // All three formats run on one base, which works because a dry run leaves the files as they
    // were. The name stored with byte 82 in code page 437 must come out as UTF-8 in each of them,
    // and the text columns are padded by letters, not bytes.
    for (const auto& c : cases) {
        command.format = c.format;
        EXPECT_EQ(runLine(command), 0) << output.err;
        EXPECT_EQ(output.out, c.out);
        EXPECT_EQ(output.err, "matched 3, would change 3\n");
    }
    // Levels stand as numbers, and no change shows only the heading.
    Command level = edit(CommandKind::Set, EditSecurityLevel, "", 255);
    level.criteria.hasAccess = FlagSet("ab");
    level.dryRun = level.show = true;
    level.format = ListFormat::Json;
    EXPECT_EQ(runLine(level), 0);
    EXPECT_EQ(output.out, "[\n{\"record\":5,\"name\":\"Dee Jones\",\"old\":10,\"new\":255}\n]\n");
    EXPECT_EQ(output.err, "matched 2, would change 1\n");
    level.format = ListFormat::Text;
    level.value.number = 10;
    // Record 1 is Ann, who has A but not B. The flag criterion is still set, so the range and the
    // flags together select nobody.
    setRanges(level, {range(1, 1)});
    EXPECT_EQ(runLine(level), 0);
    EXPECT_EQ(output.out, "record name old new\n");
    EXPECT_EQ(output.err, "matched 0, would change 0\n");
    EXPECT_TRUE(sameBytes(usersBbs(), bbsBefore));
}

// The wording is fixed here as text that the journal stores. Flags come out in order whatever
// order they were given in, "ba" as AB, and ranges turn from 0-based into 1-based: 0 to 99 is
// "1-100", a range of one record is the single number 250, and an open end leaves the dash bare.
TEST_F(SelectionTest, SelectionInWordsForTheJournal) {
    const struct {
        const char* why;
        void (*select)(BatchEdit&);
        std::string text;
    } cases[] = {
        {"the menu's criteria", [](BatchEdit& b) { b.setLevelFilter(10), b.setSexFilter(SexFilter::Male); },
         "level 10, sex male"},
        {"every criterion",
         [](BatchEdit& b) {
             SelectionCriteria m;
             m.hasAccess = FlagSet("ba"), m.lacksAccess = FlagSet("6"), m.hasExpiryOn = FlagSet("C");
             m.lacksExpiryOn = FlagSet("D"), m.hasExpiryOff = FlagSet("E"), m.lacksExpiryOff = FlagSet("F1");
             std::snprintf(m.namePattern, sizeof m.namePattern, "Jo* L\x82vy");
             m.rangeCount = 3, m.ranges[0] = range(0, 99), m.ranges[1] = range(249, 249), m.ranges[2] = range(299, Open);
             b.setCriteria(m);
         },
         "all levels, sex all, has AB, lacks 6, has-expiry-on C, lacks-expiry-on D, has-expiry-off E, "
         "lacks-expiry-off F1, name 'Jo* L\xC3\xA9vy', records 1-100,250,300-"},
    };
    for (const auto& c : cases) {
        BatchEdit batch;
        c.select(batch);
        char text[256];
        selectionText(batch, text, sizeof text);
        EXPECT_EQ(text, c.text) << c.why;
    }

    // The longest selection is cut to the journal's field at a character.
    BatchEdit batch;
    SelectionCriteria m;
    std::string pattern(255, '\xC4');  // ─, three bytes of UTF-8 each
    std::snprintf(m.namePattern, sizeof m.namePattern, "%s", pattern.c_str());
    batch.setCriteria(m);
    char text[256];
    selectionText(batch, text, sizeof text);
    const std::string cut = text;
    // The 256 bytes leave 255 beside the ending zero: 27 for the words up to the quote, 75
    // characters of three bytes, and 3 for the dots. A cut by bytes alone could split a character
    // and leave invalid UTF-8.
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(cut.rfind("all levels, sex all, name '\xE2\x94\x80", 0), 0u);
    EXPECT_EQ(cut.substr(cut.size() - 6), "\xE2\x94\x80...");
}

// At level 10 with A, records 1 to 5 leave Ann and Dee, and both names contain an e, so two are
// changed. The selection must read the same in the stored pass and in what the history command
// prints.
TEST_F(SelectionTest, TheJournalKeepsTheWholeSelection) {
    eightUserBase();
    // The journal has to be set up before the edit runs, or the pass would not be recorded in it.
    TestJournal journal(host.data(), dir.file("journal"), dir.path());
    Command command = edit(CommandKind::Enable, EditAccessFlags, "6");
    command.level = 10;
    command.criteria.hasAccess = FlagSet("A");
    setName(command, "*e*");
    setRanges(command, {range(0, 4)});
    EXPECT_EQ(runLine(command), 0) << output.err;
    EXPECT_EQ(output.out, "matched 2, changed 2, not written 0\n");
    const auto passes = journal.passes();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_STREQ(passes[0].pass.selection, "level 10, sex all, has A, name '*e*', records 1-5");
    Command history;
    history.kind = CommandKind::History;
    EXPECT_EQ(runLine(history), 0);
    EXPECT_NE(output.out.find("level 10, sex all, has A, name '*e*', records 1-5"), std::string::npos) << output.out;
}

}  // namespace
}  // namespace rosterix::testing
