// The POSIX DOS primitives: case-blind paths with both separators, DOS error
// codes, 16-bit handles, sharing modes between opens and processes, and the
// fault hooks that other tests rely on.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/dos/DosHooks.h"
#include "platform/dos/NativePath.h"
#include "tools/SampleBase.h"
#include "host/Dos.h"

namespace rosterix {
namespace {

using sample::readFile;
using sample::writeFile;
namespace fs = std::filesystem;

// Googletest builds a new fixture object for each test, so every test starts in a temporary
// directory of its own. The tests set files up with writeFile and the filesystem library, act on
// them through the dos calls, and then look at the result from outside with readFile, so a
// primitive is not judged by its own reading alone.
class DosTest : public ::testing::Test {
protected:
    // The counters and planted faults behind dosHooks() live outside the fixture and would outlast
    // a test. They are cleared before it, so exact counts such as five writes hold, and after it,
    // so an unused fault cannot strike the next test.
    void SetUp() override { resetDosHooks(); }
    void TearDown() override { resetDosHooks(); }

    std::string at(const std::string& name) const { return dir.file(name); }

    // The whole content of a file through the primitives, or "<error N>".
    static std::string readThrough(const std::string& path) {
        // A failed open gives -1 and its code is taken from dosError at once. The code goes into
        // the returned text, so a table can expect a failure and a content in the same way.
        int16_t h = dosOpen(path.c_str(), DosAccessRead);
        if (h < 0) return "<error " + std::to_string(dosError) + ">";
        std::string content;
        char chunk[64];
        int32_t got;
        while ((got = dosRead(h, chunk, sizeof chunk)) > 0) content.append(chunk, static_cast<size_t>(got));
        dosClose(h);
        return content;
    }

