// Where the fields of Users.Bbs and UsersTx.Bbs records sit on disk, and that
// rewriting one field leaves every other byte of the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "support/FlagSet.h"
#include "tests/scripted/ScriptedHost.h"
#include "tools/SampleBase.h"
#include "userfiles/BinFile.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {
namespace {

using sample::readFile;

// The check every user-file layout passes at compile time: its multi-byte
// fields lie inside the record, and a field of one byte is no number to turn.
struct FieldPastTheEnd {
    static constexpr size_t RecordSize = 8;
    // The first field fits; the second covers bytes 6 to 9 of an 8-byte record, so it alone must
    // make the check fail.
    static constexpr MultiByteField MultiByteFields[] = {{0, 2}, {6, 4}};
};
struct OneByteField {
    static constexpr size_t RecordSize = 8;
    // Byte 3 lies well inside the record, so only the size of 1 can be the reason for refusal.
    static constexpr MultiByteField MultiByteFields[] = {{3, 1}};
};
// The two real layouts must pass; the two refusals below show that the check can fail at all.
static_assert(multiByteFieldsInside<UsersBbsLayout>() && multiByteFieldsInside<UsersTxLayout>());
static_assert(!multiByteFieldsInside<FieldPastTheEnd>());
static_assert(!multiByteFieldsInside<OneByteField>());

// Gives each test its own directory with a freshly written base, so a test may overwrite records
// without affecting the next one. A fatal failure in SetUp keeps the test body from running on a
// missing base.
class UserRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sample::writeSampleBase(dir.path(), Users, 7)); }

    std::string usersBbsPath() const { return dir.file(UsersBbsFileName); }
    std::string usersTxPath() const { return dir.file(UsersTxFileName); }

    // n bytes of a file image from offset on.
    static std::string bytesAt(const std::string& image, size_t offset, size_t n = 4) {
        return image.substr(offset, n);
    }

    // The record numbers written below, up to 7, must stay under this count.
    // FieldsAreReadFromTheirOffsets rebuilds the expected users from this count and seed 7, so it
    // has to change along with SetUp.
    static constexpr int Users = 12;
    ScriptedHost host;
    sample::TempDir dir;
};

// In Users.Bbs A is bit 0, Z bit 25, 1 bit 26 and 6 bit 31 of a little-endian number, and
// UsersTx.Bbs counts from the other end. So AZ16 has a last byte of 0x02 + 0x04 + 0x80 = 0x86 in
// the first, and a first byte of 0x40 + 0x20 + 0x01 = 0x61 in the second.
struct FlagBytesCase {
    const char* flags;
    const char* usersBbs;   // the 4 bytes at 0x1B4
    const char* usersTx;    // the 4 bytes at 0xA4 (and 0xA8)
};

// The two files keep their flag fields in opposite bit orders.
constexpr FlagBytesCase FlagBytes[] = {
    {"A", "\x01\x00\x00\x00", "\x00\x00\x00\x80"},
    {"H", "\x80\x00\x00\x00", "\x00\x00\x00\x01"},
    {"I", "\x00\x01\x00\x00", "\x00\x00\x80\x00"},
    {"Y", "\x00\x00\x00\x01", "\x80\x00\x00\x00"},
    {"6", "\x00\x00\x00\x80", "\x01\x00\x00\x00"},
    {"AZ16", "\x01\x00\x00\x86", "\x61\x00\x00\x80"},
};

