// BinFile reading and writing through its buffer, watched at the DOS
// primitives: positioning inside the buffer, refills, flushes on a change of
// direction, cutting, text mode, failures and the closed object.
#include <gtest/gtest.h>

#include <string>

#include "tests/userfiles/BinFileFixture.h"

namespace rosterix {
namespace {

using sample::readFile;
using sample::writeFile;

// Bytes that differ from their neighbours, so a misplaced read shows.
std::string numbered(int n) {
    // The characters run from '!' (33) to 'z' (122) and repeat after 90, so in the files of up to
    // 64 bytes used here no byte occurs twice. None of them is CR, LF or Ctrl-Z.
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += static_cast<char>('!' + i % 90);
    return bytes;
}

// Trims the result to the count read() returned, so a short read compares as a shorter string and
// a read at the end as "".
std::string readN(BinFile& file, uint16_t n) {
    std::string out(n, '\0');
    out.resize(file.read(out.data(), n));
    return out;
}

// Adds nothing to the fixture but a suite name. gtest builds a new object for each test, so the
// host and the directory start fresh, and SetUp resets the hook counters.
class BinFileBufferTest : public BinFileTest {};

// With a 16-byte buffer the first read of 4 brings in bytes 0 to 15. Seeks that land on those
// bytes only move the position within the buffer.
TEST_F(BinFileBufferTest, SeekInsideTheBufferedDataCostsNoFileAccess) {
    const std::string data = numbered(64);
    ASSERT_TRUE(writeFile(at("users.bbs"), data));
    BinFile file;
    ASSERT_TRUE(file.open(at("users.bbs").c_str(), ModeReadOnly, 16));
    EXPECT_EQ(readN(file, 4), data.substr(0, 4));

    // Taken after the first read, because filling the buffer already counts as file access.
    int before = fileAccesses();
    EXPECT_EQ(file.seek(10, DosSeekStart), 10);
    // Relative to the caller's position, 10 - 3 = 7, and not to the file's own position, which the
    // refill has left further on.
    EXPECT_EQ(file.seek(-3, DosSeekCurrent), 7);
    EXPECT_EQ(readN(file, 2), data.substr(7, 2));
    EXPECT_EQ(file.seek(0, DosSeekStart), 0) << "backwards, to the first buffered byte";
    EXPECT_EQ(file.seek(15, DosSeekStart), 15) << "the last buffered byte";
    EXPECT_EQ(readN(file, 1), data.substr(15, 1));
    EXPECT_EQ(fileAccesses(), before);

    EXPECT_EQ(file.seek(16, DosSeekStart), 16) << "exactly the end of the buffered data";
    EXPECT_GT(dosHooks().seeks, 0);
    // Offset 16 lies one past the last buffered byte, so the next read has to fetch from the file,
    // and does so with a single primitive read.
    int reads = dosHooks().reads;
    EXPECT_EQ(readN(file, 3), data.substr(16, 3));
    EXPECT_EQ(dosHooks().reads, reads + 1);
}

TEST_F(BinFileBufferTest, ReadStraddlingTheBufferEndRefillsAndStopsAtTheFileEnd) {
    const std::string data = numbered(40);
    ASSERT_TRUE(writeFile(at("users.bbs"), data));
    BinFile file;
    ASSERT_TRUE(file.open(at("users.bbs").c_str(), ModeReadOnly, 16));

    EXPECT_EQ(readN(file, 10), data.substr(0, 10));
    // Six bytes are left from the first fill (10 to 15). The other four come from a second fill,
    // which makes two primitive reads for 20 bytes.
    EXPECT_EQ(readN(file, 10), data.substr(10, 10));
    EXPECT_EQ(dosHooks().reads, 2);
    EXPECT_FALSE(file.atEnd());

    EXPECT_EQ(readN(file, 30), data.substr(20)) << "the bytes up to the end";
    EXPECT_TRUE(file.atEnd());
    // Getting 20 bytes where 30 were asked for is the end of the file, not an error.
    EXPECT_EQ(file.lastError(), 0);
    EXPECT_EQ(readN(file, 5), "");
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.tell(), 40);
}

TEST_F(BinFileBufferTest, ChangeOfDirectionWritesPendingBytesFirst) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "0123456789"));
    BinFile file;
    ASSERT_TRUE(file.open(at("users.bbs").c_str(), ModeReadWrite, 16));
    EXPECT_EQ(readN(file, 3), "012");
    // The first read took the whole file into the buffer, yet the write belongs at the caller's
    // position 3, where it replaces "34".
    EXPECT_EQ(file.write("ab", 2), 2);
    EXPECT_EQ(dosHooks().writes, 0) << "the bytes wait in the buffer";
    // Reading on from position 5 forces the pending "ab" out first, in one primitive write. The
    // next putc() then lands at 7 and replaces the '7'.
    EXPECT_EQ(readN(file, 2), "56");
    EXPECT_EQ(dosHooks().writes, 1);
    EXPECT_EQ(readFile(at("users.bbs")), "012ab56789");
    EXPECT_TRUE(file.putc('!'));
    EXPECT_TRUE(file.close());
    EXPECT_EQ(readFile(at("users.bbs")), "012ab56!89");
}

