// Undo of an undo, a redo: the values the undone pass had written go back
// where the records still hold what the undo left, flag by flag; history
// names it "redo of pass N" and moves the states; and an undo whose entries
// are not the reverse of the pass it took back is refused. Then rollback:
// every pass newer than a pass taken back, newest first.
#include <regex>
#include <string>
#include <vector>

#include "core/commands/Commands.h"
#include "core/engine/Undo.h"
#include "core/journal/JournalFormat.h"
#include "tests/core/EditFixture.h"
#include "tests/core/TestJournal.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::testing {
namespace {

class RedoTest : public EditFixture {
protected:
    RedoTest() : journal(host.data(), dir.file("journal"), dir.path()) {
        host.seconds = 1798000000;
        std::vector<FixtureUser> users;
        for (int i = 0; i < 12; ++i) {
            FixtureUser u = user("Caller " + std::to_string(i), i % 3 == 0 ? 20 : 10, i % 2 == 0 ? 1 : 2, i % 4);
            u.accessFlags = i % 2 ? "A" : "";
            users.push_back(u);
        }
        base(users);
        bbs = usersBbs();
        tx = usersTx();
    }

    int command(Command c) {
        output = CapturedOutput{};
        int status = -1;
        run([&] { status = moduleCommandEntry(c, output); });
        return status;
    }
    int set(EditId edit, uint16_t number) {
        Command c;
        c.kind = CommandKind::Set;
        c.edit = &Edits[edit];
        c.value.number = number;
        return command(c);
    }
    int flags(bool enable, const char* letters) {
        Command c;
        c.kind = enable ? CommandKind::Enable : CommandKind::Disable;
        c.edit = &Edits[EditAccessFlags];
        c.value.flags = FlagSet(letters);
        return command(c);
    }
    int undo(uint32_t id, bool dryRun = false) {
        Command c;
        c.kind = CommandKind::Undo;
        c.passId = id;
        c.dryRun = dryRun;
        return command(c);
    }
    int rollback(uint32_t id, bool keepGoing = false, bool dryRun = false) {
        Command c;
        c.kind = CommandKind::Rollback;
        c.passId = id;
        c.keepGoing = keepGoing;
        c.dryRun = dryRun;
        return command(c);
    }
    // The lines of standard output, each without its line end.
    std::vector<std::string> outLines() const {
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = output.out.find('\n', at)) != std::string::npos; at = end + 1) {
            lines.push_back(output.out.substr(at, end - at));
        }
        return lines;
    }
    std::string historyLine(uint32_t id) {
        Command c;
        c.kind = CommandKind::History;
        EXPECT_EQ(command(c), 0);
        const std::regex line("(^|\n)( *" + std::to_string(id) + " [^\n]*)");
        std::smatch m;
        return std::regex_search(output.out, m, line) ? m[2].str() : "";
    }
    void putLevel(std::string& image, int record, uint16_t level) {
        sample::putLe16(image, static_cast<size_t>(record) * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, level);
    }

    TestJournal journal;
    std::string bbs;
    std::string tx;
    CapturedOutput output;
};

