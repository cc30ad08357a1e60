// The access flags edit: its update pass changes exactly the 4 flag bytes of
// the selected "Users.Bbs" records that really change, in the file's own bit
// order (its listing, in letter order, is in edit_menus_test.cpp).
#include <string>
#include <vector>

#include "core/menu/EditMenu.h"
#include "tests/core/EditFixture.h"
#include "tests/core/EditUsers.h"
#include "userfiles/UsersBbs.h"

namespace rosterix::testing {
namespace {

const char* const Title = "Access Flags";

const std::vector<FixtureUser>& Users = AccessUsers;

// The stored access flags of one record replaced in a Users.Bbs image.
void setAccessFlags(std::string& image, size_t record, const char* letters) {
    sample::putLe32(image, record * UsersBbsRecordSize + UsersBbsAccessFlagsOffset, sample::accessFlagBits(letters));
}

class AccessFlagsEditTest : public EditFixture {
protected:
    // Types one whole Enable or Disable request that is confirmed, and the
    // keys that close its pause and leave the sub-menu.
    void request(bool enable, const char* flags, const char* level, char sex) {
        host.typeAtPrompts(std::string(enable ? "E" : "D") + sex + "\r\r");
        host.line(flags);
        host.line(level);
        host.answer(true);
    }
    // The dialogue of such a request up to the update pass.
    std::string dialogue(bool enable, const std::string& flags, const std::string& level, char sex,
                         const std::string& sexText) {
        const std::string verb = enable ? "Enable" : "Disable";
        return flagsMenu(Title) + chosen(enable ? 'E' : 'D') + header(Title, verb) + flagsPrompt(verb) + "\n" +
               levelPrompt + "\n" + sexPrompt + CC2 + sex + "\n" +
               flagsSummary(verb, flagText(flags), level, sexText) + confirmPrompt + "\n";
    }
};

TEST_F(AccessFlagsEditTest, EnablingBAndDForMaleUsersOfLevel10ChangesOnlyTheirFlagBytes) {
    base(Users);
    request(true, "BD", "10", 'M');
    run([&] { runEditMenu(Edits[EditAccessFlags], Title); });

    EXPECT_EQ(host.takeOutput(), dialogue(true, "BD", "10", 'M', "Male only") + scanning +
                                     updatePass(3, {0, 33, 66, 100}) + flagsMenu(Title));
    std::string expected = bbsBefore;
    setAccessFlags(expected, 1, "ABD");
    setAccessFlags(expected, 5, "BDZ6");   // record 3 has B and D already
    EXPECT_EQ(usersBbs(), expected);
    EXPECT_EQ(usersTx(), txBefore);
    EXPECT_EQ(dosHooks().writes, 2);
}

TEST_F(AccessFlagsEditTest, UpdatePassWritesOnlyTheRecordsThatChange) {
    struct Case {
        bool enable;
        const char* flags;
        const char* level;
        char sex;
        std::vector<std::pair<size_t, const char*>> changed;   // record, its flags after the pass
        const char* reason;
    } cases[] = {
        {false, "a", "10", 'M', {{1, ""}}, "disabling removes the flag where it is set"},
        {true, "A", "20", 'U', {{4, "A"}}, "flag A on an empty field is stored as the value 1"},
        {true, "bd", "10", 'M', {{1, "ABD"}, {5, "BDZ6"}}, "records that have the flags are not written"},
        {true, "6", "0", 'F', {{2, "6"}}, "flag 6 is the top bit of the stored value"},
        {false, "Q", "10", 'A', {}, "disabling a flag that nobody selected has writes nothing"},
        {true, "A6", "255", 'M', {}, "enabling flags that every selected user has writes nothing"},
        {true, "BD", "10", 'A', {{1, "ABD"}, {2, "BD"}, {5, "BDZ6"}}, "sex A ignores the sex byte"},
    };
    for (const Case& c : cases) {
        base(Users);
        resetDosHooks();
        stopRun();   // each case a run of its own
        startRun();
        request(c.enable, c.flags, c.level, c.sex);
        run([&] { runEditMenu(Edits[EditAccessFlags], Title); });
        std::string expected = bbsBefore;
        for (const auto& [record, letters] : c.changed) setAccessFlags(expected, record, letters);
        EXPECT_EQ(usersBbs(), expected) << c.reason;
        // One write for each run of neighbouring records that change.
        int runs = 0;
        for (size_t i = 0; i < c.changed.size(); ++i) {
            if (i == 0 || c.changed[i].first != c.changed[i - 1].first + 1) ++runs;
        }
        EXPECT_EQ(dosHooks().writes, runs) << c.reason;
        // Also a pass that writes nothing runs up to 100%.
        EXPECT_NE(host.takeOutput().find(CC7 "\b\b\b\b100%\n\n" + pause), std::string::npos) << c.reason;
    }
}

TEST_F(AccessFlagsEditTest, StoredFlagAIsBitZeroOfTheFirstByte) {
    base({{"Zoe", 10, 1, "", 1, "", ""}});
    request(true, "A", "10", 'M');
    run([&] { runEditMenu(Edits[EditAccessFlags], Title); });
    std::string expected = bbsBefore;
    expected.replace(UsersBbsAccessFlagsOffset, 4, std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(usersBbs(), expected);
}

TEST_F(AccessFlagsEditTest, UnfilteredSelectionGoesThroughEveryNumberAddsNoRecordAndSaysSo) {
    base(Users);
    host.setUserCount(8);   // two more than the file holds
    request(true, "C", "0", 'A');
    run([&] { runEditMenu(Edits[EditAccessFlags], Title); });
    EXPECT_EQ(host.takeOutput(), dialogue(true, "C", "ALL", 'A', "ALL") +
                                     updatePassMissing("Users.Bbs", 8, {0, 12, 25, 37, 50, 62, 75, 87}, 2) +
                                     flagsMenu(Title));
    std::string expected = bbsBefore;
    setAccessFlags(expected, 1, "AC");
    setAccessFlags(expected, 2, "C");
    setAccessFlags(expected, 3, "BCD");
    setAccessFlags(expected, 4, "C");
    setAccessFlags(expected, 5, "CZ6");
    EXPECT_EQ(usersBbs(), expected);
}

TEST_F(AccessFlagsEditTest, UserFileThatCannotBeOpenedForWritingIsReported) {
    host.setUserCount(3);   // no filter, so only the update pass opens the file
    request(true, "B", "0", 'A');
    run([&] { runEditMenu(Edits[EditAccessFlags], Title); });
    EXPECT_EQ(host.takeOutput(), dialogue(true, "B", "ALL", 'A', "ALL") +
                                     openFailed(NoUsersBbs) + pause + flagsMenu(Title));
}

TEST_F(AccessFlagsEditTest, FailedRecordWriteIsReportedAndTheOtherRecordsAreWritten) {
    base(Users);
    request(true, "BD", "10", 'M');
    failNextWrite(ENOSPC);
    run([&] { runEditMenu(Edits[EditAccessFlags], Title); });
    EXPECT_EQ(host.takeOutput(), dialogue(true, "BD", "10", 'M', "Male only") + scanning +
                                     progress(3, {0, 33, 66}) + "\n\n" + writeFailed("Users.Bbs", 1, 3) +
                                     CC1 "Record 2 (Ann Baker) could not be written!\n" + "\n" + pause +
                                     flagsMenu(Title));
    std::string expected = bbsBefore;
    setAccessFlags(expected, 5, "BDZ6");   // record 1 was struck
    EXPECT_EQ(usersBbs(), expected);
}

}  // namespace
}  // namespace rosterix::testing