    sample::TempDir dir;
};

// The lambda takes an unsigned char because toupper is undefined for negative values other than
// EOF, which a plain char can hold for bytes above 127.
std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

TEST_F(DosTest, PathsResolveWithoutRegardToCaseAndWithEitherSeparator) {
    fs::create_directory(at("bbs"));
    ASSERT_TRUE(writeFile(at("bbs/users.bbs"), "lower"));
    fs::create_directory(at("Nodes"));
    ASSERT_TRUE(writeFile(at("Nodes/USERS.BBS"), "upper"));
    // Two names that differ only in case can stand side by side only on a case-sensitive file
    // system. Asked for USERS.BBS, which neither is exactly, the lookup takes Users.Bbs, since 'U'
    // (0x55) sorts before 'u' (0x75).
    fs::create_directory(at("twin"));
    ASSERT_TRUE(writeFile(at("twin/users.bbs"), "small"));
    ASSERT_TRUE(writeFile(at("twin/Users.Bbs"), "capital"));

    struct Case {
        std::string path;
        const char* content;
        const char* why;
    } cases[] = {
        {at("bbs/users.bbs"), "lower", "exact names"},
        {dir.path() + "\\Bbs\\Users.Bbs", "lower", "backslashes, capitalised words"},
        {dir.path() + "/BBS\\USERS.BBS", "lower", "both separators in one path"},
        {dir.path() + "//bbs\\\\users.bbs", "lower", "doubled separators"},
        {dir.path() + "\\nodes\\Users.Bbs", "upper", "directory and file stored in other cases"},
        {upperCased(at("bbs/users.bbs")), "lower", "every component, the temporary root too"},
        {at("twin/Users.Bbs"), "capital", "an exact match wins over a case-blind one"},
        {at("twin/USERS.BBS"), "capital", "several case-blind matches: the first in byte order"},
    };
    for (const Case& c : cases) EXPECT_EQ(readThrough(c.path), c.content) << c.why << ": " << c.path;
}

// Every file under root, by its path below root, with its whole content.
std::map<std::string, std::string> filesUnder(const std::string& root) {
    // Keys are relative to root, so the same expected map fits a directory before and after it is
    // renamed. Subdirectories are walked but get no entry of their own.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = readFile(entry.path().string());
    return files;
}

// A held directory is the one that was there when it was taken: moved away
// and replaced by another, its own files are still the ones read, written,
// found in another letter case, created and cut under its name, and only
// what lies below the very string it was held under goes to it.
TEST_F(DosTest, AHeldDirectoryKeepsItsFilesWhenAnotherTakesItsPlace) {
    fs::create_directory(at("bbs"));
    // The letter cases are chosen to catch a lookup by name. The held directory stores USERSTX.BBS
    // and the newcomer UsersTx.Bbs, so a request for UsersTx.Bbs would find an exact match in the
    // wrong place, while the held one can answer it only by a case-blind search.
    ASSERT_TRUE(writeFile(at("bbs/Users.Bbs"), "original"));
    ASSERT_TRUE(writeFile(at("bbs/USERSTX.BBS"), "original tx"));
    fs::create_directory(at("other"));
    ASSERT_TRUE(writeFile(at("other/Users.Bbs"), "impostor"));
    ASSERT_TRUE(writeFile(at("other/UsersTx.Bbs"), "impostor tx"));
    ASSERT_TRUE(writeFile(at("other/Extra.Bbs"), "impostor only"));
    fs::create_directory(at("bbs2"));
    ASSERT_TRUE(writeFile(at("bbs2/Users.Bbs"), "neighbour"));

    const std::string held = at("bbs");
    ASSERT_TRUE(holdUserDirectory(held));
    // A value of 0 or more means a directory is held; -1 means none is.
    EXPECT_GE(heldUserDirectory(), 0);
    // The two renames must follow the hold. From here the string in held names the impostor on
    // disk, while the original goes by the name moved, so every later result tells which of the
    // two was reached.
    fs::rename(at("bbs"), at("moved"));
    fs::rename(at("other"), at("bbs"));

    EXPECT_EQ(readThrough(held + "\\Users.Bbs"), "original");
    EXPECT_EQ(readThrough(held + "/UsersTx.Bbs"), "original tx") << "the other case, looked for in the held one";
    // Extra.Bbs does exist under the name on disk, so falling back to the plain path would give
    // "impostor only" here. Code 2 is DOS's file not found, and the 5 below is access denied.
    EXPECT_EQ(readThrough(held + "\\Extra.Bbs"), "<error 2>") << "a file only the newcomer has";
    EXPECT_EQ(readThrough(held), "<error 5>") << "the directory itself";
    EXPECT_EQ(readThrough(at("bbs2/Users.Bbs")), "neighbour") << "a name the held one's is only the start of";
    // This path does begin with the held string and a separator, so it goes through the held
    // directory. That one now lies at moved, whose parent is still the temporary directory, and
    // bbs2 is found from there.
    EXPECT_EQ(readThrough(at("bbs/../bbs2/Users.Bbs")), "neighbour") << "'..' below the held one is its parent";

    // Each way of changing a file is tried once under the held name: a positioned write turns
    // "original" into "Original", a create-new adds New.Bbs, and a create cuts a file stored in
    // another case.
    int16_t h = dosOpen((held + "\\Users.Bbs").c_str(), DosAccessReadWrite | DosShareDenyNone);
    ASSERT_GT(h, 0);
    EXPECT_EQ(dosWriteAt(h, 0, "O", 1), 1);
    dosClose(h);
    h = dosCreateNew((held + "\\New.Bbs").c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(dosWrite(h, "new", 3), 3);
    dosClose(h);
    h = dosCreate((held + "\\UsersTx.Bbs").c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(dosWrite(h, "cut", 3), 3);
    dosClose(h);
    // The file is stored as Users.Bbs, so a create-new must search without regard to case as well,
    // or it would make a second file beside it.
    EXPECT_EQ(dosCreateNew((held + "\\USERS.BBS").c_str()), -1);
    EXPECT_EQ(dosError, DosErrorFileExists);

    // Whole directories are compared, so a file too many fails as surely as a wrong content. The
    // cut file keeps its stored name USERSTX.BBS: had the create made a new UsersTx.Bbs, the map
    // would have one more entry.
    const std::map<std::string, std::string> moved{
        {"Users.Bbs", "Original"}, {"USERSTX.BBS", "cut"}, {"New.Bbs", "new"}};
    const std::map<std::string, std::string> impostor{
        {"Users.Bbs", "impostor"}, {"UsersTx.Bbs", "impostor tx"}, {"Extra.Bbs", "impostor only"}};
    EXPECT_EQ(filesUnder(at("moved")), moved);
    EXPECT_EQ(filesUnder(at("bbs")), impostor);

    releaseUserDirectory();
    EXPECT_EQ(heldUserDirectory(), -1);
    EXPECT_EQ(readThrough(held + "\\Users.Bbs"), "impostor") << "released, the name counts again";
}

// The string a directory is held under is the host's, as typed: another
// letter case or a trailing separator, and what the paths begin with.
TEST_F(DosTest, ADirectoryIsHeldUnderTheStringItWasGiven) {
    fs::create_directory(at("bbs"));
    ASSERT_TRUE(writeFile(at("bbs/Users.Bbs"), "original"));
    struct Case {
        std::string given;
        std::string path;
        const char* why;
    } cases[] = {
        {at("bbs"), at("bbs") + "\\Users.Bbs", "as it is"},
        {at("BBS"), at("BBS") + "\\Users.Bbs", "found in another case"},
        {at("bbs") + "/", at("bbs") + "/Users.Bbs", "with a trailing separator"},
        {dir.path() + "\\bbs\\", dir.path() + "\\bbs\\Users.Bbs", "with backslashes"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(holdUserDirectory(c.given)) << c.why;
        fs::rename(at("bbs"), at("moved"));
        fs::create_directory(at("bbs"));
        EXPECT_EQ(readThrough(c.path), "original") << c.why;
        fs::remove(at("bbs"));
        fs::rename(at("moved"), at("bbs"));
    }
    // The last pass of the loop left its directory held. A hold that fails still drops the earlier
    // one, so a caller cannot go on working in the old directory after a refused change.
    EXPECT_FALSE(holdUserDirectory(at("missing"))) << "nothing to hold";
    EXPECT_EQ(heldUserDirectory(), -1) << "and the last one let go";
    ASSERT_TRUE(writeFile(at("plain"), "x"));
    EXPECT_FALSE(holdUserDirectory(at("plain"))) << "a file is no directory";
}

TEST_F(DosTest, CreateCutsTheFileThatExistsInAnotherCase) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "old contents"));
    int16_t h = dosCreate((dir.path() + "\\USERS.BBS").c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(dosWrite(h, "new", 3), 3);
    dosClose(h);

    EXPECT_EQ(readFile(at("users.bbs")), "new");
    // One entry in the whole directory shows that USERS.BBS was resolved to the stored users.bbs
    // before the create; otherwise a second file would stand beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1)
        << "no second file beside the one in another case";
}

TEST_F(DosTest, FailuresGiveDosErrorCodes) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "x"));
    fs::create_directory(at("sub"));
    // Opening a FIFO for reading normally waits until some writer opens it. If the primitive did
    // that, the test would hang rather than fail.
    ASSERT_EQ(mkfifo(at("fifo.bbs").c_str(), 0666), 0);

