// The sample user base: reproducible, two matching files, the users that
// tests lean on, and filler bytes that show whether an edit kept them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tools/SampleBase.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {
namespace {

using sample::readFile;

TEST(SampleBase, SameSeedGivesTheSameFilesAnotherSeedOthers) {
    // Directories a and b get the same 50 users and seed 3, while c differs in the seed alone, so
    // a difference in its files can come from nothing else.
    sample::TempDir a, b, c;
    ASSERT_TRUE(sample::writeSampleBase(a.path(), 50, 3));
    ASSERT_TRUE(sample::writeSampleBase(b.path(), 50, 3));
    ASSERT_TRUE(sample::writeSampleBase(c.path(), 50, 4));
    for (const char* name : {UsersBbsFileName, UsersTxFileName}) {
        SCOPED_TRACE(name);
        const std::string first = readFile(a.file(name));
        EXPECT_EQ(first, readFile(b.file(name)));
        // Checked for each file separately, so a writer that used the seed for only one of the two
        // would fail here.
        EXPECT_NE(first, readFile(c.file(name)));
    }
}

TEST(SampleBase, BothFilesHoldOneRecordPerUser) {
    for (int users : {0, 1, 5, 300}) {
        SCOPED_TRACE(users);
        sample::TempDir dir;
        ASSERT_TRUE(sample::writeSampleBase(dir.path(), users, 1));
        // The size must match exactly: 5 users mean 5 * UsersBbsRecordSize bytes with no header,
        // padding or tail, and 0 users mean 0 bytes.
        EXPECT_EQ(readFile(dir.file(UsersBbsFileName)).size(), users * UsersBbsRecordSize);
        EXPECT_EQ(readFile(dir.file(UsersTxFileName)).size(), users * UsersTxRecordSize);
    }
}

TEST(SampleBase, ReplacesFilesStoredInAnotherCase) {
    sample::TempDir dir;
    ASSERT_TRUE(sample::writeFile(dir.file("USERS.BBS"), "old"));
    ASSERT_TRUE(sample::writeFile(dir.file("userstx.bbs"), "old"));
    ASSERT_TRUE(sample::writeFile(dir.file("Other.Bbs"), "kept"));
    ASSERT_TRUE(sample::writeSampleBase(dir.path(), 2, 1));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
    // The whole listing is compared: an old spelling left beside the new file would be a fourth or
    // fifth name, and Other.Bbs shows that the cleanup takes only the two user files.
    EXPECT_EQ(names, (std::set<std::string>{UsersBbsFileName, UsersTxFileName, "Other.Bbs"}));
}

TEST(SampleBase, HasTheEdgeUsersAndASpreadOfEveryField) {
    const auto users = sample::sampleUsers(100, 1);
    EXPECT_EQ(users[1].name.size(), 40u);
    EXPECT_NE(users[2].name.find('%'), std::string::npos);
    EXPECT_EQ(users[3].sex, 3);

    std::map<uint16_t, int> levels;
    std::set<int> sexes, logLevels;
    int withExpiry = 0;
    for (const auto& user : users) {
        ++levels[user.securityLevel];
        sexes.insert(user.sex);
        logLevels.insert(user.logLevel);
        // Adds 0 or 1 per user, so one with both flag sets filled still counts once.
        withExpiry += !user.expiryFlagsOn.empty() || !user.expiryFlagsOff.empty();
    }
    for (uint16_t level : {5, 10, 20, 50, 100, 255}) EXPECT_GE(levels[level], 2) << "level " << level;
    // The loop above has already added an entry for each of the six levels through operator[], so
    // a size of 6 means that no user has a level outside the list.
    EXPECT_EQ(levels.size(), 6u);
    EXPECT_EQ(sexes, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(logLevels, (std::set<int>{0, 1, 2, 3}));
    EXPECT_GT(withExpiry, 10);
}

// A stretch that no field covers, taken from two records and two seeds.
TEST(SampleBase, UninterpretedBytesCarryAVariedPattern) {
    const auto users = sample::sampleUsers(2, 1);
    // Both images come from the same users, so only the seed can make their filler differ.
    const std::string one = sample::usersBbsImage(users, 1);
    const std::string other = sample::usersBbsImage(users, 2);
    const auto stretch = [](const std::string& image, size_t record) {
        // The + 2 steps over the 16-bit security level itself.
        return image.substr(record * UsersBbsRecordSize + UsersBbsSecurityLevelOffset + 2, 509);
    };
    const std::string first = stretch(one, 0);
    // A constant fill would give 1 distinct value here, and a short repeated pattern only a few.
    EXPECT_GT(std::set<char>(first.begin(), first.end()).size(), 100u);
    EXPECT_NE(first, stretch(one, 1));
    EXPECT_NE(first, stretch(other, 0));

    const std::string tx = sample::usersTxImage(users, 1);
    // A new UsersTxFile object holds 0xFF in all 125 of these bytes. Filler that looked the same
    // could not show whether an edit kept the record or rebuilt it from defaults.
    EXPECT_NE(tx.substr(UsersTxBitSet1000Offset, 125), std::string(125, '\xFF'));
}

}  // namespace
}  // namespace rosterix