TEST_F(RedoTest, UndoOfAnUndoGivesTheFilesOfJustAfterThePassAndUndoOfThatTakesItBackAgain) {
    ASSERT_EQ(set(EditSecurityLevel, 40), 0) << output.err;
    ASSERT_EQ(set(EditLogLevel, 3), 0) << output.err;
    const std::string afterBbs = usersBbs();
    const std::string afterTx = usersTx();
    ASSERT_EQ(undo(2), 0) << output.err;
    ASSERT_EQ(undo(1), 0) << output.err;
    ASSERT_TRUE(sameBytes(usersBbs(), bbs));
    ASSERT_TRUE(sameBytes(usersTx(), tx));

    // Pass 4 took back pass 1: undoing it sets the levels again.
    EXPECT_EQ(undo(4, true), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "would restore 12, already back 0, leave 0");
    EXPECT_TRUE(sameBytes(usersBbs(), bbs)) << "a dry run writes nothing";
    EXPECT_EQ(undo(4), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 12, already back 0, left 0");
    EXPECT_NE(output.out.find("(undo of pass 1, "), std::string::npos) << output.out;
    EXPECT_TRUE(sameBytes(usersTx(), tx));
    ASSERT_EQ(undo(3), 0) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), afterBbs));
    EXPECT_TRUE(sameBytes(usersTx(), afterTx));
    EXPECT_NE(historyLine(5).find("redo of pass 1"), std::string::npos) << historyLine(5);
    EXPECT_NE(historyLine(6).find("redo of pass 2"), std::string::npos) << historyLine(6);
    EXPECT_NE(historyLine(1).find(" done"), std::string::npos) << historyLine(1);
    EXPECT_NE(historyLine(4).find(" undone"), std::string::npos) << historyLine(4);
    EXPECT_EQ(undo(4), 1) << "redone already";

    // Undo of the redo: the levels go back again, pass 4 is in effect again.
    EXPECT_EQ(undo(5), 0) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
    EXPECT_NE(historyLine(5).find(" undone"), std::string::npos) << historyLine(5);
    EXPECT_NE(historyLine(4).find(" done"), std::string::npos) << historyLine(4);
    EXPECT_NE(historyLine(1).find("partly undone"), std::string::npos) << historyLine(1);
    // And the pass itself undone once more finds every record back.
    EXPECT_EQ(undo(1), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 0, already back 12, left 0");
    EXPECT_TRUE(sameBytes(usersBbs(), bbs));
}

TEST_F(RedoTest, ARedoPutsBackOnlyTheFlagsTheUndoChangedBesideALaterPassOnOtherFlags) {
    // Pass 1 gives flag B to everybody; its undo takes it away again. Then
    // pass 3 gives flag C, a node gives record 3 flag B by hand and changes
    // the level of record 6: the redo gives B back to the others, finds
    // record 3 back already, and C and the level stay.
    ASSERT_EQ(flags(true, "B"), 0) << output.err;
    ASSERT_EQ(undo(1), 0) << output.err;
    ASSERT_EQ(flags(true, "C"), 0) << output.err;
    const uint32_t b = 1u << 1;
    const uint32_t c = 1u << 2;
    auto access = [](const std::string& image, int r) {
        const size_t at = static_cast<size_t>(r) * UsersBbsRecordSize + UsersBbsAccessFlagsOffset;
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(image[at + k])) << (8 * k);
        return v;
    };
    auto putAccess = [](std::string& image, int r, uint32_t v) {
        sample::putLe32(image, static_cast<size_t>(r) * UsersBbsRecordSize + UsersBbsAccessFlagsOffset, v);
    };
    std::string image = usersBbs();
    putAccess(image, 2, access(image, 2) | b);
    putLevel(image, 5, 77);
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));

    ASSERT_EQ(undo(2), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 11, already back 1, left 0");
    std::string expected = image;
    for (int r = 0; r < 12; ++r) {
        EXPECT_EQ(access(expected, r) & c, c) << "record " << r + 1;
        putAccess(expected, r, access(expected, r) | b);
    }
    EXPECT_TRUE(sameBytes(usersBbs(), expected));
    EXPECT_NE(historyLine(1).find(" done"), std::string::npos) << historyLine(1);
    EXPECT_NE(historyLine(4).find("redo of pass 1"), std::string::npos) << historyLine(4);
}