    struct Case {
        // Chooses between dosCreate and dosOpen; the mode of a create row is not used.
        bool create;
        std::string path;
        uint16_t mode;
        uint16_t error;
        const char* why;
    } cases[] = {
        {false, at("missing.bbs"), DosAccessRead, DosErrorFileNotFound, "missing file"},
        {false, at("nodir/users.bbs"), DosAccessRead, DosErrorPathNotFound, "missing directory"},
        {false, at("users.bbs/users.bbs"), DosAccessRead, DosErrorPathNotFound, "a file where a directory should be"},
        {false, at("sub"), DosAccessRead, DosErrorAccessDenied, "a directory read-only"},
        {false, at("SUB"), DosAccessReadWrite, DosErrorAccessDenied, "a directory read-write"},
        {false, at("sub") + "\\", DosAccessRead, DosErrorAccessDenied, "a path ending in a separator"},
        {false, at("users.bbs"), 0x03, DosErrorInvalidAccessCode, "access code 3"},
        {false, at("users.bbs"), 0x50, DosErrorInvalidAccessCode, "sharing mode 0x50"},
        {true, at("nodir/users.bbs"), 0, DosErrorPathNotFound, "create in a missing directory"},
        {true, at("Sub"), 0, DosErrorAccessDenied, "create over a directory"},
        {false, at("fifo.bbs"), DosAccessRead, DosErrorAccessDenied, "a FIFO, which must not block the open"},
        {false, at("fifo.bbs"), DosAccessReadWrite, DosErrorAccessDenied, "a FIFO read-write"},
        {true, at("FIFO.BBS"), 0, DosErrorAccessDenied, "create over a FIFO"},
    };
    for (const Case& c : cases) {
        // The code is cleared for each row, since several rows in succession expect the same one
        // and a value left over from the row before would pass for a fresh one.
        dosError = 0;
        int16_t h = c.create ? dosCreate(c.path.c_str()) : dosOpen(c.path.c_str(), c.mode);
        EXPECT_EQ(h, -1) << c.why;
        EXPECT_EQ(dosError, c.error) << c.why;
    }
    // None of the refused calls may leave a trace: the existing file keeps its byte, and the
    // create below a missing directory did not make that directory.
    EXPECT_EQ(readFile(at("users.bbs")), "x");
    EXPECT_FALSE(fs::exists(at("nodir")));
}