TEST_F(BinFileBufferTest, WriteLargerThanTheBufferGoesStraightToTheFile) {
    const std::string data = numbered(40);
    ASSERT_TRUE(writeFile(at("users.bbs"), ""));
    BinFile file;
    ASSERT_TRUE(file.open(at("users.bbs").c_str(), ModeReadWrite, 16));
    EXPECT_EQ(file.write(data.data(), 10), 10);
    EXPECT_EQ(dosHooks().writes, 0);
    // 30 bytes do not fit into 16. The 10 already waiting must go out before them, or the data
    // would reach the file out of order.
    EXPECT_EQ(file.write(data.data() + 10, 30), 30);
    EXPECT_EQ(dosHooks().writes, 2) << "the pending 10 bytes, then the 30 in one go";
    EXPECT_EQ(readFile(at("users.bbs")), data);
    EXPECT_EQ(file.tell(), 40);
}

TEST_F(BinFileBufferTest, WriteOfZeroBytesCutsTheFileAtThePosition) {
    for (uint16_t bufferSize : {uint16_t{0}, uint16_t{16}}) {
        ASSERT_TRUE(writeFile(at("users.bbs"), "abcdefgh"));
        BinFile file;
        ASSERT_TRUE(file.open(at("users.bbs").c_str(), ModeReadWrite, bufferSize));
        EXPECT_EQ(file.seek(5, DosSeekStart), 5);
        EXPECT_EQ(file.write("XY", 2), 2);
        // As in DOS, writing zero bytes sets the file's end to the current position. Pending bytes
        // count towards it: 5 + 2 = 7, so "XY" stays and "fgh" goes.
        EXPECT_EQ(file.write("", 0), 0);
        EXPECT_EQ(file.lastError(), 0) << "buffer " << bufferSize;
        EXPECT_EQ(file.tell(), 7) << "buffer " << bufferSize;
        EXPECT_EQ(file.size(), 7) << "buffer " << bufferSize;
        EXPECT_TRUE(file.close());
        EXPECT_EQ(readFile(at("users.bbs")), "abcdeXY") << "buffer " << bufferSize;
    }
}

TEST_F(BinFileBufferTest, WritePastTheEndExtendsTheFileWithZeroBytes) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "abc"));
    BinFile file;
    ASSERT_TRUE(file.open(at("users.bbs").c_str(), ModeReadWrite, 16));
    // A seek beyond the end succeeds and leaves the file as it is. The read that follows returns
    // nothing and keeps the position at 6, so the 'Z' goes there and bytes 3 to 5 become zero.
    EXPECT_EQ(file.seek(6, DosSeekStart), 6);
    EXPECT_EQ(readN(file, 4), "");
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.write("Z", 1), 1);
    EXPECT_TRUE(file.close());
    // The explicit length is needed because the string would otherwise stop at the first zero
    // byte.
    EXPECT_EQ(readFile(at("users.bbs")), std::string("abc\0\0\0Z", 7));
}

