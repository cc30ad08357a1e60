// The update pass's hook before each write, and the pass with writing off.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/menu/BatchEdit.h"
#include "core/engine/UpdatePass.h"
#include "tests/core/EditFixture.h"
#include "userfiles/UsersBbs.h"

namespace rosterix::testing {
namespace {

// One call of the hook: the record number and the whole record, as it was read and as it is to be
// written.
struct Seen {
    int16_t record;
    std::string before;
    std::string after;
};

class UpdateHookTest : public EditFixture, public UpdateObserver {
protected:
    UpdateHookTest() {
        // Level 10 is at records 0, 2 and 4, so the filter below selects three; Dee's different
        // last value does not matter to it.
        base({user("Sam", 10, 1), user("Ann", 20, 2), user("Bob", 10, 1), user("Cid", 30, 0), user("Dee", 10, 2)});
        batch.setLevelFilter(10);
        EXPECT_EQ(batch.scan().value(), 3);
        // Taken before any pass runs, since each expected image is built from it.
        original = usersBbs();
    }

    // Gives every selected record level 99, with the hook seeing each write;
    // the hook answers from `answers` (true when they run out).
    UpdatePass& pass(bool writing) {
        // ADD_FAILURE and not ASSERT_TRUE, which returns without a value and so cannot be used in
        // a function that returns a reference.
        if (!users.open(writing ? ModeReadWrite : ModeReadOnly, 0)) ADD_FAILURE() << "open";
        updatePass = std::make_unique<UpdatePass>(batch, users, levelTo99, UsersBbsSecurityLevelOffset, 2);
        updatePass->setWriting(writing);
        updatePass->setObserver(this);
        while (!updatePass->done()) updatePass->step();
        users.close();
        // The fixture keeps the pass, so its counts can be read after the file is closed, until
        // the next call replaces it.
        return *updatePass;
    }

    bool changed(int16_t record, const uint8_t* after, const uint8_t* oldField) override {
        // The record as read is the new one with the old field.
        std::string written(reinterpret_cast<const char*>(after), UsersBbsRecordSize);
        std::string read = written;
        read.replace(UsersBbsSecurityLevelOffset, 2, reinterpret_cast<const char*>(oldField), 2);
        // Noted before the answer is chosen, so a refused record is in `seen` too.
        seen.push_back({record, read, written});
        if (answers.empty()) return true;
        bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    // Cuts record `r`, counted from 0, out of a whole file image: record 2 starts at twice the
    // record size.
    std::string record(const std::string& image, int r) const {
        return image.substr(static_cast<size_t>(r) * UsersBbsRecordSize, UsersBbsRecordSize);
    }
    std::string withLevel99(const std::vector<int>& records) const { return withSecurityLevel(original, records, 99); }

    BatchEdit batch;
    UsersBbsFile users{host.data().userDirectory, UsersBbsFileName};
    // The change outlives the pass, which holds a reference to it.
    std::function<bool()> levelTo99 = [this] {
        // Compared before the assignment, which would otherwise make the answer false every time.
        bool changed = users.securityLevel != 99;
        users.securityLevel = 99;
        return changed;
    };
    // Declared after the batch, the file and the change it was built with, so it is destroyed
    // before them.
    std::unique_ptr<UpdatePass> updatePass;
    std::vector<Seen> seen;
    std::vector<bool> answers;
    std::string original;
};

TEST_F(UpdateHookTest, SeesEachChangedRecordWithItsOldAndNewBytesBeforeTheWrite) {
    UpdatePass& done = pass(true);
    const std::string expected = withLevel99({0, 2, 4});
    EXPECT_TRUE(sameBytes(usersBbs(), expected));
    // ASSERT, because the loop indexes `records` by the size of `seen`.
    ASSERT_EQ(seen.size(), 3u);
    const int16_t records[] = {0, 2, 4};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].record, records[i]);
        EXPECT_TRUE(sameBytes(seen[i].before, record(original, records[i])));
        EXPECT_TRUE(sameBytes(seen[i].after, record(expected, records[i])));
    }
    EXPECT_EQ(done.changed(), 3u);
    EXPECT_EQ(done.notWritten(), 0u);
    EXPECT_FALSE(done.refused());
}

TEST_F(UpdateHookTest, ARefusedRecordStopsThePassAndKeepsWhatWasWrittenBefore) {
    // Record 0 is allowed and record 2 refused; record 4 is never asked about.
    answers = {true, false};
    UpdatePass& done = pass(true);
    EXPECT_TRUE(sameBytes(usersBbs(), withLevel99({0})));
    EXPECT_EQ(seen.size(), 2u) << "no record after the refused one is read";
    EXPECT_TRUE(done.refused());
    EXPECT_TRUE(done.done());
    // The refused record counts as changed and as not written, so the two counts overlap: 2 and 2
    // for three selected records.
    EXPECT_EQ(done.changed(), 2u);
    EXPECT_EQ(done.notWritten(), 2u) << "the refused record and the one never reached";
}

TEST_F(UpdateHookTest, WithWritingOffCountsAndShowsTheChangesOnAReadOnlyFile) {
    UpdatePass& done = pass(false);
    EXPECT_TRUE(sameBytes(usersBbs(), original));
    EXPECT_EQ(done.changed(), 3u);
    // With writing off, the three changes do not count as not written, though the file stays as it
    // was.
    EXPECT_EQ(done.notWritten(), 0u);
    ASSERT_EQ(seen.size(), 3u);
    // The second call is for record 2, so an image with only that record changed is enough to
    // compare with.
    EXPECT_TRUE(sameBytes(seen[1].after, record(withLevel99({2}), 2)));
    EXPECT_EQ(dosHooks().locks, 0) << "nothing is locked";
}

}  // namespace
}  // namespace rosterix::testing