TEST_F(DosTest, MisusedHandlesAreRefusedAndLeaveTheFileAlone) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "abcdef"));
    int16_t readOnly = dosOpen(at("users.bbs").c_str(), DosAccessRead);
    int16_t writeOnly = dosOpen(at("users.bbs").c_str(), DosAccessWrite);
    ASSERT_GT(readOnly, 0);
    ASSERT_GT(writeOnly, 0);
    // Opened and closed to get a number that was once valid. No other open may come before the
    // last use of it, because a freed descriptor number can be given out again and the handle
    // would then be valid.
    int16_t closed = dosOpen(at("users.bbs").c_str(), DosAccessRead);
    dosClose(closed);
    char byte = 'z';

    struct Case {
        // Wrapping each call lets one table hold writes, reads and seeks. int32_t is wide enough
        // for the result of each, so -1 arrives unchanged whichever primitive gave it.
        std::function<int32_t()> call;
        uint16_t error;
        const char* why;
    } cases[] = {
        {[&] { return dosWrite(readOnly, &byte, 1); }, DosErrorAccessDenied, "write on a read-only handle"},
        {[&] { return dosWrite(readOnly, &byte, 0); }, DosErrorAccessDenied, "cutting through a read-only handle"},
        {[&] { return dosRead(writeOnly, &byte, 1); }, DosErrorAccessDenied, "read on a write-only handle"},
        {[&] { return dosRead(closed, &byte, 1); }, DosErrorInvalidHandle, "read on a closed handle"},
        {[&] { return dosWrite(-1, &byte, 1); }, DosErrorInvalidHandle, "write on handle -1"},
        {[&] { return dosSeek(1, 0, DosSeekStart); }, DosErrorInvalidHandle, "a handle this layer did not give out"},
        {[&] { return dosSeek(readOnly, 0, 3); }, DosErrorInvalidFunction, "origin 3"},
        {[&] { return dosSeek(readOnly, -1, DosSeekStart); }, DosErrorInvalidFunction, "before the start of the file"},
    };
    for (const Case& c : cases) {
        dosError = 0;
        EXPECT_EQ(c.call(), -1) << c.why;
        EXPECT_EQ(dosError, c.error) << c.why;
    }
    // 77 is just a marker: the handle is already closed, and the value must survive the call. Code
    // that cleans up after a failure can thus close its handle and still report the first error.
    dosError = 77;
    dosClose(closed);
    EXPECT_EQ(dosError, 77) << "dosClose leaves dosError alone";

    dosClose(readOnly);
    dosClose(writeOnly);
    EXPECT_EQ(readFile(at("users.bbs")), "abcdef");
}

// A write of no bytes sets the file's length to the current position. At position 2 "abcdef"
// becomes "ab"; at position 4, now two past the end, the file grows to four bytes, the new ones
// zero.
TEST_F(DosTest, WriteOfZeroBytesMakesThePositionTheEnd) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "abcdef"));
    int16_t h = dosOpen(at("users.bbs").c_str(), DosAccessReadWrite);
    ASSERT_GT(h, 0);
    EXPECT_EQ(dosSeek(h, 2, DosSeekStart), 2);
    EXPECT_EQ(dosWrite(h, "", 0), 0);
    EXPECT_EQ(readFile(at("users.bbs")), "ab");
    EXPECT_EQ(dosSeek(h, 4, DosSeekStart), 4);
    EXPECT_EQ(dosWrite(h, "", 0), 0);
    // The length is given because a string built from the literal alone would stop at the first
    // zero byte and compare as "ab".
    EXPECT_EQ(readFile(at("users.bbs")), std::string("ab\0\0", 4)) << "past the end it extends";
    char rest[8];
    EXPECT_EQ(dosRead(h, rest, sizeof rest), 0) << "at the end a read gives nothing";
    EXPECT_EQ(dosError, 0);
    dosClose(h);
}

// Positions are 32-bit: one beyond that range is refused, never given as a
// negative number, and the file pointer stays where it was.
TEST_F(DosTest, PositionsBeyondTheSignedRangeFail) {
    ASSERT_TRUE(writeFile(at("users.bbs"), ""));
    // The size is 2147483658, which is 11 more than INT32_MAX. Resizing leaves a hole instead of
    // writing two gigabytes.
    fs::resize_file(at("users.bbs"), (uintmax_t{1} << 31) + 10);   // sparse
    int16_t h = dosOpen(at("users.bbs").c_str(), DosAccessRead);
    ASSERT_GT(h, 0);
    ASSERT_EQ(dosSeek(h, 5, DosSeekStart), 5);
    // The end lies at 2147483658, which would come out as -2147483638 if squeezed into 32 bits.
    // The seek is refused instead, and the next one, which moves by 0 from the current position,
    // shows the pointer still at 5.
    EXPECT_EQ(dosSeek(h, 0, DosSeekEnd), -1);
    EXPECT_EQ(dosError, DosErrorInvalidFunction);
    EXPECT_EQ(dosSeek(h, 0, DosSeekCurrent), 5);
    // INT32_MAX is itself a valid position; one byte further is the first that is refused, again
    // without moving the pointer.
    ASSERT_EQ(dosSeek(h, INT32_MAX, DosSeekStart), INT32_MAX);
    EXPECT_EQ(dosSeek(h, 1, DosSeekCurrent), -1);
    EXPECT_EQ(dosSeek(h, 0, DosSeekCurrent), INT32_MAX);
    dosClose(h);
}

TEST_F(DosTest, HandleZeroIsNeverGivenOut) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "x"));
    // Closing descriptor 0 makes it the lowest free one, which the system gives to the next open.
    // The original is kept in a duplicate so that standard input can be put back.
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    ::close(0);
    int16_t h = dosOpen(at("users.bbs").c_str(), DosAccessRead);
    // This has to be asked before dup2 puts the old descriptor back, after which 0 would be open
    // again whatever dosOpen did.
    int zeroAfter = fcntl(0, F_GETFD);
    dup2(saved, 0);
    ::close(saved);

    EXPECT_GT(h, 0);
    EXPECT_EQ(zeroAfter, -1) << "descriptor 0 was moved, not kept as well";
    char byte;
    EXPECT_EQ(dosRead(h, &byte, 1), 1);
    dosClose(h);
}

