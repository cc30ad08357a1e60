// Which user files a --dir leads to: the host's count of users, the listing,
// the scan and the update passes of the edits all take the directory as typed
// and look for a name in another letter case only where it does not exist;
// and the command host holds the directory it started in, whatever is moved
// into its place while the command runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/menu/EditMenu.h"
#include "host/HostServices.h"
#include "platform/dos/DosHooks.h"
#include "platform/terminal/CommandHost.h"
#include "platform/terminal/CommandLine.h"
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


// Runs one command line as the program does, with its standard output kept.
int runCommand(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "rosterix");
    const CommandLine line = parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
    EXPECT_EQ(line.action, CommandLine::Action::RunCommand) << line.error;
    ::testing::internal::CaptureStdout();
    const int status = runCommandHost(line);
    ::testing::internal::GetCapturedStdout();
    return status;
}

// Runs a set, or a set and then its undo, with the directory moved away and
// another put in its place before each open of the last command in turn
// (the host's count of users, the selection's scan, the pass, the undo's
// reading of the users), or only before those the module makes once the
// host is set up: the files of the directory the command started in are the
// ones changed, and the newcomer's stay as they were.
void expectCommandKeepsToItsDirectory(bool undo, bool moduleOpensOnly) {
    const std::vector<FixtureUser> users = usersOf(0, 4);
    const std::vector<FixtureUser> others = usersOf(1, 3);
    const std::string bbsBefore = sample::usersBbsImage(users, 1);
    const std::string txBefore = sample::usersTxImage(users, 1);
    std::string bbsAfter = bbsBefore;
    for (int r = 0; r < 4; ++r) putLe16(bbsAfter, size_t(r) * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, 20);

    bool swapped = true;
    int swaps = 0;
    for (int nth = 1; swapped; ++nth) {
        SCOPED_TRACE("moved before open " + std::to_string(nth));
        sample::TempDir root;
        const std::string bbs = root.file("bbs"), other = root.file("other"), moved = root.file("moved");
        const std::string journal = root.file("journal");
        fs::create_directories(bbs);
        fs::create_directories(other);
        fs::create_directories(journal);
        ASSERT_TRUE(sample::writeFixtureBase(bbs, users, 1));
        ASSERT_TRUE(sample::writeFixtureBase(other, others, 2));
        const std::string otherBbs = readFile(other + "/" + UsersBbsFileName);
        const std::string otherTx = readFile(other + "/" + UsersTxFileName);
        resetDosHooks();
        if (undo) {
            ASSERT_EQ(runCommand({"--dir", bbs.c_str(), "--journal", journal.c_str(), "set", "level", "20"}), 0);
        }

        swapped = false;
        int seen = 0;
        dosHooks().onCall = [&](DosCall call) {
            // The host installs its data block, and so the directory's name,
            // once it has checked the directory and chosen the journal.
            if (call != DosCall::Open || (moduleOpensOnly && *hostUserDirectory() == '\0')) return;
            if (++seen != nth) return;
            fs::rename(bbs, moved);
            fs::rename(other, bbs);
            swapped = true;
        };
        const int status = undo ? runCommand({"--dir", bbs.c_str(), "--journal", journal.c_str(), "undo"})
                                : runCommand({"--dir", bbs.c_str(), "--no-journal", "set", "level", "20"});
        resetDosHooks();
        swaps += swapped ? 1 : 0;
        EXPECT_EQ(status, 0);
        const std::string held = swapped ? moved : bbs;
        EXPECT_TRUE(sameBytes(readFile(held + "/" + UsersBbsFileName), undo ? bbsBefore : bbsAfter));
        EXPECT_TRUE(sameBytes(readFile(held + "/" + UsersTxFileName), txBefore));
        if (swapped) {
            EXPECT_TRUE(sameBytes(readFile(bbs + "/" + UsersBbsFileName), otherBbs)) << "the newcomer's";
            EXPECT_TRUE(sameBytes(readFile(bbs + "/" + UsersTxFileName), otherTx)) << "the newcomer's";
        }
    }
    EXPECT_GE(swaps, moduleOpensOnly ? 2 : 3) << "the count, the scan and the pass, or the undo's readings";
}

TEST(CommandHostDirectoryTest, ASetKeepsToTheDirectoryItStartedIn) { expectCommandKeepsToItsDirectory(false, false); }

TEST(CommandHostDirectoryTest, AnUndoKeepsToTheDirectoryItStartedIn) { expectCommandKeepsToItsDirectory(true, true); }

// The journal knows the directory by the descriptor the host holds: a
// directory moved in before the journal is opened is not the one whose
// passes it looks for.
TEST(CommandHostDirectoryTest, AnUndoKeepsToTheDirectoryMovedBeforeItsJournalOpens) {
    expectCommandKeepsToItsDirectory(true, false);
}

}  // namespace
}  // namespace rosterix::testing
