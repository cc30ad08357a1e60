// Record numbering, growth, partial tails, events and paths of record files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/HostServices.h"
#include "platform/dos/DosHooks.h"
#include "tests/scripted/ScriptedHost.h"
#include "tools/SampleBase.h"
#include "userfiles/BinFile.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {
namespace {

using sample::readFile;
using sample::writeFile;

// A Users.Bbs file object that records the events it raises.
class RecordingFile : public UsersBbsFile {
public:
    RecordingFile(const std::string& dir, std::vector<AccessEvent>& log)
        : UsersBbsFile(dir.c_str(), UsersBbsFileName), events(log) {}
    void notify(AccessEvent event) override { events.push_back(event); }
    std::vector<AccessEvent>& events;
};

class RecordFileTest : public ::testing::Test {
protected:
    // One record's worth of a byte, to tell records apart in a file image.
    static std::string recordOf(char fill) { return std::string(UsersBbsRecordSize, fill); }

    // Makes the object's record part all one byte, so a written record shows.
    static void fillRecord(UsersBbsFile& file, uint8_t fill) {
        std::memset(static_cast<void*>(static_cast<UsersBbsRecord*>(&file)), fill, UsersBbsRecordSize);
    }

    // Leaves a freed block of one record full of other bytes, which the
    // allocator hands out again for the next block of that size: a scratch
    // record that is not cleared then shows.
    static void dirtyTheHeap() {
        void* block = HostAllocate(UsersBbsRecordSize);
        std::memset(block, 0xEE, UsersBbsRecordSize);
        HostFree(block);
    }

    std::string usersBbs() const { return dir.file(UsersBbsFileName); }