TEST_F(DosTest, NoInheritBitMapsToCloseOnExec) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "x"));
    int16_t plain = dosOpen(at("users.bbs").c_str(), DosAccessRead);
    int16_t private_ = dosOpen(at("users.bbs").c_str(), DosAccessRead | DosNoInherit);
    ASSERT_GT(plain, 0);
    ASSERT_GT(private_, 0);
    // The handles go straight to fcntl because a handle is the descriptor's own number. Without
    // the bit the file stays open across an exec, as a DOS child program inherits its parent's
    // handles.
    EXPECT_EQ(fcntl(plain, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(private_, F_GETFD) & FD_CLOEXEC, 0);
    dosClose(plain);
    dosClose(private_);
}

// Every pair of opens of one file, as DOS sharing decides it: the second open
// fails when its access is denied by the first, or when it would deny an
// access the first already has.
TEST_F(DosTest, SharingModesConflictAsDosDecides) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "shared"));
    constexpr uint16_t R = DosAccessRead, W = DosAccessWrite, RW = DosAccessReadWrite;
    constexpr uint16_t DA = DosShareDenyAll, DW = DosShareDenyWrite, DR = DosShareDenyRead, DN = DosShareDenyNone;
    struct Case {
        uint16_t first;
        uint16_t second;
        bool allowed;
        const char* why;
    } cases[] = {
        {RW | DN, RW | DN, true, "deny none beside deny none"},
        {R | 0, RW | DN, true, "compatibility mode counts as deny none"},
        {R | DW, R | DW, true, "readers that deny writing"},
        {R | DW, RW | DN, false, "writer against a deny write"},
        {RW | DN, R | DW, false, "deny write against an existing writer"},
        {R | DR, R | DN, false, "reader against a deny read"},
        {RW | DN, W | DR, false, "deny read against an existing reader"},
        {W | DN, R | DR, true, "deny read does not stop a writer-only open"},
        {W | DR, W | DR, true, "writers that deny reading"},
        {R | DA, R | DN, false, "anything against deny all"},
        {R | DN, R | DA, false, "deny all while the file is open"},
        {R | DN, R | DW, true, "deny write beside a reader"},
    };
    // The second open uses an upper-case name with a backslash, so the conflict must be found by
    // the file and not by the string. Both sides count: in the row "deny write against an existing
    // writer" the first open denies nothing, yet the second fails because it would deny the write
    // access already in use.
    for (const Case& c : cases) {
        int16_t first = dosOpen(at("users.bbs").c_str(), c.first);
        ASSERT_GT(first, 0) << c.why;
        int16_t second = dosOpen((dir.path() + "\\USERS.BBS").c_str(), c.second);
        EXPECT_EQ(second > 0, c.allowed) << c.why;
        if (!c.allowed) {
            EXPECT_EQ(dosError, DosErrorSharingViolation) << c.why;
        }
        dosClose(second);
        dosClose(first);
        // The second mode is tried alone, once for refused and allowed rows alike. It must
        // succeed, which shows that the refusal came from the first open and that a close gives up
        // its claim.
        int16_t afterwards = dosOpen(at("users.bbs").c_str(), c.second);
        EXPECT_GT(afterwards, 0) << c.why << ": closing released the first open's claim";
        dosClose(afterwards);
    }
}

TEST_F(DosTest, CreateLeavesAFileThatIsOpenElsewhereUntouched) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "in use"));
    int16_t reader = dosOpen(at("users.bbs").c_str(), DosAccessRead | DosShareDenyNone);
    ASSERT_GT(reader, 0);
    // The reader denies nothing, and the create is refused all the same. The sharing check has to
    // come before the cut: a create that emptied the file first would report the right error and
    // still lose "in use".
    EXPECT_EQ(dosCreate(at("users.bbs").c_str()), -1);
    EXPECT_EQ(dosError, DosErrorSharingViolation);
    EXPECT_EQ(readFile(at("users.bbs")), "in use");
    dosClose(reader);
}

// Sharing holds between processes: a child keeps the file open denying
// writers while the parent tries.
TEST_F(DosTest, SharingModesHoldBetweenProcesses) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "shared"));
    // The pipes put the two processes in step. The child writes one byte when its open is done,
    // and then waits on the other pipe, keeping its claim until the parent has made its attempts.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int16_t h = dosOpen(at("users.bbs").c_str(), DosAccessRead | DosShareDenyWrite);
        char ready = h > 0 ? 'y' : 'n', go;
        (void)!::write(toParent[1], &ready, 1);
        (void)!::read(toChild[0], &go, 1);
        // _exit ends the child on the spot. Returning would let it run on through the rest of the
        // test program as a second copy, with the parent's fixture to tear down.
        _exit(0);
    }
    char ready = 0;
    ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'y');

    int16_t writer = dosOpen(at("users.bbs").c_str(), DosAccessReadWrite);
    // Saved at once, because the next open may change dosError before the checks below get to it.
    uint16_t writerError = dosError;
    int16_t reader = dosOpen(at("users.bbs").c_str(), DosAccessRead);
    dosClose(reader);

    (void)!::write(toChild[1], "g", 1);
    int status = 0;
    // The child must be gone before the next open, or its claim might still stand. It never calls
    // dosClose, so the end of the process is what releases it.
    waitpid(child, &status, 0);
    int16_t writerAfter = dosOpen(at("users.bbs").c_str(), DosAccessReadWrite);
    dosClose(writerAfter);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);

    EXPECT_EQ(writer, -1);
    EXPECT_EQ(writerError, DosErrorSharingViolation);
    EXPECT_GT(reader, 0);
    EXPECT_GT(writerAfter, 0) << "the child's claim ended with it";
}

