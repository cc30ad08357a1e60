// Every DOS call of a whole edit over 1000 users fails in turn, once or from
// then on: whatever fails, each record ends as it was or as the edit makes
// it, the files keep their sizes, and the screen's count of records not
// written is the number of records still as they were, and every record the
// pass changed is in its journal. Two edits that make the same calls on the
// same file share one sweep: the second checks that its calls are the
// first's and sweeps only its own cut inside the field, where it has one.
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/menu/EditMenu.h"
#include "tests/core/EditFixture.h"
#include "tests/core/TestJournal.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::testing {
namespace {

constexpr int Users = 1000;
constexpr int32_t CutInField = -2;  // a mode's limit: the edit's cut

// Level 10, no access or ON flags, OFF flags A and K, Normal; every seventh user
// female. The edits below select the male users, and change every one.
std::vector<FixtureUser> sweepUsers() {
    std::vector<FixtureUser> users;
    for (int i = 0; i < Users; ++i) {
        FixtureUser u = user("Sweep user " + std::to_string(i), 10, i % 7 == 0 ? 2 : 1, 1);
        u.expiryFlagsOff = "AK";
        users.push_back(u);
    }
    return users;
}

struct EditCase {
    const char* name;
    bool usersTx;   // the file it edits
    int32_t cut;    // a byte count that ends between two changed bytes of the field; -1 for none
    const char* keys;
    std::vector<std::string> lines;
    std::function<void()> run;
    // The edit whose sweep stands for this one's: both make the same calls
    // on the same file, so this one sweeps only what it does differently,
    // the writes cut inside its own field.
    const char* sameCallsAs = nullptr;
};

// Each dialogue: what to set, level 0 (all), male only, yes, and Enter at the
// closing pause.
const EditCase editCases[] = {
    {"AccessFlags", false, UsersBbsAccessFlagsOffset + 1, "M\r", {"BJ", "0"},
     [] {
         EditMenu menu(Edits[EditAccessFlags]);
         if (menu.prepareUpdate("Access Flags", true)) menu.update();
     }},
    {"ExpiryOn", true, UsersTxExpiryFlagsOnOffset + 3, "M\r", {"CK", "0"},
     [] {
         EditMenu menu(Edits[EditExpiryOn]);
         if (menu.prepareUpdate("Expiration Flags ON", true)) menu.update();
     }},
    {"ExpiryOff", true, UsersTxExpiryFlagsOffOffset + 3, "M\r", {"AK", "0"},
     [] {
         EditMenu menu(Edits[EditExpiryOff]);
         if (menu.prepareUpdate("Expiration Flags OFF", false)) menu.update();
     },
     "ExpiryOn"},
    // The new log level changes only the low byte of its field: no write ends
    // between two changed bytes, and expiry ON's sweep is all of its own.
    {"LogLevel", true, -1, "M4\r", {"0"},
     [] {
         EditMenu menu(Edits[EditLogLevel]);
         if (menu.prepareUpdate("Log Level")) menu.update();
     },
     "ExpiryOn"},
    {"SecurityLevel", false, UsersBbsSecurityLevelOffset + 1, "M\r", {"0", "300"},
     [] {
         EditMenu menu(Edits[EditSecurityLevel]);
         if (menu.prepareUpdate("User Level")) menu.update();
     },
     "AccessFlags"},
};

void PrintTo(const EditCase& edit, std::ostream* out) { *out << edit.name; }

class FaultSweep : public EditFixture, public ::testing::WithParamInterface<EditCase> {
protected:
    // One run of the edit on a fresh copy of the base; gives the screen.
    std::string runOnce(const EditCase& edit) {
        // The other file is checked after every run and never needs writing
        // again.
        if (!baseWritten) {
            EXPECT_TRUE(sample::writeFile(usersBbsPath(), bbsImage) && sample::writeFile(usersTxPath(), txImage));
            baseWritten = true;
        } else {
            EXPECT_TRUE(sample::writeFile(edit.usersTx ? usersTxPath() : usersBbsPath(), edit.usersTx ? txImage : bbsImage));
        }
        // One journal for all runs, opened afresh for each as a new run
        // would; what a run journals is what its passes hold.
        journal->reopen(dir.file("journal"), dir.path());
        before = journal->newestId();
        host.output.clear();
        script(edit.keys, edit.lines, {true});
        try {
            edit.run();
        } catch (const RunEnd& end) {
            return std::string("<the run ended: ") + (end.reason ? end.reason : "") + ">";
        }
        return host.output;
    }

