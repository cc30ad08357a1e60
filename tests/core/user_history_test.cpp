// Who changed a user, and what undo would do: history of the selected users
// across passes between which the files were packed (records moved and
// removed), and undo's dry run shown a row an entry, on the scripted host.
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/commands/Commands.h"
#include "tests/core/EditFixture.h"
#include "tests/core/TableParse.h"
#include "tests/core/TestJournal.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::testing {
namespace {

class UserHistoryTest : public EditFixture {
protected:
    UserHistoryTest() : journal(host.data(), dir.file("journal"), dir.path()) { host.seconds = 1798000000; }

    // Runs a command of its own making; gives its status, with what it
    // printed in `output`.
    int run(Command c) {
        output = CapturedOutput{};
        int status = -1;
        EditFixture::run([&] { status = moduleCommandEntry(c, output); });
        return status;
    }
    static Command edit(CommandKind kind, EditId edit, uint16_t number, const char* flags = "") {
        Command c;
        c.kind = kind;
        c.edit = &Edits[edit];
        c.value.number = number;
        c.value.flags = FlagSet(flags);
        return c;
    }
    static Command named(Command c, const char* pattern) {
        std::snprintf(c.criteria.namePattern, sizeof c.criteria.namePattern, "%s", pattern);
        c.selectionGiven = true;
        return c;
    }
    static Command records(Command c, int16_t first, int16_t last) {
        c.criteria.ranges[0] = RecordRange{first, last};
        c.criteria.rangeCount = 1;
        c.selectionGiven = true;
        return c;
    }
    static Command history(ListFormat format, uint32_t id = 0) {
        Command c;
        c.kind = CommandKind::History;
        c.format = format;
        c.passId = id;
        return c;
    }
    static Command undoShown(ListFormat format, uint32_t id = 0) {
        Command c;
        c.kind = CommandKind::Undo;
        c.dryRun = true;
        c.show = true;
        c.format = format;
        c.passId = id;
        return c;
    }

    // The files packed as another program packs them: the records of
    // `order` (as numbered now) in that order, every byte of each kept.
    void pack(const std::vector<int>& order) {
        std::string bbs;
        std::string tx;
        const std::string oldBbs = usersBbs();
        const std::string oldTx = usersTx();
        for (int r : order) {
            bbs += oldBbs.substr(size_t(r) * UsersBbsRecordSize, UsersBbsRecordSize);
            tx += oldTx.substr(size_t(r) * UsersTxRecordSize, UsersTxRecordSize);
        }
        ASSERT_TRUE(sample::writeFile(usersBbsPath(), bbs));
        ASSERT_TRUE(sample::writeFile(usersTxPath(), tx));
        host.setUserCount(static_cast<uint16_t>(order.size()));
    }
    // Record `to` made a byte-for-byte copy of record `from`, in both files.
    void copyRecord(int from, int to) {
        std::string bbs = usersBbs();
        std::string tx = usersTx();
        bbs.replace(size_t(to) * UsersBbsRecordSize, UsersBbsRecordSize,
                    bbs.substr(size_t(from) * UsersBbsRecordSize, UsersBbsRecordSize));
        tx.replace(size_t(to) * UsersTxRecordSize, UsersTxRecordSize,
                   tx.substr(size_t(from) * UsersTxRecordSize, UsersTxRecordSize));
        ASSERT_TRUE(sample::writeFile(usersBbsPath(), bbs));
        ASSERT_TRUE(sample::writeFile(usersTxPath(), tx));
    }

    std::vector<JsonObject> json() {
        const auto rows = parseJsonRows(output.out);
        EXPECT_TRUE(rows.has_value()) << output.out;
        return rows.value_or(std::vector<JsonObject>{});
    }
    std::vector<CsvRow> csv() {
        const auto rows = parseCsv(output.out);
        EXPECT_TRUE(rows.has_value()) << output.out;
        return rows.value_or(std::vector<CsvRow>{});
    }

    TestJournal journal;
    CapturedOutput output;
};

// The value of a key of a JSON row, as its text ("" for null).
std::string at(const JsonObject& row, const std::string& key) {
    for (const auto& [name, value] : row) {
        if (name == key) return value.text;
    }
    ADD_FAILURE() << "no " << key;
    return "";
}

// A text row split at its gaps of two blanks or more (no name here has two
// in a row).
std::vector<std::string> cellsOf(const std::string& line) {
    std::vector<std::string> cells;
    const std::regex gap("  +");
    const std::string trimmed = std::regex_replace(line, std::regex("^ +"), "");
    for (std::sregex_token_iterator it(trimmed.begin(), trimmed.end(), gap, -1), end; it != end; ++it) {
        cells.push_back(*it);
    }
    return cells;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        lines.push_back(text.substr(from, end - from));
    }
    return lines;
}