// Another program's lock on bytes of the file, as a node takes it: classic
// (F_SETLK) or on its open file description. True when it was granted.
bool nodeLock(int fd, int command, short type, off_t start, off_t length) {
    // Zeroing the structure also clears l_pid, which Linux requires to be 0 for open file
    // description locks. A length of 0 means up to the end of the file, however far it grows.
    flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return fcntl(fd, command, &range) == 0;
}

TEST_F(DosTest, RecordLocksKeepOthersOutAndLeaveTheSharingModesAlone) {
    ASSERT_TRUE(writeFile(at("users.bbs"), std::string(4096, 'u')));
    int16_t h = dosOpen(at("users.bbs").c_str(), DosAccessReadWrite | DosShareDenyWrite);
    ASSERT_GT(h, 0);

    // A node in a process of its own holds a classic lock on the second
    // record (closing any descriptor of the file would drop it in this one).
    // The sharing claim of the open does not stand in its way, nor its
    // record lock in the way of the sharing checks.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = ::open(at("users.bbs").c_str(), O_RDWR);
        // The child locks bytes 1016 to 2031. The parent's dosLock on 2000 to 2009 below falls
        // inside them and is refused, then granted once the child has ended.
        char ready = nodeLock(fd, F_SETLK, F_WRLCK, 1016, 1016) ? 'y' : 'n', go;
        (void)!::write(toParent[1], &ready, 1);
        (void)!::read(toChild[0], &go, 1);
        _exit(0);
    }
    char ready = 0;
    ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
    EXPECT_EQ(ready, 'y');
    int16_t reader = dosOpen(at("users.bbs").c_str(), DosAccessRead);
    EXPECT_GT(reader, 0);
    dosClose(reader);
    EXPECT_EQ(dosOpen(at("users.bbs").c_str(), DosAccessReadWrite), -1) << "deny write still holds";
    EXPECT_FALSE(dosLock(h, 2000, 10));
    EXPECT_EQ(dosError, DosErrorLockViolation);
    (void)!::write(toChild[1], "g", 1);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
    EXPECT_TRUE(dosLock(h, 2000, 10)) << "the node's lock ended with it";
    EXPECT_TRUE(dosUnlock(h, 2000, 10));

    int node = ::open(at("users.bbs").c_str(), O_RDWR);
    ASSERT_GE(node, 0);
    EXPECT_TRUE(dosLock(h, 0, 1016));
    // Classic locks of one process never conflict with each other, and node is open in this same
    // process. That F_SETLK is refused too shows that dosLock does not take a classic lock. The
    // refused F_RDLCK shows that its lock is exclusive.
    for (int command : {F_SETLK, F_OFD_SETLK}) {
        EXPECT_FALSE(nodeLock(node, command, F_WRLCK, 500, 4)) << command;
        EXPECT_FALSE(nodeLock(node, command, F_RDLCK, 0, 1)) << command;
    }
    EXPECT_TRUE(dosUnlock(h, 0, 1016));
    // This lock on bytes 500 to 503 stays on node, so the dosLock of 0 to 1015 that follows meets
    // it. It can be granted only because the unlock just before gave up the whole range.
    EXPECT_TRUE(nodeLock(node, F_OFD_SETLK, F_WRLCK, 500, 4));
    EXPECT_FALSE(dosLock(h, 0, 1016)) << "the node's open file description lock keeps the pass out";
    EXPECT_EQ(dosError, DosErrorLockViolation);

    // Beyond the end of the file is lockable; nonsense ranges and handles are not.
    EXPECT_TRUE(dosLock(h, 8192, 1016));
    EXPECT_FALSE(dosLock(h, 0, 0));
    EXPECT_EQ(dosError, DosErrorInvalidFunction);
    EXPECT_FALSE(dosLock(h, -1, 10));
    EXPECT_EQ(dosError, DosErrorInvalidFunction);
    EXPECT_FALSE(dosLock(31000, 0, 10));
    EXPECT_EQ(dosError, DosErrorInvalidHandle);

    // Closing the handle drops its locks.
    dosClose(h);
    // The handle still held 8192 to 9207 when it was closed. The same range is now free for node,
    // although no dosUnlock was called for it.
    EXPECT_TRUE(nodeLock(node, F_SETLK, F_WRLCK, 8192, 1016));
    ::close(node);
}

