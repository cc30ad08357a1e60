// The selection prompts, the scan, the sub-menu header, the percentage and
// the shared update pass, with the faults they must report.
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/core/EditFixture.h"
#include "host/Dos.h"
#include "userfiles/UsersBbs.h"

namespace rosterix::testing {
namespace {

// Six users that tell the filters apart.
const std::vector<FixtureUser> sixUsers = {
    user("Sam", 10, 1), user("Ann", 10, 2), user("Bob", 20, 1),
    user("Cid", 10, 0), user("Dee", 10, 3), user("Eve", 20, 2),
};

// Each test gets a fresh object of this class from GoogleTest, but the cases in a test's loop
// share one. Criteria, selection and screen output therefore carry over from case to case unless
// the loop sets or clears them.
class BatchEditTest : public EditFixture {
protected:
    // Sets the criteria through the prompts, as a sysop would.
    void select(const std::string& level, char sex) {
        // Both answers are queued before the prompts run. ASSERT_TRUE returns only from the
        // lambda, so a refused level skips the sex prompt and run() then reports the key left
        // unread.
        host.line(level);
        host.type(std::string(1, sex));
        run([&] {
            ASSERT_TRUE(batch.askLevel());
            ASSERT_TRUE(batch.askSex());
        });
        // The prompts' own text is dropped here, so that later checks compare only what the step
        // under test prints.
        host.output.clear();
    }

    // Reads the selection back through the same accessors a caller has, in list order, so a wrong
    // order fails a comparison as well as a wrong record.
    std::vector<int16_t> selected() const {
        std::vector<int16_t> numbers;
        for (int16_t i = 0; i < batch.selectedCount(); ++i) numbers.push_back(batch.recordAt(i));
        return numbers;
    }

    // An update pass over Users.Bbs that gives every read record level 99.
    bool levelPass() {
        // Stays false when the run ends early, because run() catches that and the assignment is
        // never reached. The caller must have queued the Enter for the closing pause.
        bool written = false;
        run([&] { written = runUpdatePass(batch, Edits[EditSecurityLevel], EditValue{FlagSet(), true, 99}); });
        return written;
    }

