// The journal at work: every pass that writes is in it before its records
// change, history lists the passes, and undo puts back what a pass wrote:
// after a whole pass, after one killed half way, and around records others
// have changed since.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "core/commands/Commands.h"
#include "core/engine/Undo.h"
#include "core/menu/EditMenu.h"
#include "tests/core/EditFixture.h"
#include "tests/core/TableParse.h"
#include "tests/core/TestJournal.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::testing {
namespace {

class UndoTest : public EditFixture {
protected:
    UndoTest() : journal(host.data(), dir.file("journal"), dir.path()) {
        host.seconds = 1798000000;
        base(fixtureUsers());
        bbs = usersBbs();
        tx = usersTx();
    }

    static std::vector<FixtureUser> fixtureUsers() {
        std::vector<FixtureUser> users;
        for (int i = 0; i < 40; ++i) {
            FixtureUser u = user("User " + std::to_string(i), i % 4 == 0 ? 20 : 10, i % 3 == 0 ? 2 : 1, i % 4);
            u.accessFlags = i % 2 ? "A" : "";
            u.expiryFlagsOff = "B";
            users.push_back(u);
        }
        return users;
    }

    // Runs a command; gives its status, with what it printed in `output`.
    int command(CommandKind kind, const EditKind* edit = nullptr, uint16_t number = 0, const char* flags = "",
                bool dryRun = false) {
        Command c;
        c.kind = kind;
        c.edit = edit;
        c.value.number = number;
        c.value.flags = FlagSet(flags);
        c.dryRun = dryRun;
        output = CapturedOutput{};
        int status = -1;
        run([&] { status = moduleCommandEntry(c, output); });
        return status;
    }