TEST_F(RedoTest, ARedoLeavesARecordChangedSinceTheUndoAndTheEditIsThenPartlyUndone) {
    ASSERT_EQ(set(EditSecurityLevel, 40), 0) << output.err;
    ASSERT_EQ(undo(1), 0) << output.err;
    std::string image = usersBbs();
    putLevel(image, 3, 55);
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));
    EXPECT_EQ(undo(2), 1);
    EXPECT_EQ(undoCounts(output.out), "restored 11, already back 0, left 1");
    EXPECT_NE(output.err.find("left record 4 (Caller 3): it has changed since"), std::string::npos) << output.err;
    std::string expected = image;
    for (int r = 0; r < 12; ++r) {
        if (r != 3) putLevel(expected, r, 40);
    }
    EXPECT_TRUE(sameBytes(usersBbs(), expected));
    EXPECT_NE(historyLine(1).find("partly undone"), std::string::npos) << historyLine(1);
    EXPECT_NE(historyLine(2).find("partly undone"), std::string::npos) << historyLine(2);
}

// Two users of one name and sex, each changed otherwise by the pass, trade
// places before the undo: each entry of the undo is still the reverse of
// one entry of the pass (not of the first that would fit), and the redo
// proves and puts back both.
TEST_F(RedoTest, TheUndoOfTwinsThatTradedPlacesIsProvenAndRedone) {
    FixtureUser first = user("Twin", 10, 1);
    FixtureUser second = user("Twin", 20, 1);
    second.accessFlags = "A";
    base({first, second, user("Other", 10, 2)});
    ASSERT_EQ(flags(true, "AB"), 0) << output.err;
    auto swapped = [](const std::string& image, size_t size) {
        return image.substr(size, size) + image.substr(0, size) + image.substr(2 * size);
    };
    const std::string afterBbs = swapped(usersBbs(), UsersBbsRecordSize);
    const std::string afterTx = swapped(usersTx(), UsersTxRecordSize);
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), afterBbs));
    ASSERT_TRUE(sample::writeFile(usersTxPath(), afterTx));
    ASSERT_EQ(undo(1), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 3, already back 0, left 0");
    EXPECT_EQ(undo(2), 0) << output.err;
    EXPECT_EQ(undoCounts(output.out), "restored 3, already back 0, left 0");
    EXPECT_TRUE(sameBytes(usersBbs(), afterBbs));
    EXPECT_TRUE(sameBytes(usersTx(), afterTx));
}