// Another program locks the whole file, as lockf does: the lock covers the
// bytes the sharing modes are kept on, but it is no open of this layer and
// denies nobody anything.
TEST_F(DosTest, WholeFileLocksOfOtherProgramsDenyNoOpen) {
    ASSERT_TRUE(writeFile(at("users.bbs"), std::string(2032, 'u')));
    struct Case {
        int command;
        short type;
        const char* why;
    } cases[] = {
        {F_SETLK, F_RDLCK, "a shared lock on the whole file"},
        {F_SETLK, F_WRLCK, "an exclusive lock on the whole file"},
        {F_OFD_SETLK, F_RDLCK, "a shared open file description lock on the whole file"},
    };
    for (const Case& c : cases) {
        int toChild[2], toParent[2];
        ASSERT_EQ(pipe(toChild), 0);
        ASSERT_EQ(pipe(toParent), 0);
        // Each row gets a child of its own, since a classic lock belongs to a process and would
        // not conflict with anything the parent itself locks that way.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int fd = ::open(at("users.bbs").c_str(), O_RDWR);
            char ready = nodeLock(fd, c.command, c.type, 0, 0) ? 'y' : 'n', go;
            (void)!::write(toParent[1], &ready, 1);
            (void)!::read(toChild[0], &go, 1);
            _exit(0);
        }
        char ready = 0;
        // A check that does not end the test: the parent has to go on, so that the child is let go
        // and waited for even when the lock was not granted.
        EXPECT_EQ(::read(toParent[0], &ready, 1), 1);
        EXPECT_EQ(ready, 'y') << c.why;

        // Each handle is closed before the next mode is tried. The modes would otherwise deny one
        // another, the last one above all, and a refusal could not be laid to the other program's
        // lock.
        for (uint16_t mode : {DosAccessRead | DosShareDenyNone, DosAccessReadWrite | DosShareDenyNone,
                              DosAccessRead | DosShareDenyWrite, DosAccessReadWrite | DosShareDenyAll}) {
            int16_t h = dosOpen(at("users.bbs").c_str(), mode);
            EXPECT_GT(h, 0) << c.why << ", mode " << mode << ": error " << dosError;
            char got[4] = {};
            // These bytes lie under the other program's lock, too. Such locks are advisory, so a
            // plain read goes through even against an exclusive one.
            EXPECT_EQ(dosReadAt(h, 1016, got, 4), 4) << c.why;
            dosClose(h);
        }

        (void)!::write(toChild[1], "g", 1);
        int status = 0;
        waitpid(child, &status, 0);
        for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
    }
}

TEST_F(DosTest, PositionedTransfersLeaveTheFilePointerAlone) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "0123456789"));
    int16_t h = dosOpen(at("users.bbs").c_str(), DosAccessReadWrite);
    ASSERT_GT(h, 0);
    // The pointer is set to 2 so that any use of it shows. All transfers up to the next seek name
    // their own offset, and the read of "23" later proves that none of them moved it.
    ASSERT_EQ(dosSeek(h, 2, DosSeekStart), 2);
    char got[8] = {};
    EXPECT_EQ(dosReadAt(h, 6, got, 8), 4) << "fewer only at the end";
    EXPECT_EQ(std::string(got, 4), "6789");
    // Bytes 8 to 10 are written in a file of ten, so the last one makes it grow to eleven.
    EXPECT_EQ(dosWriteAt(h, 8, "XYZ", 3), 3);
    // Unlike dosWrite, a positioned write of no bytes does not set the length; the file keeps
    // everything after offset 0 and after the pointer.
    EXPECT_EQ(dosWriteAt(h, 0, "", 0), 0) << "no cut at the pointer";
    EXPECT_EQ(dosReadAt(h, -1, got, 1), -1);
    EXPECT_EQ(dosError, DosErrorInvalidFunction);
    EXPECT_EQ(dosSeek(h, 0, DosSeekCurrent), 2);
    EXPECT_EQ(dosRead(h, got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "23");
    dosClose(h);
    EXPECT_EQ(readFile(at("users.bbs")), "01234567XYZ");

    int16_t readOnly = dosOpen(at("users.bbs").c_str(), DosAccessRead);
    EXPECT_EQ(dosWriteAt(readOnly, 0, "A", 1), -1);
    EXPECT_EQ(dosError, DosErrorAccessDenied);
    dosClose(readOnly);
}