    TestJournal journal;
    std::string bbs;
    std::string tx;
    CapturedOutput output;
};

// A pass's changes as undo keeps them come back whole, whatever their pairs
// of values: a few (an every-user pass), or one for each change (the undo of
// a pass of flags); more pairs than a change can name are refused.
TEST(PassEntriesTest, EachChangeComesBackWholeInRecordOrder) {
    for (const uint32_t pairs : {3u, 40000u}) {
        PassEntries kept;
        std::vector<PassEntry> given;
        for (uint32_t i = 0; i < 32768; ++i) {
            const auto record = static_cast<int16_t>((i * 7919) % 32768);  // out of order
            given.push_back(PassEntry{0x0123456789ABCDEFu * (i + 1), i * 2654435761u, (i % pairs) * 3 + 1,
                                      (i % pairs) * 5 + 2, record});
            ASSERT_TRUE(kept.add(given.back())) << i;
        }
        kept.added();
        EXPECT_FALSE(kept.sortByRecord());
        ASSERT_EQ(kept.size(), given.size());
        for (const PassEntry& g : given) {
            const size_t at = kept.find(g.record);
            ASSERT_LT(at, kept.size()) << g.record;
            const PassEntry c = kept[at];
            EXPECT_EQ(c.fingerprint, g.fingerprint);
            EXPECT_EQ(c.whole, g.whole);
            EXPECT_EQ(c.before, g.before);
            EXPECT_EQ(c.after, g.after);
            EXPECT_EQ(c.record, g.record);
        }
    }
    PassEntries many;
    for (uint32_t i = 0; i < 0xFFFF; ++i) ASSERT_TRUE(many.add(PassEntry{1, 0, i, i + 1, 0}));
    EXPECT_TRUE(many.add(PassEntry{1, 0, 7, 8, 0})) << "a pair kept already";
    EXPECT_FALSE(many.add(PassEntry{1, 0, 0xFFFF, 0x10000, 0})) << "one pair more than a change can name";
}

TEST_F(UndoTest, UndoOfEachEditPutsBothFilesBackByteForByte) {
    const struct {
        CommandKind kind;
        EditId edit;
        uint16_t number;
        const char* flags;
    } passes[] = {
        {CommandKind::Enable, EditAccessFlags, 0, "AC"},   {CommandKind::Enable, EditExpiryOn, 0, "Z6"},
        {CommandKind::Disable, EditExpiryOff, 0, "B"},     {CommandKind::Set, EditLogLevel, 3, ""},
        {CommandKind::Set, EditSecurityLevel, 300, ""},
    };
    for (const auto& pass : passes) {
        ASSERT_EQ(command(pass.kind, &Edits[pass.edit], pass.number, pass.flags), 0) << output.err;
    }
    const std::string changedBbs = usersBbs();
    const std::string changedTx = usersTx();
    EXPECT_EQ(command(CommandKind::Undo, nullptr, 0, "", true), 0);
    EXPECT_EQ(undoCounts(output.out), "would restore 40, already back 0, leave 0");
    EXPECT_TRUE(sameBytes(usersBbs(), changedBbs)) << "a dry run writes nothing";
    EXPECT_TRUE(sameBytes(usersTx(), changedTx));

    for (int i = 0; i < 5; ++i) ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
    EXPECT_TRUE(sameBytes(usersTx(), tx));
    EXPECT_EQ(command(CommandKind::Undo), 1) << "nothing left to undo";
    EXPECT_NE(output.err.find("nothing to undo"), std::string::npos);

    ASSERT_EQ(command(CommandKind::History), 0);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = output.out.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(output.out.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 11u) << output.out;
    // A heading, then newest first: the five undos, then the passes, each undone.
    EXPECT_NE(lines[0].find("not-written"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("undo of pass 1"), std::string::npos) << lines[1];
    EXPECT_NE(lines[5].find("undo of pass 5"), std::string::npos) << lines[5];
    EXPECT_NE(lines[6].find("set level 300"), std::string::npos) << lines[6];
    EXPECT_NE(lines[7].find("set log extensive"), std::string::npos) << lines[7];
    EXPECT_NE(lines[10].find("enable access AC"), std::string::npos) << lines[10];
    EXPECT_NE(lines[10].find("all levels, sex all"), std::string::npos) << lines[10];
    EXPECT_NE(lines[10].find("undone"), std::string::npos) << lines[10];
}

TEST_F(UndoTest, RecordsChangedSinceThePassAreLeftNamedAndTakenBackLater) {
    ASSERT_EQ(command(CommandKind::Set, &Edits[EditSecurityLevel], 30), 0);
    const std::string afterPass = usersBbs();
    // Another program changes two of the records after the pass.
    std::string image = afterPass;
    sample::putLe16(image, 3 * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, 55);
    sample::putLe16(image, 17 * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, 56);
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));

    EXPECT_EQ(command(CommandKind::Undo), 1) << "two records are not back";
    EXPECT_EQ(undoCounts(output.out), "restored 38, already back 0, left 2");
    EXPECT_EQ(output.err,
              "left record 4 (User 3): it has changed since\n"
              "left record 18 (User 17): it has changed since\n"
              "pass 1 is partly undone: undo cannot put back the records left\n");
    std::string expected = bbs;
    sample::putLe16(expected, 3 * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, 55);
    sample::putLe16(expected, 17 * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, 56);
    EXPECT_TRUE(sameBytes(usersBbs(), expected));
    ASSERT_EQ(command(CommandKind::History), 0);
    EXPECT_NE(output.out.find("partly undone"), std::string::npos) << output.out;

    // The other program puts one back as the pass left it: a second undo
    // takes it back, and counts only what it wrote.
    sample::putLe16(expected, 3 * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, 30);
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), expected));
    EXPECT_EQ(command(CommandKind::Undo), 1);
    EXPECT_EQ(undoCounts(output.out), "restored 1, already back 38, left 1");
    expected = usersBbs();
    sample::putLe16(expected, 17 * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, 30);
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), expected));
    EXPECT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 1, already back 39, left 0");
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
    ASSERT_EQ(command(CommandKind::History), 0);
    EXPECT_NE(output.out.find("  undone\n"), std::string::npos) << output.out;
    EXPECT_EQ(command(CommandKind::Undo), 1);
    EXPECT_NE(output.err.find("nothing to undo"), std::string::npos) << output.err;
}

