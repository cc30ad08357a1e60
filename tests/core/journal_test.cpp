// The journal: what a pass writes reads back as it was written, two runs can
// append to one journal at the same time, and a pass cut short shows as one.
#include "core/Journal.h"

#include <string>
#include <vector>

#include "tests/core/EditFixture.h"

namespace rosterix::testing {
namespace {

class JournalTest : public EditFixture {
protected:
    std::string path() const { return dir.file("journal"); }

    static JournalPass levelPass(const char* value) {
        JournalPass pass;
        pass.time = 1798000000;
        std::snprintf(pass.file, sizeof pass.file, "Users.Bbs");
        pass.offset = 0x1C2;
        pass.size = 2;
        std::snprintf(pass.edit, sizeof pass.edit, "level");
        std::snprintf(pass.action, sizeof pass.action, "set");
        std::snprintf(pass.value, sizeof pass.value, "%s", value);
        pass.level = 10;
        pass.sex = SexFilter::Male;
        return pass;
    }

    std::vector<JournalReader::Line> lines() {
        JournalReader reader;
        std::vector<JournalReader::Line> all;
        if (!reader.open(path().c_str())) return all;
        JournalReader::Line line;
        while (reader.next(line)) all.push_back(line);
        return all;
    }
};

TEST_F(JournalTest, PassesReadBackAsWrittenAndInterleavedPassesKeepTheirOwnEntries) {
    uint8_t before[1016] = {};
    uint8_t after[1016] = {};
    before[0x1C2] = 10;
    after[0x1C2] = 20;
    after[0x1C3] = 1;

    JournalWriter first;
    JournalWriter second;
    JournalPass a = levelPass("276");
    JournalPass b = levelPass("30");
    ASSERT_TRUE(first.open(path().c_str()) && first.begin(a));
    ASSERT_TRUE(second.open(path().c_str()) && second.begin(b));
    EXPECT_NE(a.id, b.id);
    ASSERT_TRUE(first.add(4, before, after));
    ASSERT_TRUE(second.add(7, before, before));
    ASSERT_TRUE(first.flush());
    ASSERT_TRUE(second.flush());
    ASSERT_TRUE(first.add(32766, after, before));
    ASSERT_TRUE(first.end(5, 2, 0));
    ASSERT_TRUE(journalUndone(path().c_str(), a.id, 1798000100, 2, 0));
    // The second pass is cut short: no D line.

    // The selection is kept as numbers: level 10, sex 2 (male).
    const std::string journal = sample::readFile(path());
    EXPECT_EQ(journal.substr(0, journal.find('\n')), "P 1798000000 Users.Bbs 450 2 level set 276 10 2");

    const std::vector<JournalReader::Line> read = lines();
    ASSERT_EQ(read.size(), 7u);
    std::string kinds;
    for (const auto& line : read) kinds += line.kind;
    EXPECT_EQ(kinds, "PPEEEDU");
    EXPECT_EQ(read[0].id, a.id);
    EXPECT_EQ(read[0].pass.id, 0u) << "the first pass starts the file";
    EXPECT_EQ(read[1].id, b.id);
    EXPECT_STREQ(read[0].pass.value, "276");
    EXPECT_EQ(read[0].pass.offset, 0x1C2);
    EXPECT_EQ(read[0].pass.size, 2);
    EXPECT_EQ(read[0].pass.level, 10);
    EXPECT_EQ(read[0].pass.sex, SexFilter::Male);
    EXPECT_EQ(read[2].id, a.id);
    EXPECT_EQ(read[2].entry.record, 4);
    EXPECT_EQ(read[2].entry.before[0], 10);
    EXPECT_EQ(read[2].entry.after[0], 20);
    EXPECT_EQ(read[2].entry.after[1], 1);
    EXPECT_EQ(read[3].id, b.id);
    EXPECT_EQ(read[4].entry.record, 32766);
    EXPECT_EQ(read[5].counts[0], 5u);
    EXPECT_EQ(read[5].counts[1], 2u);
    EXPECT_EQ(read[6].id, a.id);
    EXPECT_EQ(read[6].time, 1798000100u);
}

TEST_F(JournalTest, LinesItCannotReadAreSkippedNotTrusted) {
    ASSERT_TRUE(sample::writeFile(path(), "P 1 Users.Bbs 450 2 level set 20 0 0\n"
                                          "E 0 5 0a00 1400\n"
                                          "E 0 5 0a00\n"            // cut short
                                          "E 0 99999 0a00 1400\n"   // no such record
                                          "E 0 5 0g00 1400\n"       // not hex
                                          "X 0\n"
                                          "E 0 6 0a00 14"));        // the end of a killed write
    std::string kinds;
    for (const auto& line : lines()) kinds += line.kind == 0 ? '-' : line.kind;
    EXPECT_EQ(kinds, "PE-----");
}

TEST_F(JournalTest, AJournalThatCannotBeWrittenRefusesThePass) {
    JournalWriter writer;
    JournalPass pass = levelPass("20");
    EXPECT_FALSE(writer.open(dir.file("missing/journal").c_str()));
    EXPECT_FALSE(writer.begin(pass));
}

}  // namespace
}  // namespace rosterix::testing