TEST_F(BinFileBufferTest, FailedSeekKeepsThePositionAndTellReportsTheFailure) {
    for (uint16_t bufferSize : {uint16_t{0}, uint16_t{16}}) {
        ASSERT_TRUE(writeFile(at("users.bbs"), "abcdef"));
        BinFile file;
        ASSERT_TRUE(file.open(at("users.bbs").c_str(), ModeReadOnly, bufferSize));
        EXPECT_EQ(readN(file, 2), "ab");
        EXPECT_EQ(file.seek(-5, DosSeekStart), -1);
        EXPECT_EQ(file.lastError(), DosErrorInvalidFunction);
        // tell() gives -1 while the last operation stands as failed. The next successful read
        // clears that and continues at 2, where the failed seek left the position.
        EXPECT_EQ(file.tell(), -1) << "buffer " << bufferSize;
        EXPECT_EQ(readN(file, 1), "c") << "buffer " << bufferSize;
        EXPECT_EQ(file.tell(), 3) << "buffer " << bufferSize;
    }
}

TEST_F(BinFileBufferTest, SizeLeavesThePositionWhereItWas) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "abcdefghij"));
    BinFile file;
    ASSERT_TRUE(file.open(at("users.bbs").c_str(), ModeReadWrite, 16));
    EXPECT_EQ(readN(file, 4), "abcd");
    EXPECT_EQ(file.size(), 10);
    EXPECT_EQ(file.tell(), 4);
    EXPECT_EQ(file.write("XY", 2), 2);
    // Leaving the write position puts "XY" into the file over "ef". The "KL" written next is still
    // pending when size() is asked: 10 in the file plus 2 waiting.
    EXPECT_EQ(file.seek(10, DosSeekStart), 10);
    EXPECT_EQ(file.write("KL", 2), 2);
    EXPECT_EQ(file.size(), 12) << "bytes still in the buffer count";
    EXPECT_EQ(file.tell(), 12);

    EXPECT_EQ(file.seek(-1, DosSeekStart), -1);
    EXPECT_EQ(file.size(), 12) << "asked right after a failure";
    // size() succeeded and so replaced the failure of the seek; tell() asked directly after that
    // seek would have returned -1.
    EXPECT_EQ(file.tell(), 12);
    EXPECT_TRUE(file.close());
    EXPECT_EQ(readFile(at("users.bbs")), "abcdXYghijKL");
}

// Unbuffered text files come from a failed allocation; they translate alike.
TEST_F(BinFileBufferTest, TextModeTranslatesBothWays) {
    for (bool buffered : {true, false}) {
        // Returning true makes the allocation fail. It is set before the open, which must succeed
        // even without a buffer.
        host.failAllocation = [buffered](size_t) { return !buffered; };
        const char* kind = buffered ? "buffered" : "unbuffered";

        // The literal is split after \x1a because the hex escape would otherwise take in the 'a'
        // and 'f' of "after".
        ASSERT_TRUE(writeFile(at("text.txt"), "A\r\nB\r\n\x1a" "after"));
        BinFile reader;
        ASSERT_TRUE(reader.open(at("text.txt").c_str(), ModeReadOnly | ModeText, 0));
        EXPECT_EQ(reader.hasBuffer(), buffered);
        // Three characters for the caller use up four bytes of the file, since the CR is not
        // counted.
        EXPECT_EQ(readN(reader, 3), "A\nB") << kind << ": CR dropped";
        EXPECT_EQ(readN(reader, 20), "\n") << kind << ": Ctrl-Z ends the data";
        EXPECT_TRUE(reader.atEnd());
        EXPECT_EQ(readN(reader, 20), "") << kind << ": and it stays the end";
        EXPECT_EQ(reader.getc(), -1) << kind;
        reader.close();

        BinFile writer;
        ASSERT_TRUE(writer.open(at("out.txt").c_str(), ModeCreate | ModeWriteOnly | ModeText, 0));
        // The result counts the caller's 4 bytes, though 6 reach the file once each LF has gained
        // a CR.
        EXPECT_EQ(writer.write("A\nB\n", 4), 4) << kind;
        EXPECT_TRUE(writer.close());
        EXPECT_EQ(readFile(at("out.txt")), "A\r\nB\r\n") << kind;
    }
}