    ScriptedHost host;
    sample::TempDir dir;
};

TEST_F(RecordFileTest, WriteBeyondEndFillsTheGapWithZeroRecords) {
    ASSERT_TRUE(writeFile(usersBbs(), ""));
    UsersBbsFile file(dir.path().c_str(), UsersBbsFileName);
    ASSERT_TRUE(file.open(ModeReadWrite, RecordBufferSize));
    EXPECT_EQ(file.count(), 0);
    EXPECT_FALSE(file.read(0));
    fillRecord(file, 0xAB);
    dirtyTheHeap();
    EXPECT_TRUE(file.write(3));
    EXPECT_EQ(file.count(), 4);
    EXPECT_TRUE(file.close());
    EXPECT_EQ(readFile(usersBbs()), recordOf('\0') + recordOf('\0') + recordOf('\0') + recordOf('\xAB'));
}

TEST_F(RecordFileTest, PartialTailIsNoRecordAndIsOverwrittenInPlace) {
    const std::string whole = recordOf('a') + recordOf('b') + recordOf('c');
    ASSERT_TRUE(writeFile(usersBbs(), whole + std::string(500, 't')));
    UsersBbsFile file(dir.path().c_str(), UsersBbsFileName);
    ASSERT_TRUE(file.open(ModeReadWrite, RecordBufferSize));
    EXPECT_EQ(file.count(), 3);
    EXPECT_FALSE(file.read(3));    // only 500 bytes there
    EXPECT_FALSE(file.read(4));
    EXPECT_TRUE(file.read(2));
    EXPECT_EQ(file.name[0], 'c');
    fillRecord(file, 'X');
    EXPECT_TRUE(file.write(file.count()));
    file.close();
    EXPECT_EQ(readFile(usersBbs()), whole + recordOf('X'));
}

TEST_F(RecordFileTest, ReadingTheCurrentRecordIsASequentialPass) {
    ASSERT_TRUE(sample::writeFixtureBase(dir.path(), {{.name = "Ann"}, {.name = "Bob"}, {.name = "Cy"}}));
    UsersTxFile file(dir.path().c_str(), UsersTxFileName);
    ASSERT_TRUE(file.open(ModeReadOnly, RecordBufferSize));
    std::vector<std::string> names;
    while (file.read(CurrentRecord)) names.emplace_back(file.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    // Numbered reads still work after the pass has met the end.
    EXPECT_TRUE(file.read(1));
    EXPECT_STREQ(file.name, "Bob");
    EXPECT_TRUE(file.read(CurrentRecord));
    EXPECT_STREQ(file.name, "Cy");
}

TEST_F(RecordFileTest, ClosedObjectCountsNothingAndTransfersNothing) {
    ASSERT_TRUE(writeFile(usersBbs(), recordOf('a') + recordOf('b')));
    UsersBbsFile file(dir.path().c_str(), UsersBbsFileName);
    for (int pass = 0; pass < 2; ++pass) {   // never opened, then opened and closed
        EXPECT_EQ(file.count(), 0);
        EXPECT_FALSE(file.read(0));
        EXPECT_FALSE(file.read(CurrentRecord));
        EXPECT_FALSE(file.write(0));
        EXPECT_FALSE(file.write(CurrentRecord));
        EXPECT_FALSE(file.write(5));
        ASSERT_TRUE(file.open(ModeReadOnly, RecordBufferSize));
        EXPECT_EQ(file.count(), 2);
        file.close();
    }
    EXPECT_EQ(readFile(usersBbs()), recordOf('a') + recordOf('b'));
}

TEST_F(RecordFileTest, RecordNumbersBelowMinusOneFailWithoutTouchingTheFile) {
    ASSERT_TRUE(writeFile(usersBbs(), recordOf('a')));
    UsersBbsFile file(dir.path().c_str(), UsersBbsFileName);
    ASSERT_TRUE(file.open(ModeReadWrite, RecordBufferSize));
    EXPECT_FALSE(file.read(-2));
    EXPECT_FALSE(file.write(-2));
    file.close();
    EXPECT_EQ(readFile(usersBbs()), recordOf('a'));
}

TEST_F(RecordFileTest, MissingFileIsNeitherOpenedNorCreated) {
    UsersBbsFile file(dir.path().c_str(), UsersBbsFileName);
    EXPECT_FALSE(file.open(ModeReadOnly, RecordBufferSize));
    EXPECT_FALSE(file.open(ModeReadWrite, RecordBufferSize));
    EXPECT_FALSE(file.write(0));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(RecordFileTest, GrowthWithoutAScratchRecordWritesNothing) {
    ASSERT_TRUE(writeFile(usersBbs(), recordOf('a')));
    UsersBbsFile file(dir.path().c_str(), UsersBbsFileName);
    ASSERT_TRUE(file.open(ModeReadWrite, RecordBufferSize));
    host.failAllocation = [](size_t size) { return size == UsersBbsRecordSize; };
    fillRecord(file, 'X');
    EXPECT_FALSE(file.write(3));   // would otherwise leave a hole of undefined bytes
    EXPECT_TRUE(file.write(1));    // appending needs no scratch record
    file.close();
    EXPECT_EQ(readFile(usersBbs()), recordOf('a') + recordOf('X'));
}

// A length that cannot be learned is no empty file: growing from 0 would
// write zero records over the real ones.
TEST_F(RecordFileTest, WriteWithoutAKnownLengthZeroFillsNothing) {
    const std::string before = recordOf('a') + recordOf('b') + recordOf('c') + recordOf('d');
    ASSERT_TRUE(writeFile(usersBbs(), before));
    UsersBbsFile file(dir.path().c_str(), UsersBbsFileName);
    ASSERT_TRUE(file.open(ModeReadWrite, RecordBufferSize));
    ASSERT_TRUE(file.read(1));
    fillRecord(file, 'X');
    EXPECT_TRUE(file.write(1));   // waits in the buffer
    failNextWrite(ENOSPC);        // so finding the length fails on writing it out
    fillRecord(file, 'Y');
    EXPECT_FALSE(file.write(3));
    file.close();
    EXPECT_EQ(readFile(usersBbs()), before);
    resetDosHooks();
}

TEST_F(RecordFileTest, CountStopsAtTheLargestRecordNumber) {
    const std::string path = dir.file(UsersTxFileName);
    ASSERT_TRUE(writeFile(path, ""));
    std::filesystem::resize_file(path, uintmax_t{UsersTxRecordSize} * 40000);   // sparse
    UsersTxFile file(dir.path().c_str(), UsersTxFileName);
    ASSERT_TRUE(file.open(ModeReadOnly, RecordBufferSize));
    EXPECT_EQ(file.count(), MaxRecordCount);
}

TEST_F(RecordFileTest, EventsComeBeforeTheirOperations) {
    ASSERT_TRUE(writeFile(usersBbs(), ""));
    using enum AccessEvent;
    std::vector<AccessEvent> events;
    {
        RecordingFile file(dir.path(), events);
        ASSERT_TRUE(file.open(ModeReadWrite, RecordBufferSize));
        ASSERT_TRUE(file.open(ModeReadWrite, RecordBufferSize));   // open again: Close first
        EXPECT_EQ(events, (std::vector<AccessEvent>{Open, Close, Open}));

        events.clear();
        file.count();
        EXPECT_TRUE(events.empty());
        file.write(3);   // three gap records, each announced
        EXPECT_EQ(events, (std::vector<AccessEvent>{Write, Seek, Write, Write, Write, Seek}));

        events.clear();
        file.read(1);
        file.read(CurrentRecord);
        file.write(CurrentRecord);
        file.close();
        EXPECT_EQ(events, (std::vector<AccessEvent>{Read, Seek, Read, Write, Close}));
        events.clear();
    }
    EXPECT_TRUE(events.empty());   // destruction closes silently
}

struct PathCase {
    const char* directory;
    const char* fileName;
    const char* path;
    const char* why;
};

// The one path builder of the user files, in both forms: the module's String
// and the host's std::string.
TEST_F(RecordFileTest, PathIsTheDirectoryAsGivenABackslashAndTheName) {
    const PathCase cases[] = {
        {"C:\\BBS", "Users.Bbs", "C:\\BBS\\Users.Bbs", "a backslash between, nothing recased"},
        {"C:\\BBS\\", "Users.Bbs", "C:\\BBS\\Users.Bbs", "no second backslash"},
        {"c:\\bbs\\data", "UsersTx.Bbs", "c:\\bbs\\data\\UsersTx.Bbs", "directory and name each as given"},
        {"/srv/bbs", "Users.Bbs", "/srv/bbs\\Users.Bbs", "a Linux directory"},
        {"base/", "Users.Bbs", "base/Users.Bbs", "no backslash after a slash"},
        {"", "Users.Bbs", "Users.Bbs", "no directory: the current one"},
    };
    for (const PathCase& c : cases) {
        UsersBbsFile file(c.directory, c.fileName);
        EXPECT_STREQ(file.filePath().text(), c.path) << c.why;
        EXPECT_EQ(userFilePath<std::string>(c.directory, c.fileName), c.path) << c.why;
    }
}

TEST_F(RecordFileTest, DirectoryAndFileNameAreFoundWhateverTheirCase) {
    const std::string inner = dir.file("bbs data");
    std::filesystem::create_directory(inner);
    ASSERT_TRUE(writeFile(inner + "/users.bbs", recordOf('a') + recordOf('b')));
    const std::string named = dir.path() + "/BBS DATA";
    UsersBbsFile file(named.c_str(), "USERS.BBS");
    ASSERT_TRUE(file.open(ModeReadWrite, RecordBufferSize));
    EXPECT_EQ(file.count(), 2);
    fillRecord(file, 'X');
    EXPECT_TRUE(file.write(1));
    file.close();
    EXPECT_EQ(readFile(inner + "/users.bbs"), recordOf('a') + recordOf('X'));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(inner), {}), 1);   // no second file
}

}  // namespace
}  // namespace rosterix