TEST_F(UserRecordsTest, FlagFieldsSitAtTheirOffsetsInTheirOwnBitOrder) {
    for (const FlagBytesCase& c : FlagBytes) {
        SCOPED_TRACE(c.flags);
        // The length is given because the bytes contain zeros: the UsersTx bytes for A begin with
        // one and would otherwise make an empty string.
        const std::string bbs(c.usersBbs, 4);
        const std::string tx(c.usersTx, 4);
        {
            UsersBbsFile users(dir.path().c_str(), UsersBbsFileName);
            ASSERT_TRUE(users.open(ModeReadWrite, RecordBufferSize));
            ASSERT_TRUE(users.read(3));
            users.setAccessFlagSet(FlagSet(c.flags));
            ASSERT_TRUE(users.write(3));
            // A written record can wait in the buffer until the close, so the file image is read
            // only after it.
            users.close();
            EXPECT_EQ(bytesAt(readFile(usersBbsPath()), 3 * UsersBbsRecordSize + 0x1B4), bbs);

            // Reads the record back from disk through a new open, which checks the decoding
            // direction as well as the stored bytes.
            ASSERT_TRUE(users.open(ModeReadOnly, RecordBufferSize));
            ASSERT_TRUE(users.read(3));
            EXPECT_TRUE(users.accessFlagSet() == FlagSet(c.flags));
        }
        {
            UsersTxFile usersTx(dir.path().c_str(), UsersTxFileName);
            ASSERT_TRUE(usersTx.open(ModeReadWrite, RecordBufferSize));
            ASSERT_TRUE(usersTx.read(4));
            // Both fields get the same flags, so a single expected value serves for 0xA4 and for
            // 0xA8.
            usersTx.expiryFlagsOn = FlagSet(c.flags);
            usersTx.expiryFlagsOff = FlagSet(c.flags);
            ASSERT_TRUE(usersTx.write(4));
            usersTx.close();
            const std::string image = readFile(usersTxPath());
            EXPECT_EQ(bytesAt(image, 4 * UsersTxRecordSize + 0xA4), tx);
            EXPECT_EQ(bytesAt(image, 4 * UsersTxRecordSize + 0xA8), tx);
        }
    }
}

TEST_F(UserRecordsTest, RewritingOneFieldChangesOnlyItsBytes) {
    // These images become the expected result: the one changed field is patched into them in
    // memory, and then the whole file is compared, so a stray change in any record fails the test.
    std::string bbs = readFile(usersBbsPath());
    std::string tx = readFile(usersTxPath());
    {
        UsersBbsFile users(dir.path().c_str(), UsersBbsFileName);
        ASSERT_TRUE(users.open(ModeReadWrite, RecordBufferSize));
        ASSERT_TRUE(users.read(5));
        // The two bytes differ, so a wrong byte order shows: the file must hold 34 12.
        users.securityLevel = 0x1234;
        ASSERT_TRUE(users.write(5));
        users.close();
    }
    sample::putLe16(bbs, 5 * UsersBbsRecordSize + 0x1C2, 0x1234);
    EXPECT_EQ(readFile(usersBbsPath()), bbs);
    // Looks at the patched image, not the file, to confirm that putLe16 itself stores the low byte
    // first. Without this, a mistake shared by helper and file code would go unnoticed.
    EXPECT_EQ(bytesAt(bbs, 5 * UsersBbsRecordSize + 0x1C2, 2), "\x34\x12");

    {
        UsersTxFile usersTx(dir.path().c_str(), UsersTxFileName);
        ASSERT_TRUE(usersTx.open(ModeReadWrite, RecordBufferSize));
        ASSERT_TRUE(usersTx.read(7));
        usersTx.logLevel = LogSuspicious;
        ASSERT_TRUE(usersTx.write(7));
        usersTx.close();
    }
    sample::putLe16(tx, 7 * UsersTxRecordSize + 0x87, LogSuspicious);
    EXPECT_EQ(readFile(usersTxPath()), tx);
    // The second byte is zero, so the expected string needs its length spelled out, unlike the one
    // for 0x1234 above.
    EXPECT_EQ(bytesAt(tx, 7 * UsersTxRecordSize + 0x87, 2), std::string("\x02\x00", 2));
}

TEST_F(UserRecordsTest, ReadingAndRewritingEveryRecordKeepsBothFilesByteForByte) {
    const std::string bbs = readFile(usersBbsPath());
    const std::string tx = readFile(usersTxPath());
    UsersBbsFile users(dir.path().c_str(), UsersBbsFileName);
    UsersTxFile usersTx(dir.path().c_str(), UsersTxFileName);
    ASSERT_TRUE(users.open(ModeReadWrite, RecordBufferSize));
    ASSERT_TRUE(usersTx.open(ModeReadWrite, RecordBufferSize));
    // Each record is written back untouched, so bytes that no field covers must survive the trip
    // through the object too.
    for (int16_t r = 0; r < Users; ++r) {
        ASSERT_TRUE(users.read(r));
        ASSERT_TRUE(users.write(r));
        ASSERT_TRUE(usersTx.read(r));
        ASSERT_TRUE(usersTx.write(r));
    }
    // Writing out what is still buffered can fail, so the result of the close is checked before
    // the files are compared.
    EXPECT_TRUE(users.close());
    EXPECT_TRUE(usersTx.close());
    EXPECT_EQ(readFile(usersBbsPath()), bbs);
    EXPECT_EQ(readFile(usersTxPath()), tx);
}