    // The records the journal names.
    std::vector<bool> journalled() { return journal->named(Users, before); }

    std::string bbsImage;
    std::string txImage;
    bool baseWritten = false;
    std::unique_ptr<TestJournal> journal;
    uint32_t before = 0;  // the newest pass before the run
};

// The count the screen gives of records not written: 0 after a pass that
// ended on 100%, every selected one when nothing could be selected or the
// file not opened, -1 when the screen tells neither.
long notWrittenOnScreen(const std::string& screen, long selected) {
    // A long alert is broken between its words.
    static const std::regex count(R"(Selected\s+records\s+not\s+written:\s+([0-9]+))");
    std::smatch m;
    if (std::regex_search(screen, m, count)) return std::stol(m[1]);
    if (screen.find("could not be read") != std::string::npos) return selected;
    if (screen.find("100%") != std::string::npos && screen.find(CC1) == std::string::npos) return 0;
    return -1;
}

TEST_P(FaultSweep, EveryRecordEndsOldOrNewAndTheCountIsExact) {
    const EditCase& edit = GetParam();
    const std::vector<FixtureUser> users = sweepUsers();
    bbsImage = sample::usersBbsImage(users, 1);
    txImage = sample::usersTxImage(users, 1);
    host.setUserCount(Users);
    journal = std::make_unique<TestJournal>(host.data(), dir.file("journal"), dir.path());
    // Waits on a lock end: every read of the clock is a tick later.
    host.onTickRead = [](ScriptedHost& h) { ++h.ticks; };

    // A run without faults: the calls it makes.
    auto cleanRun = [&](const EditCase& run, std::vector<DosCall>& calls) {
        resetDosHooks();
        dosHooks().onCall = [&](DosCall call) { calls.push_back(call); };
        const std::string screen = runOnce(run);
        dosHooks().onCall = nullptr;
        return screen;
    };
    const EditCase* twin = nullptr;
    std::vector<DosCall> twinCalls;
    if (edit.sameCallsAs != nullptr) {
        for (const EditCase& other : editCases) {
            if (std::string(other.name) == edit.sameCallsAs) twin = &other;
        }
        ASSERT_NE(twin, nullptr) << edit.sameCallsAs;
        ASSERT_EQ(twin->usersTx, edit.usersTx);
        const std::string twinScreen = cleanRun(*twin, twinCalls);
        ASSERT_EQ(notWrittenOnScreen(twinScreen, 0), 0) << twinScreen;
    }
    // The run without faults: the calls it makes and the records it writes.
    std::vector<DosCall> calls;
    const std::string clean = cleanRun(edit, calls);
    ASSERT_EQ(notWrittenOnScreen(clean, 0), 0) << clean;
    if (twin != nullptr) {
        // Were they to part, this edit would need a whole sweep of its own.
        ASSERT_EQ(calls, twinCalls) << edit.name << " no longer makes the calls of " << twin->name;
    }
    const std::string edited = sample::readFile(edit.usersTx ? usersTxPath() : usersBbsPath());
    const std::string& original = edit.usersTx ? txImage : bbsImage;
    const std::string& untouched = edit.usersTx ? bbsImage : txImage;
    const size_t recordSize = edit.usersTx ? UsersTxRecordSize : UsersBbsRecordSize;
    long selected = 0;
    for (int r = 0; r < Users; ++r) {
        if (original.compare(r * recordSize, recordSize, edited, r * recordSize, recordSize) != 0) ++selected;
    }
    ASSERT_EQ(selected, Users - (Users + 6) / 7);

    struct Mode {
        const char* name;
        int count;
        int error;
        int32_t limit;
        bool transfersOnly;   // reads and writes only
        bool locksOnly;
        bool thenFail = false;  // cut short once, then the next call fails
    };
    const Mode modes[] = {
        {"fails once", 1, EIO, -1, false, false},
        {"fails from then on", -1, EIO, -1, false, false},
        {"moves 100 bytes once", 1, EIO, 100, true, false},
        {"moves nothing from then on", -1, EIO, 0, true, false},
        {"held by another from then on", -1, EAGAIN, -1, false, true},
        // A write cut short inside the field and the one for the rest
        // failing leave a record cut in two, which the pass puts back.
        {"is cut inside the field, then fails once", 2, EIO, CutInField, true, false, true},
    };
    int kindSeen[DosCallKinds] = {};
    int runs = 0;
    for (size_t k = 0; k < calls.size(); ++k) {
        const DosCall call = calls[k];
        const int skip = kindSeen[static_cast<int>(call)]++;
        const bool transfer = call == DosCall::Read || call == DosCall::Write;
        for (const Mode& mode : modes) {
            if ((mode.transfersOnly && !transfer) || (mode.locksOnly && call != DosCall::Lock)) continue;
            if (mode.limit == CutInField && edit.cut < 0) continue;
            // A twin's own calls: a write cut inside its field. A read cut
            // short anywhere before a record's end leaves the same records
            // unread whichever the field, as its twin's sweep shows.
            if (twin != nullptr && !(mode.limit == CutInField && call == DosCall::Write)) continue;
            resetDosHooks();
            const int32_t limit = mode.limit == CutInField ? edit.cut : mode.limit;
            dosHooks().fault(call) = {skip, mode.count, mode.error, limit, mode.thenFail};
            const std::string screen = runOnce(edit);
            resetDosHooks();
            ++runs;
            const std::string where = "call " + std::to_string(k) + " (kind " + std::to_string(static_cast<int>(call)) +
                                      ", its " + std::to_string(skip + 1) + "th) " + mode.name;

            const std::string after = sample::readFile(edit.usersTx ? usersTxPath() : usersBbsPath());
            const std::string other = sample::readFile(edit.usersTx ? usersBbsPath() : usersTxPath());
            ASSERT_EQ(after.size(), original.size()) << where;
            ASSERT_TRUE(sameBytes(other, untouched)) << where;
            long leftOld = 0;
            const std::vector<bool> named = journalled();
            for (int r = 0; r < Users; ++r) {
                const size_t at = r * recordSize;
                const bool isOld = after.compare(at, recordSize, original, at, recordSize) == 0;
                const bool isNew = after.compare(at, recordSize, edited, at, recordSize) == 0;
                ASSERT_TRUE(isOld || isNew) << where << ": record " << r << " is neither";
                if (isOld && !isNew) ++leftOld;
                // A record the pass changed is in the journal, so it can be undone.
                ASSERT_TRUE(isOld || named[static_cast<size_t>(r)]) << where << ": record " << r << " is not journalled";
            }
            const long shown = notWrittenOnScreen(screen, selected);
            ASSERT_EQ(shown, leftOld) << where << "\n" << screen.substr(screen.size() > 300 ? screen.size() - 300 : 0);
            if (leftOld > 0) {
                ASSERT_EQ(screen.find("100%"), std::string::npos) << where;
            }
        }
    }
    RecordProperty("runs", runs);
    std::printf("[ %s ] %zu calls, %d runs with a fault\n", edit.name, calls.size(), runs);
}

INSTANTIATE_TEST_SUITE_P(Edits, FaultSweep, ::testing::ValuesIn(editCases),
                         [](const ::testing::TestParamInfo<EditCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace rosterix::testing
