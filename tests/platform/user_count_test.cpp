// The host's count of user records in Users.Bbs.
#include "platform/terminal/UserCount.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace rosterix {
namespace {

// Gives each test an empty directory of its own, so the files one test makes are never counted by
// another.
class UserCountTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the name it chose in place of the six X
        // characters.
        char pattern[] = "/tmp/rosterix-count-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A file of that size; sparse, so a large one costs nothing.
    void makeFile(const std::string& name, off_t size) {
        int fd = ::open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // The file starts empty, and ftruncate extends it to the wanted size without writing any
        // data.
        ASSERT_EQ(ftruncate(fd, size), 0);
        ::close(fd);
    }

    std::string dir;
};

using Status = UserRecordCount::Status;

TEST_F(UserCountTest, CountsWholeRecords) {
    // 3548 bytes: three records of 1016 take 3048, and the 500 left over do not make a fourth.
    makeFile("Users.Bbs", 3 * 1016 + 500);   // a partial last record is not one
    UserRecordCount count = countUserRecords(dir);
    EXPECT_EQ(count.status, Status::Counted);
    EXPECT_EQ(count.records, 3u);
}

TEST_F(UserCountTest, FindsTheFileWhateverItsLetterCase) {
    makeFile("USERS.BBS", 2 * 1016);
    EXPECT_EQ(countUserRecords(dir).records, 2u);
    EXPECT_EQ(countUserRecords(dir + "/").records, 2u) << "a trailing separator";
}

TEST_F(UserCountTest, MissingFileIsZeroAndMissingDirectoryIsSaidSo) {
    UserRecordCount none = countUserRecords(dir);
    EXPECT_EQ(none.status, Status::FileMissing);
    EXPECT_EQ(none.records, 0u);
    EXPECT_EQ(countUserRecords(dir + "/nowhere").status, Status::DirectoryMissing);
    // This path exists, unlike the one before, yet gives the same status because it is a regular
    // file.
    makeFile("plain", 10);
    EXPECT_EQ(countUserRecords(dir + "/plain").status, Status::DirectoryMissing) << "a file is no directory";
}

TEST_F(UserCountTest, CountsPastTheLimitSoTheHostCanRefuse) {
    // The braces widen the count to off_t before the multiplication, so the size is not computed
    // in the narrower type of the constant.
    makeFile("Users.Bbs", off_t{MaxUserRecords + 1} * 1016);
    EXPECT_EQ(countUserRecords(dir).records, MaxUserRecords + 1);
}

}  // namespace
}  // namespace rosterix