// A write that only filled the buffer fails where the bytes go to the file:
// at the next flush, which the operation causing it reports.
TEST_F(BinFileBufferTest, PendingBytesThatCannotBeWrittenFailTheOperationThatFlushes) {
    // One way for the next primitive write to fail, the error BinFile must then report, and what
    // the file holds after the failed flush. A short write counts as a full disk, and the part
    // that fitted stays: 3 of "abcde" give "abc3456789".
    struct Case {
        void (*fault)();
        uint16_t error;
        const char* file;
        const char* why;
    } cases[] = {
        {[] { failNextWrite(EIO); }, DosErrorGeneralFailure, "0123456789", "an I/O error"},
        {[] { failNextWrite(ENOSPC); }, DosErrorDiskFull, "0123456789", "no room at all"},
        {[] { shortNextWrite(3); }, DosErrorDiskFull, "abc3456789", "room for part of it"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFile(at("users.bbs"), "0123456789"));
        BinFile file;
        ASSERT_TRUE(file.open(at("users.bbs").c_str(), ModeReadWrite, 16));
        EXPECT_EQ(file.write("abcde", 5), 5);
        // Armed only after write() has returned 5, so the fault hits the flush that the seek
        // causes.
        c.fault();
        EXPECT_EQ(file.seek(0, DosSeekStart), -1) << c.why;
        EXPECT_EQ(file.lastError(), c.error) << c.why;
        EXPECT_EQ(readFile(at("users.bbs")), c.file) << c.why;

        // The object still accepts bytes after a failed flush. close() then reports its own failed
        // flush but gives up the file all the same, so isOpen() is false.
        EXPECT_EQ(file.write("vwxyz", 5), 5);
        c.fault();
        EXPECT_FALSE(file.close()) << c.why << ", at close";
        EXPECT_FALSE(file.isOpen());
    }
}

TEST_F(BinFileBufferTest, ClosedObjectDoesNothing) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "abc"));
    BinFile neverOpened;
    BinFile closedAgain;
    ASSERT_TRUE(closedAgain.open(at("users.bbs").c_str(), ModeReadWrite, 16));
    closedAgain.close();
    // Clears the counts left by the open and close above, so that the sums at the end cover only
    // the calls in the loop.
    resetDosHooks();

    for (BinFile* file : {&neverOpened, &closedAgain}) {
        char byte = 'x';
        EXPECT_EQ(file->read(&byte, 1), 0);
        EXPECT_EQ(file->write(&byte, 1), 0);
        // On an open file this call would cut it; here the file must still read "abc" afterwards.
        EXPECT_EQ(file->write(&byte, 0), 0);
        EXPECT_EQ(file->getc(), -1);
        EXPECT_FALSE(file->putc('x'));
        // Without a file, seek() returns 0 and not the -1 of a failed seek.
        EXPECT_EQ(file->seek(1, DosSeekStart), 0);
        EXPECT_EQ(file->tell(), 0);
        EXPECT_EQ(file->size(), 0);
        // With nothing pending and nothing open, flush() and close() count as success, so closing
        // twice does no harm.
        EXPECT_TRUE(file->flush());
        EXPECT_TRUE(file->close());
        EXPECT_EQ(file->dosHandle(), -1);
        EXPECT_FALSE(file->hasBuffer());
    }
    EXPECT_EQ(fileAccesses() + dosHooks().closes, 0);
    EXPECT_EQ(readFile(at("users.bbs")), "abc");
    EXPECT_EQ(host.allocations, host.frees) << "the buffer went back at close";
}

}  // namespace
}  // namespace rosterix
