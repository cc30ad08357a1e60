// Which user files a --dir leads to: the host's count of users, the listing,
// the scan and the update passes of the edits all take the directory as typed
// and look for a name in another letter case only where it does not exist.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/EditMenu.h"
#include "platform/terminal/UserCount.h"
#include "tests/core/EditFixture.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::testing {
namespace {

namespace fs = std::filesystem;
using sample::putLe16;
using sample::readFile;
using sample::writeFile;

// One pair of user files somewhere under the case's directory.
struct Base {
    std::string dir;      // relative to the case's directory
    std::string usersBbs;
    std::string usersTx;
    int users;
};

struct PathCase {
    const char* why;
    std::vector<Base> bases;
    std::string typed;    // the --dir, relative to the case's directory
    size_t used;          // the base that must be counted and edited
};

// The users of base i: all of level 10 and male, named after their base so a
// listing shows which file it read.
std::vector<FixtureUser> usersOf(size_t i, int count) {
    std::vector<FixtureUser> users;
    for (int j = 0; j < count; ++j)
        users.push_back(user("Base" + std::to_string(i) + " User" + std::to_string(j), 10, 1));
    return users;
}

std::set<std::string> everyPathUnder(const std::string& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.insert(entry.path().string());
    return paths;
}

class UserFilePathsTest : public EditFixture {};

TEST_F(UserFilePathsTest, CountListingScanAndUpdatesUseTheDirectoryAsTyped) {
    const Base plain{"bbs", UsersBbsFileName, UsersTxFileName, 2};
    const Base sibling{"Bbs", UsersBbsFileName, UsersTxFileName, 3};
    const PathCase cases[] = {
        {"the directory as typed beside a sibling in another case", {plain, sibling}, "bbs", 0},
        {"the sibling as typed", {plain, sibling}, "Bbs", 1},
        {"a trailing separator", {plain, sibling}, "bbs/", 0},
        {"a missing directory found in another case",
         {{"bbs data", UsersBbsFileName, UsersTxFileName, 2}}, "BBS DATA", 0},
        {"a missing directory above the named one found in another case",
         {{"Sub/bbs", UsersBbsFileName, UsersTxFileName, 2}, {"Sub/Bbs", UsersBbsFileName, UsersTxFileName, 3}},
         "SUB/bbs", 0},
        {"a missing directory with two candidates: the count and the edits agree", {plain, sibling}, "BBS", 1},
        {"the file names in another case", {{"bbs", "USERS.BBS", "userstx.bbs", 2}, sibling}, "bbs", 0},
        {"the file names as written beside copies in another case",
         {{"bbs", UsersBbsFileName, UsersTxFileName, 2}, {"bbs", "USERS.BBS", "USERSTX.BBS", 3}}, "bbs", 0},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.why);
        sample::TempDir root;
        std::vector<std::string> bbsImages, txImages;
        for (size_t i = 0; i < c.bases.size(); ++i) {
            const Base& b = c.bases[i];
            fs::create_directories(root.file(b.dir));
            const std::vector<FixtureUser> users = usersOf(i, b.users);
            bbsImages.push_back(sample::usersBbsImage(users, static_cast<uint32_t>(i + 1)));
            txImages.push_back(sample::usersTxImage(users, static_cast<uint32_t>(i + 1)));
            ASSERT_TRUE(writeFile(root.file(b.dir + "/" + b.usersBbs), bbsImages[i]));
            ASSERT_TRUE(writeFile(root.file(b.dir + "/" + b.usersTx), txImages[i]));
        }
        const std::set<std::string> pathsBefore = everyPathUnder(root.path());
        const std::string typed = root.file(c.typed);

        UserRecordCount count = countUserRecords(typed);
        EXPECT_EQ(count.status, UserRecordCount::Status::Counted);
        EXPECT_EQ(count.records, static_cast<uint32_t>(c.bases[c.used].users));
        host.setUserDirectory(typed);
        host.setUserCount(static_cast<uint16_t>(count.records));

        // The level listing, every level 10 user to level 20, and then those
        // of level 20 to log level Suspicious.
        host.output.clear();
        script("L\rMA\r\x1B", {"10", "20"}, {true});
        run([] { runEditMenu(Edits[EditSecurityLevel], "Security Level"); });
        for (size_t i = 0; i < c.bases.size(); ++i) {
            const bool listed = host.output.find("Base" + std::to_string(i) + " User0") != std::string::npos;
            EXPECT_EQ(listed, i == c.used) << "base " << i;
        }
        script("MA3\r\x1B", {"20"}, {true});
        run([] { runEditMenu(Edits[EditLogLevel], "Log Level"); });

        for (size_t i = 0; i < c.bases.size(); ++i) {
            const Base& b = c.bases[i];
            std::string bbs = bbsImages[i], tx = txImages[i];
            if (i == c.used) {
                for (int r = 0; r < b.users; ++r) {
                    putLe16(bbs, size_t(r) * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, 20);
                    putLe16(tx, size_t(r) * UsersTxRecordSize + UsersTxLogLevelOffset, 2);
                }
            }
            EXPECT_TRUE(sameBytes(readFile(root.file(b.dir + "/" + b.usersBbs)), bbs)) << "base " << i;
            EXPECT_TRUE(sameBytes(readFile(root.file(b.dir + "/" + b.usersTx)), tx)) << "base " << i;
        }
        EXPECT_EQ(everyPathUnder(root.path()), pathsBefore) << "no file made or lost";
    }
}

}  // namespace
}  // namespace rosterix::testing
