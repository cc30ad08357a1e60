// The expiration flags edits: selected through "Users.Bbs", they change only
// their own 4 bytes of the "UsersTx.Bbs" records at the same numbers, never
// add a record (their listings are in edit_menus_test.cpp).
#include <string>
#include <vector>

#include "core/menu/EditMenu.h"
#include "tests/core/EditFixture.h"
#include "tests/core/EditUsers.h"
#include "userfiles/UsersTx.h"

namespace rosterix::testing {
namespace {

// Record numbers in the cases below index this list from 0, and the same number locates a user's
// record in both files.
const std::vector<FixtureUser>& Users = ExpiryUsers;

enum class Field { On, Off };

// Both offsets count from the start of a UsersTx record, so callers add record * UsersTxRecordSize
// to reach the field in the file.
size_t fieldOffset(Field field) {
    return field == Field::On ? UsersTxExpiryFlagsOnOffset : UsersTxExpiryFlagsOffOffset;
}

// Overwrites the whole 4-byte field, so letters must name every flag the record holds after the
// pass, not just those the request changes: enabling B and D for a user who has A takes "ABD".
void setExpiryFlags(std::string& image, Field field, size_t record, const char* letters) {
    sample::putLe32(image, record * UsersTxRecordSize + fieldOffset(field), sample::expiryFlagBits(letters));
}

class ExpiryFlagsEditTest : public EditFixture {
protected:
    // Runs one confirmed Enable or Disable request on the edit of `field`,
    // then closes its pause and leaves the sub-menu.
    void request(Field field, bool enable, const char* flags, const char* level, char sex) {
        // E or D picks the menu item, the next key answers the sex prompt, the first Enter closes
        // the pause after the pass and the second leaves the sub-menu. Flags and level are typed
        // as lines, so their place between these keys doesn't show here.
        host.typeAtPrompts(std::string(enable ? "E" : "D") + sex + "\r\r");
        host.line(flags);
        host.line(level);
        host.answer(true);
        const EditKind& edit = Edits[field == Field::On ? EditExpiryOn : EditExpiryOff];
        run([&] { runEditMenu(edit, edit.title); });
    }
};

// The changed lists name just the records whose bytes differ afterwards. The first case selects
// records 1 and 3, but 3 already has both flags, so one write is expected, not two.
TEST_F(ExpiryFlagsEditTest, EditsChangeOnlyTheirOwnFieldOfTheMatchingRecords) {
    struct Case {
        Field field;
        bool enable;
        const char* flags;
        const char* level;
        char sex;
        std::vector<std::pair<size_t, const char*>> changed;   // record, its field after the pass
        int writes;
        const char* reason;
    } cases[] = {
        {Field::On, true, "BD", "10", 'M', {{1, "ABD"}}, 1, "record 3 has B and D already and is not written"},
        {Field::Off, true, "BD", "10", 'M', {{3, "BD"}}, 1, "the OFF field of the same selection"},
        {Field::On, false, "a", "0", 'M', {{1, ""}}, 1, "disabling ON flag A"},
        {Field::Off, false, "AQ", "0", 'A', {{2, ""}, {4, ""}}, 2, "unfiltered disabling"},
        {Field::On, true, "BD", "10", 'F', {{2, "BD"}}, 1, "selected by the sex in Users.Bbs"},
        {Field::Off, false, "6", "10", 'A', {}, 0, "disabling a flag that nobody has writes nothing"},
    };
    for (const Case& c : cases) {
        // Each case gets fresh files, so flags set by one don't carry into the next. The counters
        // are reset after that, so writes covers the request alone.
        base(Users);
        resetDosHooks();
        request(c.field, c.enable, c.flags, c.level, c.sex);
        // Starting from the image before the request makes the comparison cover the other
        // expiration field, the unselected records and the file's length too.
        std::string expected = txBefore;
        for (const auto& [record, letters] : c.changed) setExpiryFlags(expected, c.field, record, letters);
        EXPECT_EQ(usersTx(), expected) << c.reason;
        EXPECT_EQ(usersBbs(), bbsBefore) << c.reason;
        // The contents can't tell a skipped record from one rewritten with the same bytes; the
        // write count can.
        EXPECT_EQ(dosHooks().writes, c.writes) << c.reason;
    }
}

// Two users match, records 1 and 3, so the progress goes from 0 through 1 * 100 / 2 = 50 to 100.
// Record 3 needs no write but still counts as a step.
TEST_F(ExpiryFlagsEditTest, UpdatePassDialogueOfTheOnEdit) {
    base(Users);
    request(Field::On, true, "BD", "10", 'M');
    const char* title = "Expiration Flags ON";
    EXPECT_EQ(host.takeOutput(), flagsMenu(title) + chosen('E') + header(title, "Enable") + flagsPrompt("Enable") +
                                     "\n" + levelPrompt + "\n" + sexPrompt + CC2 "M\n" +
                                     flagsSummary("Enable", flagText("BD"), "10", "Male only") + confirmPrompt + "\n" +
                                     scanning + updatePass(2, {0, 50, 100}) + flagsMenu(title));
}

TEST_F(ExpiryFlagsEditTest, StoredFlagAIsTheTopBitOfTheFourthByte) {
    base({{"Zoe", 10, 1, "", 1, "", ""}});
    request(Field::On, true, "A", "10", 'M');
    std::string expected = txBefore;
    // A is bit 31, and the field is stored low byte first, so 0x80 lands in the last byte. The
    // explicit length 4 is needed because the string would otherwise end at its first NUL. The
    // single user is record 0, so the field offset is also the file offset.
    expected.replace(UsersTxExpiryFlagsOnOffset, 4, std::string("\x00\x00\x00\x80", 4));
    EXPECT_EQ(usersTx(), expected);
}

TEST_F(ExpiryFlagsEditTest, SelectionBeyondTheEndOfUsersTxAddsNoRecord) {
    base(Users);
    // UsersTx.Bbs holds only the first three users; the host counts seven.
    const std::string shortTx = txBefore.substr(0, 3 * UsersTxRecordSize);
    ASSERT_TRUE(sample::writeFile(usersTxPath(), shortTx));
    // An unfiltered pass takes its range from this count and not from a file, so level 0 with sex
    // A selects records 0 to 6.
    host.setUserCount(7);
    struct Case {
        const char* level;
        std::vector<std::pair<size_t, const char*>> changed;
        const char* reason;
    } cases[] = {
        {"10", {{1, "BCD"}, {2, "AC"}}, "records 1 to 3 selected, 3 is beyond the end"},
        {"0", {{0, "CZ"}, {1, "BCD"}, {2, "AC"}}, "no filter: 0 to 6, only 0 to 2 exist"},
    };
    for (const Case& c : cases) {
        // The previous case has set C in some of these records, so the short file is put back
        // before each request.
        ASSERT_TRUE(sample::writeFile(usersTxPath(), shortTx));
        request(Field::Off, true, "C", c.level, 'A');
        // Since the image keeps its three records, a record appended for a number past the end
        // would show up as a difference in length.
        std::string expected = shortTx;
        for (const auto& [record, letters] : c.changed) setExpiryFlags(expected, Field::Off, record, letters);
        EXPECT_EQ(usersTx(), expected) << c.reason;
    }
}

TEST_F(ExpiryFlagsEditTest, UnfilteredPassCountsTheHostsRecords) {
    base(Users);
    host.setUserCount(6);
    request(Field::On, true, "6", "0", 'A');
    // The base holds five users, so the sixth record doesn't exist. The percentages are
    // whole-number quotients, up to 5 * 100 / 6 = 83; 100 is not drawn because the last selected
    // record can't be written. The final 1 is the number of users without a record.
    EXPECT_NE(host.takeOutput().find(updatePassMissing("UsersTx.Bbs", 6, {0, 16, 33, 50, 66, 83}, 1)),
              std::string::npos);
    std::string expected = txBefore;
    for (size_t r = 0; r < Users.size(); ++r) {
        setExpiryFlags(expected, Field::On, r, (Users[r].expiryFlagsOn + "6").c_str());
    }
    EXPECT_EQ(usersTx(), expected);
}

// A level or sex filter is matched against Users.Bbs, so without that file no selection can be
// made, even though UsersTx.Bbs is there.
TEST_F(ExpiryFlagsEditTest, FilteredScanWithoutUsersBbsSaysSoAndWritesNothing) {
    base(Users);
    std::remove(usersBbsPath().c_str());
    request(Field::On, true, "B", "10", 'M');
    const char* title = "Expiration Flags ON";
    // The unreadable message follows the confirmation directly, with no scanning line or
    // percentages. It ends in a pause as a finished pass does, so the keys that request() scripts
    // still fit.
    EXPECT_EQ(host.takeOutput(), flagsMenu(title) + chosen('E') + header(title, "Enable") + flagsPrompt("Enable") +
                                     "\n" + levelPrompt + "\n" + sexPrompt + CC2 "M\n" +
                                     flagsSummary("Enable", flagText("B"), "10", "Male only") + confirmPrompt + "\n" +
                                     unreadable("Users.Bbs") + pause + flagsMenu(title));
    EXPECT_EQ(usersTx(), txBefore);
}

}  // namespace
}  // namespace rosterix::testing