// A user file longer than a pass can reach (more than 32,767 records): a
// user of the pass who moved past that is left, never counted as restored.
TEST_F(UndoTest, AUserMovedPastTheLastRecordAPassReachesIsLeft) {
    ASSERT_EQ(command(CommandKind::Set, &Edits[EditSecurityLevel], 30), 0);
    std::string image = usersBbs();
    const size_t size = UsersBbsRecordSize;
    const std::string moved = image.substr(3 * size, size);
    image.replace(3 * size, size, std::string(size, '\0'));
    image.resize(32768 * size, '\0');
    image += moved;  // record 32769
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));

    EXPECT_EQ(command(CommandKind::Undo), 1) << output.out << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 39, already back 0, left 1");
    EXPECT_EQ(output.err.substr(0, output.err.find('\n')),
              "left record 4: its user is now past record 32767, where no pass reaches");
    EXPECT_EQ(usersBbs().substr(32768 * size), moved) << "the moved user is not written";
}

TEST_F(UndoTest, TheHostsOwnOldValuesArePutBack) {
    // The host left log levels that are none of the four: they are the
    // users' own, and undo gives them back.
    std::vector<FixtureUser> users = {user("Ann", 10, 1, 2), user("Bob", 10, 1, 7), user("Cy", 10, 1, 300),
                                      user("Di", 10, 1, 65535)};
    base(users);
    const std::string before = usersTx();
    ASSERT_EQ(command(CommandKind::Set, &Edits[EditLogLevel], 1), 0) << output.err;
    EXPECT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 4, already back 0, left 0");
    EXPECT_TRUE(sameBytes(usersTx(), before));
}