    // As a member of the derived class it is constructed after the host and the temporary
    // directory and destroyed before them.
    BatchEdit batch;
};

TEST_F(BatchEditTest, SubMenuHeaderIsCentredIn79Columns) {
    // One column more than the 79 available, which is the case where the padding must stop at zero
    // instead of going negative.
    const std::string wide(80, 'W');
    // The width counts visible characters only, without the colour codes: 12 for the title, 4 for
    // the separator and 6 for the subtitle make 22. Of the 57 columns left, 28 go to the left and
    // the odd one to the right, 29.
    const struct {
        const char* why;
        std::string title, subtitle, titleLine;
        int width, left, right;
    } cases[] = {
        {"title and subtitle", "Access Flags", "Enable", CC7 "Access Flags" CC3 " \xC4\xC4 " CC6 "Enable", 22, 28, 29},
        {"an empty subtitle leaves the title alone", "Security Level", "", CC7 "Security Level", 14, 32, 33},
        {"a line wider than 79 gets no spaces", wide, "", CC7 + wide, 80, 0, 0},
    };
    for (const auto& c : cases) {
        host.output.clear();
        printSubMenuHeader(c.title.c_str(), c.subtitle.c_str());
        std::string left(static_cast<size_t>(c.left), ' ');
        std::string right(static_cast<size_t>(c.right), ' ');
        // The rule under the title has the title's visible width and the same padding, so the two
        // lines stay aligned.
        EXPECT_EQ(host.output, left + c.titleLine + right + "\n" CC7 + left +
                                   std::string(static_cast<size_t>(c.width), '\xC4') + right + "\n\n")
            << c.why;
    }
}

TEST_F(BatchEditTest, PercentIsWrittenOnlyWhenItChanges) {
    // The steps depend on their order, since each is compared with the percentage the one before
    // it left on the screen. The value is cut, not rounded: 2 of 3 gives 66. The last step counts
    // as 100, which is already showing, so nothing is written.
    const struct {
        uint16_t total, done;
        const char* written;
    } steps[] = {
        {3, 0, CC7 "\b\b\b\b  0%"},   // differs from the 100 at program start
        {3, 0, ""},
        {3, 1, CC7 "\b\b\b\b 33%"},
        {3, 2, CC7 "\b\b\b\b 66%"},
        {1, 1, CC7 "\b\b\b\b100%"},
        {1, 1, ""},
        {0, 0, ""},   // an empty total counts as done instead of dividing by zero
    };
    for (const auto& step : steps) {
        host.output.clear();
        showPercent(step.total, step.done);
        EXPECT_EQ(host.output, step.written) << step.total << "/" << step.done;
    }
}

TEST_F(BatchEditTest, LevelPromptTakesDigitsAndRefusesLevelsAbove65535) {
    // The limit is that of a 16-bit level: 70000 less 65536 would be 4464, a valid level that
    // nobody typed. A refused number brings the alert and the prompt again, so those cases need a
    // second line.
    const struct {
        const char* why;
        std::vector<std::string> lines;
        bool result;
        uint16_t level;   // starting from level 7
        std::string output;
    } cases[] = {
        {"a number", {"10"}, true, 10, levelPrompt + "\n"},
        {"0 alone means all levels", {"0"}, true, 0, levelPrompt + "\n"},
        {"Enter alone aborts and keeps the level", {""}, false, 7, levelPrompt + "\n"},
        {"leading digits count", {"12ab"}, true, 12, levelPrompt + "\n"},
        {"no digits give 0", {"ab"}, true, 0, levelPrompt + "\n"},
        {"the highest level", {"65535"}, true, 65535, levelPrompt + "\n"},
        {"70000 must not become 4464", {"70000", "20"}, true, 20,
         levelPrompt + "\n" + levelAlert + levelPrompt + "\n"},
        {"refused, then aborted", {"65536", ""}, false, 7, levelPrompt + "\n" + levelAlert + levelPrompt + "\n"},
    };
    for (const auto& c : cases) {
        // Sets level 7 before each case, because the object is shared and an abort can only be
        // seen to keep the level if the level is known.
        host.line("7");
        run([&] { batch.askLevel(); });
        host.output.clear();
        // Without this, the first call looked at below would be the one that entered the 7.
        host.calls.clear();
        for (const std::string& line : c.lines) host.line(line);
        bool result = false;
        run([&] { result = batch.askLevel(); });
        EXPECT_EQ(result, c.result) << c.why;
        EXPECT_EQ(batch.levelFilter(), c.level) << c.why;
        EXPECT_EQ(host.output, c.output) << c.why;
        EXPECT_EQ(host.calls.front(), "Input 5 3 -> " + c.lines.front()) << c.why;
    }
}

TEST_F(BatchEditTest, SexPromptMapsKeysAndKeepsTheFilterOnAbort) {
    // Starting from Unknown lets the two abort cases show that the old filter is kept. An abort
    // echoes no letter, only the line end.
    const struct {
        const char* why;
        char key;
        bool result;
        SexFilter sex;   // starting from Unknown
        std::string output;
    } cases[] = {
        {"m: male, echoed upper case", 'm', true, SexFilter::Male, sexPrompt + CC2 "M\n"},
        {"F: female", 'F', true, SexFilter::Female, sexPrompt + CC2 "F\n"},
        {"a: all", 'a', true, SexFilter::All, sexPrompt + CC2 "A\n"},
        {"u: unknown", 'u', true, SexFilter::Unknown, sexPrompt + CC2 "U\n"},
        {"Enter aborts", '\r', false, SexFilter::Unknown, sexPrompt + "\n"},
        {"Esc aborts", '\x1B', false, SexFilter::Unknown, sexPrompt + "\n"},
    };
    for (const auto& c : cases) {
        host.type("U");
        run([&] { batch.askSex(); });
        host.output.clear();
        // The expected output has no trace of the x, so a swallowed key must not be echoed either.
        host.type(std::string("x") + c.key);   // a key outside the set is swallowed
        bool result = false;
        run([&] { result = batch.askSex(); });
        EXPECT_EQ(result, c.result) << c.why;
        EXPECT_EQ(batch.sexFilter(), c.sex) << c.why;
        EXPECT_EQ(host.output, c.output) << c.why;
    }
}

TEST_F(BatchEditTest, ConfirmAsksWithYesAsDefaultAfterDroppingTypeAhead) {
    for (bool yes : {true, false}) {
        host.output.clear();
        host.calls.clear();
        // Left over from pasted text: the question is for the sysop alone.
        host.type("\r\n\r\n");
        // Reading once moves a key from the host into the queue of keyInput, so type-ahead now
        // waits in two places and the question has to empty both.
        ASSERT_EQ(keyInput.getKey(), NoKey);   // one of them queued in keyInput
        host.answer(yes);
        // Starts as the opposite of the expected answer, so a question that never returns one
        // fails the check.
        bool result = !yes;
        run([&] { result = batch.confirm(); });
        EXPECT_EQ(result, yes);
        EXPECT_EQ(host.pendingKeys(), 0u);
        EXPECT_EQ(keyInput.getKey(), NoKey);
        EXPECT_EQ(host.output, confirmPrompt + "\n");
        // The whole list is compared, so the question must be asked exactly once and with no other
        // recorded call beside it.
        EXPECT_EQ(host.calls, std::vector<std::string>{std::string("AskYesNo 1 -> ") + (yes ? "1" : "0")});
    }
}

TEST_F(BatchEditTest, FilteredScanSelectsByLevelAndSex) {
    base(sixUsers);
    // Level and sex must both match. Bob is male but has level 20, so level 10 with M finds only
    // record 0. Dee's sex byte 3 is neither male, female nor unknown, so only A can select her.
    const struct {
        const char* level;
        char sex;
        std::vector<int16_t> records;
        const char* why;
    } cases[] = {
        {"10", 'A', {0, 1, 3, 4}, "A ignores the sex byte, even a 3"},
        {"10", 'M', {0}, "male is sex byte 1"},
        {"0", 'F', {1, 5}, "level 0 is every level"},
        {"0", 'U', {3}, "unknown is only sex byte 0"},
        {"99", 'A', {}, "nobody has level 99"},
    };
    for (const auto& c : cases) {
        // Each scan replaces the list of the case before; the last case ends with an empty list
        // although earlier ones found records.
        select(c.level, c.sex);
        const Result<int16_t> found = batch.scanOnScreen();
        EXPECT_EQ(found.value(), static_cast<int16_t>(c.records.size())) << c.why;
        EXPECT_EQ(selected(), c.records) << c.why;
        EXPECT_EQ(host.output, scanning) << c.why;
    }
}

TEST_F(BatchEditTest, ScanTurnsTheSpinner) {
    base(sixUsers);
    select("10", 'A');
    // Every reading of the clock moves it on by one tick, which gives the spinner a reason to turn
    // without real waiting.
    host.onTickRead = [](ScriptedHost& h) { ++h.ticks; };
    batch.scanOnScreen();
    EXPECT_EQ(host.output, scanning + "\b/\b-\b\\");
    host.output.clear();
    // The clock still moves on here, so the empty output shows that the spinner belongs to
    // scanOnScreen() and not to scan().
    batch.scan();
    EXPECT_EQ(host.output, "") << "the scan itself prints nothing";
}

TEST_F(BatchEditTest, UnfilteredSelectionTakesRecordNumbersWithoutReadingUsersBbs) {
    base(sixUsers);
    // With the file gone, a scan that tried to read it could not succeed. The count of 5, one less
    // than the six users written, shows that the host's number decides.
    ASSERT_EQ(unlink(usersBbsPath().c_str()), 0);
    host.setUserCount(5);
    select("0", 'A');
    EXPECT_EQ(batch.scan().value(), 5);
    EXPECT_EQ(selected(), (std::vector<int16_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(host.output, "");
    EXPECT_EQ(dosHooks().opens, 0);
}

TEST_F(BatchEditTest, FilteredScanKeepsMatchesBeyondTheHostCount) {
    base(sixUsers);
    // The filtered scan goes by the file and not by the host: with a count of 2 it must still find
    // records 3 and 4.
    host.setUserCount(2);
    select("10", 'A');
    EXPECT_EQ(batch.scan().value(), 4);
    EXPECT_EQ(selected(), (std::vector<int16_t>{0, 1, 3, 4}));
}

TEST_F(BatchEditTest, HostCountAbove32767IsCutToTheLargestList) {
    // Record numbers are int16_t, so the list stops at 32767 entries, numbered 0 to 32766. An
    // index outside the list gives -1 instead of a record.
    host.setUserCount(40000);
    select("0", 'A');
    EXPECT_EQ(batch.scan().value(), 32767);
    EXPECT_EQ(batch.recordAt(32766), 32766);
    EXPECT_EQ(batch.recordAt(-1), -1);
}

TEST_F(BatchEditTest, FailedSelectionsSayWhyAndWait) {
    const std::string incomplete = scanning + unreadableWhole("Users.Bbs");
    // Open stands for "no fault" in this table, so a failing open cannot be asked for through this
    // field; the missing file covers that.
    const struct {
        const char* why;
        const char* level;
        bool removeUsersBbs;
        bool failList;
        DosCall faultCall;   // Open: none
        std::string message;
    } cases[] = {
        {"nobody matches", "99", false, false, DosCall::Open, scanning + noRecords},
        {"Users.Bbs cannot be read", "10", true, false, DosCall::Open, unreadable("Users.Bbs")},
        {"Users.Bbs missing, all users", "0", true, false, DosCall::Open, unreadable("Users.Bbs")},
        {"a record that cannot be read", "10", false, false, DosCall::Read,
         incomplete.substr(0, incomplete.find('\n')) + "\b/" + incomplete.substr(incomplete.find('\n'))},
        {"the length cannot be learned", "10", false, false, DosCall::Size,
         unreadableWhole("Users.Bbs")},
        {"no memory for a filtered list", "10", false, true, DosCall::Open,
         noListMemory},
        {"no memory for the list of all", "0", false, true, DosCall::Open,
         noListMemory},
    };
    for (const auto& c : cases) {
        // Writes the file again and sets the host's count back to six, undoing what a case that
        // removed the file left behind.
        base(sixUsers);
        if (c.removeUsersBbs) {
            ASSERT_EQ(unlink(usersBbsPath().c_str()), 0);
            host.setUserCount(0);   // the host counts no file
        }
        // The criteria are entered before any failure is set up, so that only the selection itself
        // meets it.
        select(c.level, 'A');
        // The list of six numbers is the only 12-byte block.
        host.failAllocation = [&](size_t size) { return c.failList && size == 12; };
        resetDosHooks();
        if (c.faultCall != DosCall::Open) dosHooks().fault(c.faultCall) = {0, 1};
        host.typeAtPrompts("\r");
        // Starts as true, so that the selection has to report the failure itself.
        bool found = true;
        run([&] { found = batch.selectRecords(); });
        host.failAllocation = nullptr;
        resetDosHooks();
        EXPECT_FALSE(found) << c.why;
        EXPECT_EQ(batch.selectedCount(), 0) << c.why;
        EXPECT_EQ(host.output, c.message + pause) << c.why;
    }
}

TEST_F(BatchEditTest, ThreeRecordPassShowsEachPercentOnceAndWaits) {
    // Bob already has the level the pass gives, so he counts towards the percentage but must not
    // be written.
    base({user("Sam", 10, 1), user("Ann", 20, 2), user("Bob", 99, 1)});
    select("0", 'A');
    batch.scan();
    host.typeAtPrompts("\r");
    EXPECT_TRUE(levelPass());
    EXPECT_EQ(host.output, updatePass(3, {0, 33, 66, 100}));
    EXPECT_TRUE(sameBytes(usersBbs(), withSecurityLevel(bbsBefore, {0, 1}, 99)));
    EXPECT_EQ(dosHooks().writes, 1);   // the two neighbours in one write; the one that had 99 already is not written
}

TEST_F(BatchEditTest, EnterPressedDuringThePassDoesNotEndItsPause) {
    base({user("Sam", 10, 1), user("Ann", 20, 2), user("Bob", 99, 1)});
    select("0", 'A');
    batch.scan();
    // The first Enter arrives while the file is being written and must be dropped. The second is
    // meant for the pause. If the pause took the first, the second would stay unread and fail the
    // test.
    dosHooks().onCall = [&](DosCall call) {
        if (call == DosCall::Write) host.type("\r");
        if (call == DosCall::Close) host.typeAtPrompts("\r");
    };
    EXPECT_TRUE(levelPass());
    EXPECT_EQ(host.output, updatePass(3, {0, 33, 66, 100}));
    EXPECT_EQ(dosHooks().writes, 1);  // the two neighbours together
    EXPECT_EQ(host.pendingKeys(), 0u) << "the pause waited for the Enter pressed at its prompt";
}

TEST_F(BatchEditTest, TwoPassesInARowBothShowTheirStartAndEnd) {
    base({user("Sam", 10, 1), user("Ann", 20, 2), user("Bob", 99, 1)});
    select("0", 'A');
    batch.scan();
    // The selection is made once and serves both passes. The second finds every record at 99
    // already, yet must show the same steps from 0 to 100.
    for (int pass = 0; pass < 2; ++pass) {
        host.output.clear();
        host.typeAtPrompts("\r");
        levelPass();
        EXPECT_EQ(host.output, updatePass(3, {0, 33, 66, 100})) << "pass " << pass;
    }
}

TEST_F(BatchEditTest, PassAfterAFailedOneRecordPassStillShowsItsStart) {
    // The failed pass ends on its 0% without the closing 100%; the next pass
    // must show its own 0% all the same.
    base({user("Sam", 10, 1)});
    select("0", 'A');
    batch.scan();
    dosHooks().fault(DosCall::Write) = {0, -1, ENOSPC, -1};
    host.typeAtPrompts("\r");
    EXPECT_FALSE(levelPass());
    // Ends the full disk, which would otherwise fail the second pass as well. The record still has
    // level 10, so that pass has something to write.
    resetDosHooks();
    host.output.clear();
    host.typeAtPrompts("\r");
    EXPECT_TRUE(levelPass());
    EXPECT_EQ(host.output, updatePass(1, {0, 100}));
}

TEST_F(BatchEditTest, SelectedRecordsTheFileDoesNotHoldAreReportedNotAdded) {
    base({user("Sam", 10, 1), user("Ann", 20, 2), user("Bob", 30, 1)});
    const std::string whole = usersBbs();
    // The selection comes from the host's count and the records from the file. With 4 counted and
    // 2 held, 2 are missing; a tail of 500 bytes is no whole record and counts as missing too.
    const struct {
        const char* why;
        std::string file;
        uint16_t hostCount;
        std::vector<int> written;
        unsigned missing;
    } cases[] = {
        {"the host counts two users more", whole.substr(0, 2 * UsersBbsRecordSize), 4, {0, 1}, 2},
        {"a partial record at the end", whole.substr(0, 2 * UsersBbsRecordSize + 500), 3, {0, 1}, 1},
        {"an empty file", "", 3, {}, 3},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(sample::writeFile(usersBbsPath(), c.file));
        host.setUserCount(c.hostCount);
        select("0", 'A');
        batch.scan();
        host.output.clear();
        host.typeAtPrompts("\r");
        // The pass reports failure although the records that exist were written, so false does not
        // mean that the file is unchanged.
        EXPECT_FALSE(levelPass()) << c.why;
        // Compares only from the blank line on, because the percentages before it differ from case
        // to case.
        EXPECT_EQ(host.output.substr(host.output.find("\n\n")),
                  "\n\n" + writeFailed("Users.Bbs", c.missing, c.hostCount) + missingRecords("Users.Bbs", c.missing) + "\n" + pause)
            << c.why;
        EXPECT_EQ(host.output.find("100%"), std::string::npos) << c.why;
        // Nothing is added: the file keeps its size, partial record and all.
        EXPECT_TRUE(sameBytes(usersBbs(), withSecurityLevel(c.file, c.written, 99))) << c.why;
    }
}

TEST_F(BatchEditTest, FailedWritesAreReportedWithTheirCount) {
    // The faults are lambdas without captures, since they are kept as plain function pointers. The
    // messages count records from 1, so Ann at index 1 is named as record 2.
    const struct {
        const char* why;
        void (*fault)();
        std::vector<int> written;   // records that reach the file
        unsigned notWritten;
        std::string named;          // the lines that name the records not written
    } cases[] = {
        {"a write cut after the first record, and the rest failing",
         [] { dosHooks().fault(DosCall::Write) = {0, 2, EIO, UsersBbsRecordSize, true}; }, {0}, 2,
         CC1 "Record 2 (Ann) could not be written!\n" CC1 "Record 3 (Bob) could not be written!\n"},
        // Ann's level 300 and the new 99 differ in both bytes: the cut
        // leaves her record half new, and the pass puts it back.
        {"a write cut inside the second record's level, and the rest failing",
         [] {
             // The cut falls after the first of the level's two bytes. Stored low byte first, 300
             // is 2C 01 in hex and 99 is 63 00, so the cut leaves 63 01, or 355, which is neither
             // the old level nor the new one.
             dosHooks().fault(DosCall::Write) = {0, 2, EIO,
                                                 static_cast<int32_t>(UsersBbsRecordSize + UsersBbsSecurityLevelOffset + 1), true};
         },
         {0}, 2, CC1 "Record 2 (Ann) could not be written!\n" CC1 "Record 3 (Bob) could not be written!\n"},
        {"a full disk from the first record on", [] { dosHooks().fault(DosCall::Write) = {0, -1, ENOSPC, -1}; }, {}, 3,
         CC1 "Record 1 (Sam) could not be written!\n" CC1 "Record 2 (Ann) could not be written!\n" CC1
             "Record 3 (Bob) could not be written!\n"},
        {"writes that put nothing, from the first on", [] { dosHooks().fault(DosCall::Write) = {0, -1, EIO, 0}; }, {}, 3,
         CC1 "Record 1 (Sam) could not be written!\n" CC1 "Record 2 (Ann) could not be written!\n" CC1
             "Record 3 (Bob) could not be written!\n"},
    };
    for (const auto& c : cases) {
        base({user("Sam", 10, 1), user("Ann", 300, 2), user("Bob", 30, 1)});
        select("0", 'A');
        batch.scan();
        resetDosHooks();
        // Set only after the base is written and scanned, so that the fault strikes the update
        // pass and not the preparation.
        c.fault();
        host.output.clear();
        host.typeAtPrompts("\r");
        EXPECT_FALSE(levelPass()) << c.why;
        resetDosHooks();
        // No 100% that would hide the failure.
        EXPECT_EQ(host.output,
                  progress(3, {0, 33, 66}) + "\n\n" + writeFailed("Users.Bbs", c.notWritten, 3) + c.named + "\n" + pause)
            << c.why;
        // Comparing the whole file also proves that a record reported as not written has its old
        // bytes, including the one that was cut in half.
        EXPECT_TRUE(sameBytes(usersBbs(), withSecurityLevel(bbsBefore, c.written, 99))) << c.why;
    }
}

TEST_F(BatchEditTest, FileThatCannotBeOpenedForWritingIsReported) {
    const std::string shared = openFailed(
        "Could not open Users.Bbs for writing: another program has it open and refuses\nto share it! Selected records "
        "not written: 3");
    base({user("Sam", 10, 1), user("Ann", 20, 2), user("Bob", 30, 1)});
    select("0", 'A');
    batch.scan();

    // Another node holds the file and lets nobody write: the open gives up
    // after ten seconds of the host's clock.
    const std::string before = usersBbs();
    // This handle stays open during the pass, and its share mode is what refuses the pass's own
    // open for writing.
    int16_t other = dosOpen(usersBbsPath().c_str(), DosAccessRead | DosShareDenyWrite);
    ASSERT_GT(other, 0);
    // Seconds advance with every reading of the clock, so the ten seconds of retrying pass without
    // a real wait.
    host.onTickRead = [](ScriptedHost& h) {
        ++h.ticks;
        ++h.seconds;
    };
    host.typeAtPrompts("\r");
    EXPECT_FALSE(levelPass());
    // Released before the second half, where the open must fail because the file is missing and
    // not because it is shared.
    dosClose(other);
    EXPECT_EQ(host.output, shared + pause);
    EXPECT_TRUE(sameBytes(usersBbs(), before));

    // The file is gone.
    host.output.clear();
    ASSERT_EQ(unlink(usersBbsPath().c_str()), 0);
    host.typeAtPrompts("\r");
    EXPECT_FALSE(levelPass());
    EXPECT_EQ(host.output, openFailed(NoUsersBbs) + pause);
    EXPECT_TRUE(sameBytes(usersBbs(), ""));   // not created
}

TEST_F(BatchEditTest, PassWithoutMemoryForItsSpansWritesNothingAndSaysSo) {
    base({user("Sam", 10, 1), user("Ann", 20, 2), user("Bob", 30, 1)});
    select("0", 'A');
    batch.scan();
    const std::string before = usersBbs();
    // Refuses only blocks as large as the pass's span buffer and lets smaller ones through. It is
    // set after the scan, so the selection of three exists and all three are reported as not
    // written.
    host.failAllocation = [](size_t size) { return size >= static_cast<size_t>(UpdatePass::SpanBytes); };
    host.typeAtPrompts("\r");
    EXPECT_FALSE(levelPass());
    host.failAllocation = nullptr;
    EXPECT_EQ(host.output, openFailed("Not enough memory for the update pass! Selected records not written: 3") + pause);
    EXPECT_TRUE(sameBytes(usersBbs(), before));
}

}  // namespace
}  // namespace rosterix::testing