TEST_F(UserRecordsTest, FieldsAreReadFromTheirOffsets) {
    // Must use the same count and seed as SetUp, since the expected users are generated again and
    // not read from the files.
    const auto expected = sample::sampleUsers(Users, 7);
    UsersBbsFile users(dir.path().c_str(), UsersBbsFileName);
    UsersTxFile usersTx(dir.path().c_str(), UsersTxFileName);
    ASSERT_TRUE(users.open(ModeReadOnly, RecordBufferSize));
    ASSERT_TRUE(usersTx.open(ModeReadOnly, RecordBufferSize));
    for (int16_t r = 0; r < Users; ++r) {
        SCOPED_TRACE(r);
        const sample::FixtureUser& user = expected[static_cast<size_t>(r)];
        ASSERT_TRUE(users.read(r));
        // The Users.Bbs name has its length in the first byte and its text from the second on. The
        // cast keeps a length above 127 from turning negative where char is signed.
        const auto length = static_cast<uint8_t>(users.name[0]);
        EXPECT_EQ(std::string(users.name + 1, length), user.name);
        EXPECT_EQ(users.securityLevel, user.securityLevel);
        EXPECT_EQ(users.sex, user.sex);
        EXPECT_TRUE(users.accessFlagSet() == FlagSet(user.accessFlags.c_str()));

        ASSERT_TRUE(usersTx.read(r));
        // Here the name is a zero-terminated string, without a length byte.
        EXPECT_EQ(std::string(usersTx.name), user.name);
        EXPECT_EQ(uint16_t{usersTx.logLevel}, user.logLevel);   // by value: it sits at an odd offset
        EXPECT_TRUE(FlagSet(usersTx.expiryFlagsOn) == FlagSet(user.expiryFlagsOn.c_str()));
        EXPECT_TRUE(FlagSet(usersTx.expiryFlagsOff) == FlagSet(user.expiryFlagsOff.c_str()));
    }
}

// What a big-endian host does to the bytes of a record on their way from and
// to the file: exactly the multi-byte numbers are reversed.
TEST(UserFileByteOrderTest, TheSwapTurnsTheMultiByteFieldsAndNothingElse) {
    const auto check = [](size_t recordSize, void (*swap)(uint8_t*),
                          std::initializer_list<std::pair<size_t, size_t>> fields) {
        std::string bytes(recordSize, '\0');
        // Neighbouring bytes always differ, so a reversed field cannot look unchanged. The field
        // at 0x1C2 (450) holds 199 and 200, and must come out as 200 and 199.
        for (size_t i = 0; i < recordSize; ++i) bytes[i] = static_cast<char>(i % 251);
        std::string expected = bytes;
        for (auto [offset, size] : fields) std::reverse(expected.begin() + offset, expected.begin() + offset + size);
        std::string swapped = bytes;
        swap(reinterpret_cast<uint8_t*>(swapped.data()));
        EXPECT_EQ(swapped, expected);
        swap(reinterpret_cast<uint8_t*>(swapped.data()));
        EXPECT_EQ(swapped, bytes) << "its own inverse";
    };
    // The offsets are written out instead of being taken from the layouts' own tables, so a wrong
    // or forgotten table entry fails here.
    check(UsersBbsRecordSize, UsersBbsFile::swapMultiByteFields, {{0x1B4, 4}, {0x1C2, 2}});
    check(UsersTxRecordSize, UsersTxFile::swapMultiByteFields, {{0x87, 2}, {0xA4, 4}, {0xA8, 4}});
}

TEST_F(UserRecordsTest, NewObjectsStartWithEmptyFlagsZeroDatesAndEveryItem) {
    UsersBbsFile users(dir.path().c_str(), UsersBbsFileName);
    // No file is opened in this test: the values must come from construction alone.
    EXPECT_TRUE(users.accessFlags == FlagSet());

    UsersTxFile usersTx(dir.path().c_str(), UsersTxFileName);
    // The inner cast picks out the record part of the object, so that the offsets below count from
    // the start of the record and not from the start of the whole file object.
    const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<UsersTxRecord*>(&usersTx));
    for (size_t offset : UsersTxDateOffsets)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + offset), 3), std::string(3, '\0'));
    EXPECT_TRUE(usersTx.expiryFlagsOn == FlagSet());
    EXPECT_TRUE(usersTx.expiryFlagsOff == FlagSet());
    // 125 bytes of 0xFF are 1000 bits, all of them set.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + UsersTxBitSet1000Offset), 125),
              std::string(125, '\xFF'));
}

}  // namespace
}  // namespace rosterix