TEST_F(UndoTest, APassKilledHalfWayIsInTheJournalAndCanBeUndone) {
    pid_t child = fork();
    if (child == 0) {
        // The first write puts 8 records and is cut there; the pass is
        // killed as it writes the rest: nothing tidies up.
        int writes = 0;
        dosHooks().fault(DosCall::Write) = {0, 1, EIO, 8 * static_cast<int32_t>(UsersBbsRecordSize)};
        dosHooks().onCall = [&](DosCall call) {
            if (call == DosCall::Write && ++writes == 2) raise(SIGKILL);
        };
        script("A\r", {"0", "444"}, {true});
        EditMenu menu(Edits[EditSecurityLevel]);
        if (menu.prepareUpdate("User Level")) menu.update();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string killed = usersBbs();
    EXPECT_FALSE(sameBytes(killed, bbs)) << "some records were written";

    int written = 0;
    for (int r = 0; r < 40; ++r) {
        const size_t at = static_cast<size_t>(r) * UsersBbsRecordSize;
        written += killed.compare(at, UsersBbsRecordSize, bbs, at, UsersBbsRecordSize) != 0 ? 1 : 0;
    }
    ASSERT_EQ(written, 8);

    // What it planned shows, and that how much it wrote is not known.
    ASSERT_EQ(command(CommandKind::History), 0);
    EXPECT_NE(output.out.find("set level 444  all levels, sex all       40         40                        cut short\n"),
              std::string::npos)
        << output.out;
    // For scripts: what is not known is null, every other count a number.
    Command json;
    json.kind = CommandKind::History;
    json.format = ListFormat::Json;
    output = CapturedOutput{};
    run([&] { EXPECT_EQ(moduleCommandEntry(json, output), 0); });
    const auto rows = parseJsonRows(output.out);
    ASSERT_TRUE(rows.has_value()) << output.out;
    ASSERT_EQ(rows->size(), 1u);
    const JsonObject expected = {{"id", jsonNumber("1")},
                                 {"time", (*rows)[0][1].second},
                                 {"edit", jsonString("set level 444")},
                                 {"selection", jsonString("all levels, sex all")},
                                 {"matched", jsonNumber("40")},
                                 {"to-change", jsonNumber("40")},
                                 {"changed", jsonNull()},
                                 {"not-written", jsonNull()},
                                 {"state", jsonString("cut short")}};
    EXPECT_EQ((*rows)[0], expected) << output.out;
    json.format = ListFormat::Csv;
    json.passId = 1;
    output = CapturedOutput{};
    run([&] { EXPECT_EQ(moduleCommandEntry(json, output), 0); });
    const auto records = parseCsv(output.out);
    ASSERT_TRUE(records.has_value()) << output.out;
    ASSERT_EQ(records->size(), 41u) << "a header and the 40 records it planned";
    EXPECT_EQ((*records)[0], (CsvRow{"record", "name", "old", "new"}));
    EXPECT_EQ((*records)[1], (CsvRow{"1", "User 0", "20", "444"}));

    EXPECT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 8, already back 32, left 0") << "only the records it wrote back";
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
    ASSERT_EQ(command(CommandKind::History), 0);
    EXPECT_NE(output.out.find("undo of pass 1  all levels, sex all        8          8        8            0  done\n"),
              std::string::npos)
        << output.out;
}

// set gives exactly its flags; undo of it puts back each flag it changed
// that is still as it left it, and keeps those changed by hand since.
TEST_F(UndoTest, ExactFlagsComeBackFlagByFlag) {
    ASSERT_EQ(command(CommandKind::Set, &Edits[EditAccessFlags], 0, "BC"), 0) << output.err;
    std::vector<FixtureUser> users = fixtureUsers();
    std::vector<FixtureUser> set = users;
    for (FixtureUser& u : set) u.accessFlags = "BC";
    ASSERT_TRUE(sameBytes(usersBbs(), sample::usersBbsImage(set, 1)));
    set[1].accessFlags = "B";    // C off by hand
    set[3].accessFlags = "BCQ";  // Q on by hand
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), sample::usersBbsImage(set, 1)));

    ASSERT_EQ(command(CommandKind::Undo), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 40, already back 0, left 0");
    users[1].accessFlags = "A";   // A and B as they were; C as the hand left it
    users[3].accessFlags = "AQ";  // Q as the hand left it
    EXPECT_TRUE(sameBytes(usersBbs(), sample::usersBbsImage(users, 1)));
    ASSERT_EQ(command(CommandKind::History), 0);
    EXPECT_NE(output.out.find("set access BC "), std::string::npos) << output.out;
}

// History for programs: no pass is an empty list or a header; a pass's
// records have the value forms of list and --show (numbers for levels, ""
// for no flags); times are ISO 8601 with their offset; an unknown id is a
// failure whether or not there is a journal yet.
TEST_F(UndoTest, HistoryForProgramsHasTheFormsOfTheListing) {
    auto history = [&](ListFormat format, uint32_t id = 0) {
        Command c;
        c.kind = CommandKind::History;
        c.format = format;
        c.passId = id;
        output = CapturedOutput{};
        int status = -1;
        run([&] { status = moduleCommandEntry(c, output); });
        return status;
    };
    EXPECT_EQ(history(ListFormat::Json), 0);
    EXPECT_EQ(output.out, "[]\n");
    EXPECT_EQ(history(ListFormat::Csv), 0);
    EXPECT_EQ(output.out, "id,time,edit,selection,matched,to-change,changed,not-written,state\r\n");
    EXPECT_EQ(history(ListFormat::Json, 9), 1) << "no journal yet";

    ASSERT_EQ(command(CommandKind::Set, &Edits[EditSecurityLevel], 255), 0) << output.err;
    ASSERT_EQ(command(CommandKind::Disable, &Edits[EditAccessFlags], 0, "A"), 0) << output.err;
    EXPECT_EQ(history(ListFormat::Json, 9), 1) << "a journal without it";
    ASSERT_EQ(history(ListFormat::Json), 0);
    const auto passes = parseJsonRows(output.out);
    ASSERT_TRUE(passes.has_value()) << output.out;
    ASSERT_EQ(passes->size(), 2u);
    const std::string time = (*passes)[0][1].second.text;
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << time;

    ASSERT_EQ(history(ListFormat::Json, 1), 0);
    const auto levels = parseJsonRows(output.out);
    ASSERT_TRUE(levels.has_value()) << output.out;
    EXPECT_EQ((*levels)[1], (JsonObject{{"record", jsonNumber("2")},
                                        {"name", jsonString("User 1")},
                                        {"old", jsonNumber("10")},
                                        {"new", jsonNumber("255")}}));
    ASSERT_EQ(history(ListFormat::Json, 2), 0);
    const auto flags = parseJsonRows(output.out);
    ASSERT_TRUE(flags.has_value()) << output.out;
    EXPECT_EQ((*flags)[0], (JsonObject{{"record", jsonNumber("2")},
                                       {"name", jsonString("User 1")},
                                       {"old", jsonString("A")},
                                       {"new", jsonString("")}}));
}