TEST_F(RedoTest, AnUndoWhoseEntriesAreNotTheReverseOfThePassItTookBackIsRefused) {
    // An undo made for this journal and directory, sealed and proven, whose
    // entries claim to have found values pass 1 never wrote: as a program
    // that holds the journal's secret could make it. Redoing it would write
    // those values; it is refused, and nothing is written.
    ASSERT_EQ(set(EditSecurityLevel, 40), 0) << output.err;
    ASSERT_EQ(undo(1), 0) << output.err;
    Journal& j = journal.journal();
    const EditKind& edit = Edits[EditSecurityLevel];
    const std::vector<JournalledPass> passes = journal.passes();
    ASSERT_EQ(passes.size(), 2u);
    const JournalledPass& made = passes[1];
    struct Case {
        const char* what;
        uint16_t found;  // what the forged undo says it found (pass 1 wrote 40)
        uint16_t wrote;  // and what it wrote back (the old level)
        bool refused;
    };
    const Case cases[] = {
        {"the undo as it was", 40, 0, false},
        {"found what pass 1 never wrote", 41, 0, true},
        {"wrote what pass 1 never found", 40, 33, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        JournalPass forged;
        std::snprintf(forged.edit, sizeof forged.edit, "level");
        forged.undoOf = 1;
        std::snprintf(forged.action, sizeof forged.action, "undo");
        std::snprintf(forged.value, sizeof forged.value, "1");
        forged.layout = static_cast<uint8_t>(UndoLayout);
        ASSERT_TRUE(j.begin(forged).ok());
        JournalIdentity identity;
        ASSERT_TRUE(j.identity(identity).ok());
        const PassKeys keys = passKeys(identity, forged.directoryToken);
        std::vector<uint8_t> bytes;
        uint64_t sum = 0;
        for (const JournalChange& real : made.changes) {
            JournalChange c = real;
            const uint16_t old = static_cast<uint16_t>(real.after[0] | real.after[1] << 8);
            const uint16_t found = k.wrote == 0 ? k.found : 40;
            const uint16_t wrote = k.wrote == 0 ? old : k.wrote;
            c.before[0] = static_cast<uint8_t>(found);
            c.before[1] = static_cast<uint8_t>(found >> 8);
            c.after[0] = static_cast<uint8_t>(wrote);
            c.after[1] = static_cast<uint8_t>(wrote >> 8);
            c.check = checksumAfter(checksumPrefix(forged.id, edit, UndoLayout, &keys), edit.fieldSize, c, UndoLayout);
            sum += c.check;
            std::vector<uint8_t> one(journalChangeBytes(edit.fieldSize, UndoLayout));
            packChange(c, edit.fieldSize, one.data(), UndoLayout);
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        ASSERT_TRUE(j.plan(forged.id, made.changes.front().record, bytes.data(), bytes.size()).ok());
        JournalSeal seal;
        seal.matched = static_cast<uint32_t>(made.changes.size());
        seal.entries = seal.matched;
        seal.sum = sum;
        forged.matched = seal.matched;
        seal.proof = sealProof(keys, forged, seal);
        ASSERT_TRUE(j.commit(forged.id, seal).ok());
        ASSERT_TRUE(j.finish(forged.id, JournalCounts{seal.matched, seal.matched, 0}).ok());
        const std::string before = usersBbs();
        const int status = undo(forged.id, true);
        if (k.refused) {
            EXPECT_EQ(status, 1);
            EXPECT_NE(output.err.find("is not the reverse of any entry of the pass it took back"), std::string::npos)
                << output.err;
            EXPECT_EQ(output.out, "");
        } else {
            EXPECT_EQ(status, 0) << output.err;
        }
        EXPECT_TRUE(sameBytes(usersBbs(), before));
    }
}

// Three passes of three edits after pass 1, another node writing bytes of
// the records that none of them edits between them: rollback 1 takes back
// the three, newest first, and leaves the node's writes.
TEST_F(RedoTest, RollbackTakesBackEveryPassNewerThanItNewestFirstAndLeavesTheNodesWrites) {
    ASSERT_EQ(set(EditSecurityLevel, 40), 0) << output.err;
    std::string expectedBbs = usersBbs();
    std::string expectedTx = usersTx();
    auto nodeWrites = [&](bool inTx, size_t record, size_t offset, char byte) {
        const std::string path = inTx ? usersTxPath() : usersBbsPath();
        std::string image = sample::readFile(path);
        const size_t at = record * (inTx ? UsersTxRecordSize : UsersBbsRecordSize) + offset;
        image[at] = byte;
        (inTx ? expectedTx : expectedBbs)[at] = byte;
        ASSERT_TRUE(sample::writeFile(path, image));
    };
    ASSERT_EQ(set(EditLogLevel, 3), 0) << output.err;
    nodeWrites(false, 1, 0x300, '\x5A');
    ASSERT_EQ(flags(true, "D"), 0) << output.err;
    nodeWrites(true, 2, 0x200, '\x17');
    nodeWrites(false, 4, 0x2F0, '\x01');
    ASSERT_EQ(set(EditSecurityLevel, 50), 0) << output.err;
    nodeWrites(true, 7, 0x201, '\x33');

    EXPECT_EQ(rollback(1), 0) << output.err;
    const std::vector<std::string> lines = outLines();
    ASSERT_EQ(lines.size(), 4u) << output.out;
    EXPECT_EQ(lines[0].rfind("undo of pass 4 (set level 50, ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("undo of pass 3 (enable access D, ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("undo of pass 2 (set log extensive, ", 0), 0u) << lines[2];
    EXPECT_EQ(undoCounts(lines[0] + "\n"), "restored 12, already back 0, left 0");
    EXPECT_EQ(lines[3], "rollback to pass 1: took back 3 passes, left records in 0");
    EXPECT_EQ(output.err, "");
    EXPECT_TRUE(sameBytes(usersBbs(), expectedBbs));
    EXPECT_TRUE(sameBytes(usersTx(), expectedTx));
    for (uint32_t id : {2u, 3u, 4u}) EXPECT_NE(historyLine(id).find(" undone"), std::string::npos) << historyLine(id);
    EXPECT_NE(historyLine(1).find(" done"), std::string::npos) << historyLine(1);
    // Nothing newer than pass 1 is in effect now: the undos go with their passes.
    EXPECT_EQ(rollback(1), 0);
    EXPECT_EQ(output.out, "rollback to pass 1: took back 0 passes, left records in 0\n");
    EXPECT_TRUE(sameBytes(usersBbs(), expectedBbs));
}

TEST_F(RedoTest, RollbackStopsAtThePassThatLeavesRecordsUnlessToldToKeepGoing) {
    ASSERT_EQ(set(EditLogLevel, 0), 0) << output.err;
    const std::string afterOneTx = usersTx();
    const std::string afterOneBbs = usersBbs();
    ASSERT_EQ(flags(true, "E"), 0) << output.err;
    ASSERT_EQ(set(EditSecurityLevel, 45), 0) << output.err;
    ASSERT_EQ(set(EditLogLevel, 2), 0) << output.err;
    // A node changes the level pass 3 wrote on record 6.
    std::string image = usersBbs();
    putLevel(image, 5, 99);
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));

    EXPECT_EQ(rollback(1), 1);
    std::vector<std::string> lines = outLines();
    ASSERT_EQ(lines.size(), 3u) << output.out;
    EXPECT_EQ(lines[0].rfind("undo of pass 4 ", 0), 0u) << lines[0];
    EXPECT_EQ(undoCounts(lines[1] + "\n"), "restored 11, already back 0, left 1") << lines[1];
    EXPECT_EQ(lines[2], "rollback to pass 1: took back 1 pass, left records in 1, stopped before 1 pass");
    EXPECT_NE(output.err.find("or with --keep-going"), std::string::npos) << output.err;
    EXPECT_TRUE(sameBytes(usersTx(), afterOneTx));
    EXPECT_NE(usersBbs(), afterOneBbs) << "pass 2's flags are still there";

    // Going on: pass 3 leaves its record again, pass 2 goes back.
    EXPECT_EQ(rollback(1, true), 1);
    lines = outLines();
    ASSERT_EQ(lines.size(), 3u) << output.out;
    EXPECT_EQ(undoCounts(lines[0] + "\n"), "restored 0, already back 11, left 1") << lines[0];
    EXPECT_EQ(lines[1].rfind("undo of pass 2 (enable access E, ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "rollback to pass 1: took back 1 pass, left records in 1");
    std::string expected = afterOneBbs;
    putLevel(expected, 5, 99);
    EXPECT_TRUE(sameBytes(usersBbs(), expected));

    // The node puts the value back as pass 3 left it: now it all goes back.
    image = usersBbs();
    putLevel(image, 5, 45);
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));
    EXPECT_EQ(rollback(1), 0) << output.err;
    EXPECT_EQ(outLines().back(), "rollback to pass 1: took back 1 pass, left records in 0") << output.out;
    EXPECT_TRUE(sameBytes(usersBbs(), afterOneBbs));
    EXPECT_TRUE(sameBytes(usersTx(), afterOneTx));
}

TEST_F(RedoTest, RollbackDryRunWritesNothingAndCountsEachPassAsTheNewerOnesWouldLeaveTheFiles) {
    ASSERT_EQ(set(EditLogLevel, 1), 0) << output.err;
    ASSERT_EQ(set(EditSecurityLevel, 40), 0) << output.err;
    ASSERT_EQ(set(EditSecurityLevel, 50), 0) << output.err;
    const std::string bbsNow = usersBbs();
    const std::string txNow = usersTx();
    const uint32_t newest = journal.newestId();
    EXPECT_EQ(rollback(1, false, true), 0) << output.err;
    const std::vector<std::string> lines = outLines();
    ASSERT_EQ(lines.size(), 3u) << output.out;
    // Pass 2's levels are 40 only once pass 3's undo has put them back.
    EXPECT_EQ(undoCounts(lines[0] + "\n"), "would restore 12, already back 0, leave 0") << lines[0];
    EXPECT_EQ(undoCounts(lines[1] + "\n"), "would restore 12, already back 0, leave 0") << lines[1];
    EXPECT_EQ(lines[2], "rollback to pass 1: would take back 2 passes, leave records in 0");
    EXPECT_TRUE(sameBytes(usersBbs(), bbsNow));
    EXPECT_TRUE(sameBytes(usersTx(), txNow));
    EXPECT_EQ(journal.newestId(), newest) << "a dry run keeps no pass";
    EXPECT_NE(historyLine(3).find(" done"), std::string::npos) << historyLine(3);

    // With --show: every pass's rows in one table, each pass's values as the
    // undos before it would leave them; the lines go to standard error.
    Command shown;
    shown.kind = CommandKind::Rollback;
    shown.passId = 1;
    shown.dryRun = true;
    shown.show = true;
    shown.format = ListFormat::Csv;
    EXPECT_EQ(command(shown), 0) << output.err;
    const std::vector<std::string> rows = outLines();
    ASSERT_EQ(rows.size(), 1u + 12 + 12) << output.out;
    EXPECT_EQ(rows[0], "pass,record,name,now,undo,action\r");  // CSV ends its lines in CR LF
    for (size_t i = 1; i < rows.size(); ++i) {
        const bool newer = i <= 12;
        EXPECT_EQ(rows[i].rfind(newer ? "3," : "2,", 0), 0u) << rows[i];
        const std::string values = newer ? ",50,40,restore" : ",40,";
        EXPECT_NE(rows[i].find(values), std::string::npos) << rows[i];
    }
    EXPECT_NE(output.err.find("rollback to pass 1: would take back 2 passes"), std::string::npos) << output.err;
    EXPECT_TRUE(sameBytes(usersBbs(), bbsNow));
    EXPECT_EQ(journal.newestId(), newest);
}

// An undo newer than ID of a pass at or before it is undone (its pass done
// again); an undo of a newer pass goes with that pass.
TEST_F(RedoTest, RollbackRedoesAnUndoOfAPassAtOrBeforeItAndSkipsAnUndoOfANewerOne) {
    ASSERT_EQ(set(EditSecurityLevel, 40), 0) << output.err;
    ASSERT_EQ(set(EditLogLevel, 3), 0) << output.err;
    const std::string afterTwoBbs = usersBbs();
    const std::string afterTwoTx = usersTx();
    ASSERT_EQ(undo(1), 0) << output.err;          // pass 3
    ASSERT_EQ(flags(false, "A"), 0) << output.err;  // pass 4
    ASSERT_EQ(undo(4), 0) << output.err;          // pass 5
    ASSERT_EQ(flags(true, "H"), 0) << output.err;   // pass 6
    ASSERT_EQ(undo(6), 0) << output.err;          // pass 7, whose pass 6 then partly comes back
    std::string image = usersBbs();
    ASSERT_TRUE(sample::writeFile(usersBbsPath(), image));

    EXPECT_EQ(rollback(2), 0) << output.err;
    const std::vector<std::string> lines = outLines();
    ASSERT_EQ(lines.size(), 2u) << output.out;
    EXPECT_EQ(lines[0].rfind("undo of pass 3 (undo of pass 1, ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "rollback to pass 2: took back 1 pass, left records in 0");
    EXPECT_TRUE(sameBytes(usersBbs(), afterTwoBbs));
    EXPECT_TRUE(sameBytes(usersTx(), afterTwoTx));
    EXPECT_NE(historyLine(8).find("redo of pass 1"), std::string::npos) << historyLine(8);
    EXPECT_NE(historyLine(1).find(" done"), std::string::npos) << historyLine(1);
}

}  // namespace
}  // namespace rosterix::testing