// A user changed by four passes of three fields and an undo, with the files
// packed between them, a twin of one name and sex, and a user deleted:
// each user's rows are found where the user is now, agree with the passes'
// own rows, and are the same in text, CSV and JSON.
TEST_F(UserHistoryTest, TheUsersPassesAreFoundWhereverTheUserMoved) {
    base({person("Anna Alpha", 10, 2, "A"), person("Bob Beta", 10, 1, "B"), person("Target Tom", 10, 1, ""),
          person("Twin Tina", 10, 2, "C"), person("Twin Tina", 10, 2, "C"), person("Gone Gary", 10, 1, "D"),
          person("Zed Last", 10, 1, "E"), person("Yan Other", 20, 1, "F")});
    copyRecord(3, 4);  // the twins are one record twice: nothing tells them apart

    // 1: level 50 for records 2-7 (0-based 1-6).
    ASSERT_EQ(run(records(edit(CommandKind::Set, EditSecurityLevel, 50), 1, 6)), 0) << output.err;
    pack({1, 2, 3, 4, 5, 6, 7});  // Anna removed: every other user one up
    // 2: access XY for the names beginning with T.
    ASSERT_EQ(run(named(edit(CommandKind::Enable, EditAccessFlags, 0, "XY"), "T*")), 0) << output.err;
    // Gary deleted, Target moved to the end, Zed into Gary's record of pass 1.
    pack({0, 2, 3, 5, 6, 1});
    // 3 and 4: Target's log level, then his level again; 5 undoes 4.
    ASSERT_EQ(run(named(edit(CommandKind::Set, EditLogLevel, 3), "Target*")), 0) << output.err;
    ASSERT_EQ(run(named(edit(CommandKind::Set, EditSecurityLevel, 60), "Target*")), 0) << output.err;
    Command undo;
    undo.kind = CommandKind::Undo;
    ASSERT_EQ(run(undo), 0) << output.err;
    ASSERT_EQ(journal.newestId(), 5u);

    // Target is record 6 now; newest first, one row a pass.
    ASSERT_EQ(run(named(history(ListFormat::Json), "Target Tom")), 0) << output.err;
    const std::vector<JsonObject> target = json();
    using Row = std::tuple<std::string, std::string, std::string, std::string, std::string>;
    std::vector<Row> rows;
    for (const JsonObject& row : target) {
        EXPECT_EQ(at(row, "record"), "6");
        EXPECT_EQ(at(row, "name"), "Target Tom");
        rows.emplace_back(at(row, "pass"), at(row, "field"), at(row, "old"), at(row, "new"), at(row, "time"));
    }
    const std::string time = target.empty() ? "" : at(target[0], "time");
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << time;
    EXPECT_EQ(rows, (std::vector<Row>{{"5", "level", "60", "50", time},
                                      {"4", "level", "50", "60", time},
                                      {"3", "log", "normal", "extensive", time},
                                      {"2", "access", "", "XY", time},
                                      {"1", "level", "10", "50", time}}));
    // Each row is a row of its pass's own history, Target found there too.
    for (const JsonObject& row : target) {
        const std::string pass = at(row, "pass");
        ASSERT_EQ(run(history(ListFormat::Json, std::stoul(pass))), 0) << output.err;
        size_t same = 0;
        for (const JsonObject& entry : json()) {
            same += at(entry, "name") == "Target Tom" && at(entry, "old") == at(row, "old") &&
                    at(entry, "new") == at(row, "new");
        }
        EXPECT_EQ(same, 1u) << "pass " << pass;
    }

    // CSV: the same rows; text: the same cells but the time for the eye and
    // no flags as "-".
    ASSERT_EQ(run(named(history(ListFormat::Csv), "Target Tom")), 0) << output.err;
    const std::vector<CsvRow> table = csv();
    ASSERT_EQ(table.size(), target.size() + 1);
    EXPECT_EQ(table[0], (CsvRow{"pass", "time", "record", "name", "field", "old", "new"}));
    for (size_t i = 0; i < target.size(); ++i) {
        CsvRow expected;
        for (const auto& [key, value] : target[i]) expected.push_back(value.text);
        EXPECT_EQ(table[i + 1], expected);
    }
    ASSERT_EQ(run(named(history(ListFormat::Text), "Target Tom")), 0) << output.err;
    const std::vector<std::string> lines = linesOf(output.out);
    ASSERT_EQ(lines.size(), table.size()) << output.out;
    EXPECT_EQ(cellsOf(lines[0]), table[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
        CsvRow expected = table[i];
        expected[1] = std::regex_replace(expected[1], std::regex(R"(T(\d\d:\d\d:\d\d).*)"), " $1");
        for (size_t k = 5; k < 7; ++k) expected[k] = expected[k].empty() ? "-" : expected[k];
        EXPECT_EQ(cellsOf(lines[i]), expected) << lines[i];
    }

    // The twins: once an entry, never once a twin; each row where a twin is
    // now or at its record in the pass.
    ASSERT_EQ(run(named(history(ListFormat::Json), "Twin Tina")), 0) << output.err;
    std::multiset<std::string> twinPasses;
    for (const JsonObject& row : json()) {
        twinPasses.insert(at(row, "pass"));
        EXPECT_EQ(at(row, "name"), "Twin Tina");
        const std::string record = at(row, "record");
        const std::string pass = at(row, "pass");
        // Now records 2 and 3; in pass 1 records 4 and 5, in pass 2 records 3 and 4.
        const std::set<std::string> places = pass == "1" ? std::set<std::string>{"2", "3", "4", "5"}
                                                         : std::set<std::string>{"2", "3", "4"};
        EXPECT_EQ(places.count(record), 1u) << "pass " << pass << " record " << record;
    }
    EXPECT_EQ(twinPasses, (std::multiset<std::string>{"1", "1", "2", "2"}));

    // Zed holds the record Gary had in pass 1 and was changed by it himself;
    // Gary's entries go to no one. Yan, changed by no pass, has no row.
    ASSERT_EQ(run(named(history(ListFormat::Csv), "Zed*")), 0) << output.err;
    const std::vector<CsvRow> zed = csv();
    ASSERT_EQ(zed.size(), 2u) << output.out;
    EXPECT_EQ(zed[1][0], "1");
    EXPECT_EQ(zed[1][3], "Zed Last");
    ASSERT_EQ(run(records(history(ListFormat::Csv), 0, RecordRange::OpenEnd)), 0) << output.err;
    size_t rowsOfAll = 0;
    for (const CsvRow& row : csv()) {
        EXPECT_NE(row[3], "Gone Gary");
        EXPECT_NE(row[3], "Yan Other");
        rowsOfAll += row[0] != "pass";
    }
    // Pass 1 changed six (Gary's among them), 2 three, and 3, 4 and 5 one each.
    EXPECT_EQ(rowsOfAll, 5u + 3 + 1 + 1 + 1);
    ASSERT_EQ(run(named(history(ListFormat::Json), "Gone*")), 0);
    EXPECT_EQ(output.out, "[]\n") << "a user who is gone selects nobody";
}

// Without a journal, or for users no pass changed, the table is empty in
// its format.
TEST_F(UserHistoryTest, NoPassOfTheUsersIsAnEmptyTable) {
    base({person("Anna Alpha", 10, 2, "A"), person("Bob Beta", 10, 1, "B")});
    EXPECT_EQ(run(records(history(ListFormat::Csv), 0, 0)), 0);
    EXPECT_EQ(output.out, "pass,time,record,name,field,old,new\r\n");
    ASSERT_EQ(run(records(edit(CommandKind::Set, EditSecurityLevel, 50), 1, 1)), 0) << output.err;
    EXPECT_EQ(run(records(history(ListFormat::Json), 0, 0)), 0);
    EXPECT_EQ(output.out, "[]\n");
    EXPECT_EQ(run(records(history(ListFormat::Json), 1, 1)), 0);
    EXPECT_EQ(json().size(), 1u);
}

// undo --dry-run --show: a row an entry, where its user is now, and what
// undo would do with it: restore one that moved, leave one changed since and
// one whose user is gone, and find one already back; nothing written, the
// counts on standard error.
TEST_F(UserHistoryTest, UndosDryRunShowsEachEntry) {
    base({user("Ann", 10, 1), user("Bob", 10, 1), user("Cy", 10, 1), user("Di", 10, 1), user("Eve", 20, 1),
          user("Fay", 20, 1)});
    ASSERT_EQ(run(records(edit(CommandKind::Set, EditSecurityLevel, 50), 0, 3)), 0) << output.err;
    pack({5, 1, 2, 3, 4, 0});  // Ann and Fay change places
    std::string bbs = usersBbs();
    sample::putLe16(bbs, 1 * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, 77);  // Bob changed since
    sample::putLe16(bbs, 3 * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, 10);  // Di back by hand
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), bbs));
    std::vector<FixtureUser> newcomer = {user("Newcomer", 50, 1)};
    bbs.replace(2 * UsersBbsRecordSize, UsersBbsRecordSize, sample::usersBbsImage(newcomer, 9));  // Cy deleted
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), bbs));
    const std::string bbsNow = usersBbs();
    const std::string txNow = usersTx();

    const std::string counts =
        "undo of pass 1 (set level 50, all levels, sex all, records 1-4): would restore 1, already back 1, leave 2\n";
    ASSERT_EQ(run(undoShown(ListFormat::Csv)), 1) << "records would be left";
    EXPECT_EQ(output.err, counts) << "the rows name the records left: no line of their own";
    EXPECT_EQ(csv(), (std::vector<CsvRow>{
                         {"pass", "record", "name", "now", "undo", "action"},
                         {"1", "6", "Ann", "50", "10", "restore"},
                         {"1", "2", "Bob", "77", "", "leave: it has changed since"},
                         {"1", "3", "", "", "", "leave: it holds another user now, and its user is nowhere in the file"},
                         {"1", "4", "Di", "10", "", "already back"},
                     }));
    ASSERT_EQ(run(undoShown(ListFormat::Json, 1)), 1);
    const std::vector<JsonObject> rows = json();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (JsonObject{{"pass", jsonNumber("1")},
                                   {"record", jsonNumber("6")},
                                   {"name", jsonString("Ann")},
                                   {"now", jsonNumber("50")},
                                   {"undo", jsonNumber("10")},
                                   {"action", jsonString("restore")}}));
    EXPECT_EQ(rows[2], (JsonObject{{"pass", jsonNumber("1")},
                                   {"record", jsonNumber("3")},
                                   {"name", jsonNull()},
                                   {"now", jsonNull()},
                                   {"undo", jsonNull()},
                                   {"action", jsonString("leave: it holds another user now, and its user is nowhere "
                                                         "in the file")}}));
    ASSERT_EQ(run(undoShown(ListFormat::Text)), 1);
    EXPECT_EQ(output.out,
              "pass  record  name  now  undo  action\n"
              "   1       6  Ann    50    10  restore\n"
              "   1       2  Bob    77        leave: it has changed since\n"
              "   1       3                   leave: it holds another user now, and its user is nowhere in the file\n"
              "   1       4  Di     10        already back\n");
    EXPECT_EQ(output.err, counts);
    EXPECT_TRUE(sameBytes(usersBbs(), bbsNow)) << "a dry run writes nothing";
    EXPECT_TRUE(sameBytes(usersTx(), txNow));
    ASSERT_EQ(run(history(ListFormat::Csv)), 0);
    EXPECT_EQ(csv().size(), 2u) << "and records no pass";
}

// Flags go back flag by flag: the row shows the field as undo would leave
// it, the flags changed since kept as they are; a user past the end of the
// file is left.
TEST_F(UserHistoryTest, UndosDryRunShowsTheFlagsItWouldWrite) {
    base({person("Ann", 10, 1, "A"), person("Bob", 10, 1, ""), person("Cy", 10, 1, "C")});
    ASSERT_EQ(run(edit(CommandKind::Enable, EditAccessFlags, 0, "XY")), 0) << output.err;
    std::string bbs = usersBbs();
    sample::putLe32(bbs, 0 * UsersBbsRecordSize + UsersBbsAccessFlagsOffset, sample::accessFlagBits("AXZ"));
    bbs.resize(2 * UsersBbsRecordSize);  // Cy's record gone with the end of the file
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), bbs));
    host.setUserCount(2);
    ASSERT_EQ(run(undoShown(ListFormat::Text)), 1);
    EXPECT_EQ(output.out,
              "pass  record  name  now  undo  action\n"
              "   1       1  Ann   AXZ  AZ    restore\n"
              "   1       2  Bob   XY   -     restore\n"
              "   1       3                   leave: the file ends before it, and its user is nowhere in the file\n");
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
}

}  // namespace
}  // namespace rosterix::testing