TEST_F(UndoTest, NoJournalNoPass) {
    // The host cannot tell where the journal goes: the menu says so before
    // its first question, broken between words before the 80th column, and
    // asks nothing.
    const Outcome noJournal = Outcome::failure("The journal cannot be kept: neither XDG_STATE_HOME nor HOME is set");
    host.data().journalProblem = &noJournal;
    script("\r", {}, {});
    bool prepared = true;
    run([&] {
        EditMenu menu(Edits[EditSecurityLevel]);
        prepared = menu.prepareUpdate("User Level");
    });
    EXPECT_FALSE(prepared);
    const std::string said = "\r" CC1 "The journal cannot be kept: neither XDG_STATE_HOME nor HOME is set! Nothing can\n"
                             "be changed.\n\n" + pause;
    EXPECT_NE(host.output.find(said), std::string::npos) << host.output;
    EXPECT_EQ(host.output.find("Apply to user level"), std::string::npos) << "no question asked";
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));

    // A journal that cannot be made: the command says why.
    host.data().journalProblem = nullptr;
    ASSERT_TRUE(sample::writeFile(dir.file("file"), "x"));
    journal.reopen(dir.file("file/journal"), dir.path());
    EXPECT_EQ(command(CommandKind::Set, &Edits[EditSecurityLevel], 30), 1);
    EXPECT_EQ(output.err, "the journal cannot be kept: " + dir.file("file") + " is not a directory\n");
    EXPECT_EQ(output.out, "matched 40, changed 0, not written 40\n");
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
}

TEST_F(UndoTest, EveryWrittenRecordIsInTheJournalBeforeIt) {
    // At every write, each record the file holds changed must be named in
    // the journal already.
    int checks = 0;
    int unjournalled = 0;
    dosHooks().onCall = [&](DosCall call) {
        if (call != DosCall::Write) return;
        // What another connection sees is what the journal has committed.
        const std::vector<bool> named = journal.named(40);
        const std::string now = sample::readFile(usersBbsPath());
        for (size_t r = 0; r < 40; ++r) {
            const size_t at = r * UsersBbsRecordSize;
            if (now.compare(at, UsersBbsRecordSize, bbs, at, UsersBbsRecordSize) != 0 && !named[r]) ++unjournalled;
        }
        ++checks;
    };
    ASSERT_EQ(command(CommandKind::Set, &Edits[EditSecurityLevel], 30), 0);
    dosHooks().onCall(DosCall::Write);   // and once more at the end
    dosHooks().onCall = nullptr;
    EXPECT_GE(checks, 2);
    EXPECT_EQ(unjournalled, 0);
}

}  // namespace
}  // namespace rosterix::testing
