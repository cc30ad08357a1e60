// Where the journal of a user-file directory is kept.
#include "platform/common/JournalPath.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tools/SampleBase.h"

namespace rosterix {
namespace {

// Pins down in two steps where a journal lives. journalDirectory picks the base directory from its
// three arguments, and journalFor combines a user-file directory with such a base into a
// JournalLocation that carries a path or an error text. The first test needs only strings; the
// second builds real directories and a link inside a TempDir.
TEST(JournalPathTest, TheDirectoryComesFromTheOptionThenXdgStateHomeThenHome) {
    EXPECT_EQ(journalDirectory("/j", "/state", "/home/sysop"), "/j");
    EXPECT_EQ(journalDirectory("", "/state", "/home/sysop"), "/state/rosterix");
    EXPECT_EQ(journalDirectory("", "relative", "/home/sysop"), "/home/sysop/.local/state/rosterix");
    EXPECT_EQ(journalDirectory("", nullptr, "/home/sysop"), "/home/sysop/.local/state/rosterix");
    EXPECT_EQ(journalDirectory("", nullptr, nullptr), "");
}

TEST(JournalPathTest, OneJournalPerRealDirectoryMadeWhereItIsMissing) {
    sample::TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir.file("srv/bbs"));
    fs::create_directory_symlink(dir.file("srv/bbs"), dir.file("link"));
    const std::string journals = dir.file("state/rosterix");

    JournalLocation direct = journalFor(dir.file("srv/bbs"), journals);
    // Both the link and the trailing slash must vanish from the name, or one directory would get
    // two journals.
    JournalLocation viaLink = journalFor(dir.file("link/"), journals);
    JournalLocation other = journalFor(dir.file("srv"), journals);
    ASSERT_EQ(direct.error, "");
    EXPECT_EQ(direct.path, viaLink.path) << "the same directory by its real path";
    EXPECT_NE(direct.path, other.path);
    EXPECT_EQ(direct.path.rfind(journals + "/%2F", 0), 0u) << direct.path;
    EXPECT_NE(direct.path.find("%2Fsrv%2Fbbs.journal"), std::string::npos) << direct.path;
    struct stat st;
    ASSERT_EQ(stat(journals.c_str(), &st), 0);
    // No step of the test made this directory, so journalFor did, open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    fs::path deep = dir.file("d");
    // Twenty names of 28 characters make 560, so the path written out in full could not fit the
    // 255 bytes checked below.
    for (int i = 0; i < 20; ++i) deep /= "a-rather-long-directory-name";
    fs::create_directories(deep);
    JournalLocation long1 = journalFor(deep.string(), journals);
    ASSERT_EQ(long1.error, "");
    EXPECT_LE(fs::path(long1.path).filename().string().size(), 255u);

    EXPECT_NE(journalFor(dir.file("missing"), journals).error, "");
    ASSERT_TRUE(sample::writeFile(dir.file("file"), "x"));
    EXPECT_NE(journalFor(dir.file("srv"), dir.file("file/j")).error, "") << "a file in the way";
}

}  // namespace
}  // namespace rosterix