// The access a handle was opened with is known from its open: a pass that
// writes every tenth record asks the system nothing more than the writes.
TEST_F(DosTest, TransfersCheckTheHandlesAccessWithoutAskingTheSystem) {
    ASSERT_TRUE(writeFile(at("users.bbs"), "0123456789"));
    int16_t h = dosOpen(at("users.bbs").c_str(), DosAccessReadWrite | DosShareDenyNone);
    int16_t readOnly = dosOpen(at("users.bbs").c_str(), DosAccessRead);
    ASSERT_GT(h, 0);
    ASSERT_GT(readOnly, 0);
    char got[4] = {};
    // Cleared only after both opens, so that whatever they asked of the system does not count.
    dosHooks().fcntls = 0;
    // The positioned write gives "01ab456789" and leaves the pointer at 0. "cd" then goes over the
    // first two bytes and moves it to 2, where the empty write cuts the file. The read of four
    // bytes therefore gets 2.
    EXPECT_EQ(dosWriteAt(h, 2, "ab", 2), 2);
    EXPECT_EQ(dosWrite(h, "cd", 2), 2);
    EXPECT_EQ(dosWrite(h, "", 0), 0);
    EXPECT_EQ(dosReadAt(h, 0, got, 4), 2);
    EXPECT_EQ(dosWrite(readOnly, "x", 1), -1);
    EXPECT_EQ(dosError, DosErrorAccessDenied);
    EXPECT_EQ(dosHooks().fcntls, 0);
    dosClose(readOnly);
    dosClose(h);
    EXPECT_EQ(readFile(at("users.bbs")), "cd");
}

TEST_F(DosTest, WriteFaultHooksStrikeTheChosenWrites) {
    ASSERT_TRUE(writeFile(at("users.bbs"), ""));
    int16_t h = dosOpen(at("users.bbs").c_str(), DosAccessReadWrite);
    ASSERT_GT(h, 0);

    // The fault is given as a system error number and seen as a DOS code: ENOSPC becomes disk
    // full. It strikes once and writes nothing, so the same call succeeds right after it.
    failNextWrite(ENOSPC);
    EXPECT_EQ(dosWrite(h, "abc", 3), -1);
    EXPECT_EQ(dosError, DosErrorDiskFull);
    EXPECT_EQ(dosWrite(h, "abc", 3), 3) << "only the next write";

    shortNextWrite(1);
    EXPECT_EQ(dosWrite(h, "def", 3), 1);
    EXPECT_EQ(dosError, 0) << "a short write is no error, as on DOS";

    // A fault can also wait: this one lets the write of "g" through and strikes the one of "h".
    // EIO comes out as general failure.
    dosHooks().fault(DosCall::Write) = DosFault{1, 1, EIO, -1};
    EXPECT_EQ(dosWrite(h, "g", 1), 1);
    EXPECT_EQ(dosWrite(h, "h", 1), -1);
    EXPECT_EQ(dosError, DosErrorGeneralFailure);
    dosClose(h);

    // What reached the file is "abc", then the single byte "d" of the shortened write, then "g".
    EXPECT_EQ(readFile(at("users.bbs")), "abcdg");
    // Failed and shortened writes count as well: two of "abc" and one each of "def", "g" and "h".
    // The file helpers around them do not go through the hooks, so only one open and one close are
    // seen.
    EXPECT_EQ(dosHooks().writes, 5);
    EXPECT_EQ(dosHooks().opens, 1);
    EXPECT_EQ(dosHooks().closes, 1);
}

// Runs as an unprivileged user when the tests run as root, who would pass
// every permission check.
TEST_F(DosTest, FilesWithoutPermissionAreDenied) {
    ASSERT_TRUE(writeFile(at("unreadable.bbs"), "x"));
    ASSERT_TRUE(writeFile(at("readonly.bbs"), "x"));
    // Others need to read and search the directory, because the child may run as a different user.
    // With the way there open, only the permissions of the files themselves decide the results.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(at("unreadable.bbs"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    fs::permissions(at("readonly.bbs"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Dropping root cannot be undone, so it is done in a child and the test process keeps its
    // rights for the tests that follow.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to go first: once the user is no longer root, changing the group is
        // refused. Status 100 lies outside the sums of the four bits, which reach 15 at most, so
        // it cannot be taken for a failed check.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        // Checks made with the test macros would be recorded in the child and lost with it. One
        // bit per check carries them all in the exit status; 6, for example, means that the second
        // and third failed.
        int failures = 0;
        if (dosOpen(at("unreadable.bbs").c_str(), DosAccessRead) != -1 || dosError != DosErrorAccessDenied) failures |= 1;
        if (dosOpen(at("readonly.bbs").c_str(), DosAccessReadWrite) != -1 || dosError != DosErrorAccessDenied) failures |= 2;
        if (dosCreate(at("readonly.bbs").c_str()) != -1 || dosError != DosErrorAccessDenied) failures |= 4;
        // The counterpart to the refusals: the same file opens for reading, so the denials above
        // are not simply a directory the child could not get into.
        if (dosOpen(at("readonly.bbs").c_str(), DosAccessRead) <= 0) failures |= 8;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read the bits from.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 100) << "could not drop privileges";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 read without permission, 2 write without permission, "
                                         "4 create over a read-only file, 8 plain read";
    // The refused create must not have cut the file on its way to the error.
    EXPECT_EQ(readFile(at("readonly.bbs")), "x");
}

}  // namespace
}  // namespace rosterix
