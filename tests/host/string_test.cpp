// Tests of String: capacity steps, editing, search, justification, paths, and
// what it does when the host refuses a buffer.
#include "host/String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Crc.h"
#include "tests/scripted/ScriptedHost.h"

namespace rosterix {
namespace {

// Runs String through its editing, search, path and number operations on a scripted host whose
// allocations can be watched or refused. Most tests walk a table: build a String, apply one
// operation and hand the result to expectText, which checks text, length and capacity together.
// recordRequests and refuseAllocations set the same host hook, so a later call replaces the
// earlier one, and Strings that must already own a block are built before it. Strings are locals
// of the test bodies, so they are destroyed before TearDown compares the host's allocations with
// its frees.
class StringTest : public ::testing::Test {
protected:
    // Every block size String asks the host for, from now on.
    void recordRequests() {
        // The hook sees each size before the block is granted. Returning false lets the allocation
        // go ahead, so recording does not change how String behaves.
        host.failAllocation = [this](size_t size) {
            requests.push_back(size);
            return false;
        };
    }
    void refuseAllocations() {
        // Stays in force until failAllocation is set again; a test that wants memory back resets
        // it to nullptr.
        host.failAllocation = [](size_t) { return true; };
    }
    // Every block a test's Strings took has been given back.
    void TearDown() override { EXPECT_EQ(host.allocations, host.frees); }

    ScriptedHost host;
    std::vector<size_t> requests;
};

// The text, and the capacity that belongs to its length: a stray resize or a
// missed one both show here.
void expectText(const String& s, const std::string& expected) {
    // The std::string copy ends at the first NUL, so the length check that follows catches a
    // length field that disagrees with the terminator.
    EXPECT_EQ(std::string(s.text()), expected);
    EXPECT_EQ(s.length(), static_cast<int16_t>(expected.size()));
    // Demands the exact step, not just enough room: "abc" in a 49-byte block fails, because
    // capacityFor(3) is 17. Strings with reserved room or a refused resize are therefore checked
    // with EXPECT_STREQ instead.
    EXPECT_EQ(s.capacity(), capacityFor(static_cast<int>(expected.size()))) << "for \"" << expected << "\"";
}

// The length is rounded up to a multiple of 16 and one byte is added for the terminator: 33
// becomes 48 + 1 = 49. Length 0 takes no step and needs 1.
TEST_F(StringTest, CapacityGrowsInStepsOf16PlusTerminator) {
    struct Case {
        int length;
        int16_t capacity;
    } cases[] = {
        {0, 1},    // only the terminator
        {1, 17},   // first step
        {15, 17},
        {16, 17},  // a full step still fits
        {17, 33},  // one past the step
        {32, 33},
        {33, 49},
        {79, 81},  // a screen line
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capacityFor(c.length), c.capacity) << c.length;
        // The temporary std::string lives until the end of this statement, long enough for the
        // constructor to read its text.
        String s(std::string(static_cast<size_t>(c.length), 'x').c_str());
        EXPECT_EQ(s.capacity(), c.capacity) << c.length;
    }
    EXPECT_EQ(String().capacity(), 1);
    EXPECT_EQ(String().length(), 0);
}

TEST_F(StringTest, BufferMovesOnlyWhenTheLengthCrossesAStep) {
    String fifteen("123456789012345");
    String sixteen("1234567890123456");
    String forty(std::string(40, 'x').c_str());
    // Set only after the three Strings exist, so the list holds none of the blocks their
    // constructors asked for.
    recordRequests();

    // 15 + 1 characters still fit the 17-byte block, so the host is not asked.
    fifteen.append('x');
    EXPECT_TRUE(requests.empty());
    sixteen.append('x');
    // Comparing the whole vector also proves that a single request was made: 17 characters need 32
    // + 1 bytes.
    EXPECT_EQ(requests, std::vector<size_t>{33});
    requests.clear();
    forty.assign("abc");
    EXPECT_EQ(requests, std::vector<size_t>{17});   // shrinking gives memory back

    expectText(fifteen, "123456789012345x");
    expectText(sixteen, "1234567890123456x");
    expectText(forty, "abc");
}

// A fill character of 0 makes the count a reservation: String(0, 20) has length 0 but capacity 33,
// the step for 20 characters. Appending "ab" then brings it down to 17, so reserved room does not
// outlast the next change.
TEST_F(StringTest, FillConstructorRepeatsTheCharacterOrReservesRoom) {
    expectText(String('x', 3), "xxx");
    expectText(String('x', 0), "");
    String reserved(0, 20);
    EXPECT_STREQ(reserved.text(), "");
    EXPECT_EQ(reserved.capacity(), 33);
    reserved.append("ab");   // the next change brings the capacity in line
    expectText(reserved, "ab");
}

TEST_F(StringTest, AssignAndAppendCopeWithTheirOwnText) {
    String s("abc");
    // Source and destination are the same buffer here, so the copy must not run on into characters
    // it has just written or lose its end at the overwritten terminator.
    s.append(s);
    expectText(s, "abcabc");
    s.append(s.text() + 4);
    expectText(s, "abcabcbc");
    const String& same = s;   // through a reference, as self-assignment comes about in real code
    s = same;
    expectText(s, "abcabcbc");
    // The source is the tail of the text being replaced: offset 5 of "abcabcbc" is "cbc", which
    // has to move to the front intact.
    s.assign(s.text() + 5);
    expectText(s, "cbc");

    String chain;
    // append returns the String, which allows the chain. The final NUL adds nothing; were it
    // counted, the length would be 8 instead of 7 and expectText would fail.
    chain.append('[').append("flags").append(String("]")).append('\0');
    expectText(chain, "[flags]");
}

TEST_F(StringTest, ConcatenationLeavesItsOperands) {
    String left("Access");
    String right(" Flags");
    expectText(left + right, "Access Flags");
    expectText(left + " On", "Access On");
    expectText("The" + right, "The Flags");
    expectText(left, "Access");
    expectText(right, " Flags");
}

TEST_F(StringTest, CopiesAndMovesKeepTheirOwnBlocks) {
    String original("users");
    String copy(original);
    copy.append('!');
    expectText(original, "users");
    expectText(copy, "users!");

    String moved(std::move(copy));
    expectText(moved, "users!");
    EXPECT_STREQ(copy.text(), "");   // a moved-from String reads as empty
    // A moved-from String can be filled again and gets a block of its own, without touching the
    // one that was moved away.
    copy.append("again");
    expectText(copy, "again");
    // The target already owns the block with "users!". The assignment must see that it is given
    // back, or the counts in TearDown differ.
    moved = std::move(original);
    expectText(moved, "users");
}

TEST_F(StringTest, FindIgnoresCaseOnlyWhenAsked) {
    struct Case {
        const char* pattern;
        bool exactCase;
        // Counted from 0, with -1 for no match.
        int16_t position;
    } cases[] = {
        {"e", false, 1},    // lower case finds upper case
        {"X", false, -1},   // absent
        {"", false, 0},     // the empty pattern is at the start
        {"e", true, -1},    // exact case no longer matches
        {"ED", true, 1},
        {"d", false, 2},    // the last position is searched
        {"LEDS", false, -1},   // longer than the text
    };
    String s("LED");
    for (const Case& c : cases) EXPECT_EQ(s.find(c.pattern, c.exactCase), c.position) << c.pattern;
}

TEST_F(StringTest, TrimTakesOnlySpaceTabAndLineFeed) {
    struct Case {
        // The three trims share one signature, so a row can name the member function and the loop
        // can call it on its String.
        void (String::*trim)();
        const char* before;
        const char* after;
    } cases[] = {
        {&String::trim, "\r abc\t\n", "\r abc"},       // carriage return is no blank
        {&String::trim, " \t\nab c\n", "ab c"},        // inner blanks stay
        {&String::trimLeft, "  abc  ", "abc  "},
        {&String::trimRight, "  abc  ", "  abc"},
        {&String::trim, " \t\n \t\n \t\n \t\n \t\n \t", ""},   // all blank, 17 long: back to capacity 1
        {&String::trimLeft, "", ""},
    };
    for (const Case& c : cases) {
        String s(c.before);
        (s.*c.trim)();
        expectText(s, c.after);
    }
}

// A letter is raised unless the character before it is a letter, and lowered otherwise. In "2nd"
// the n follows a digit and becomes N, while the d follows a letter and stays small.
TEST_F(StringTest, CapitalizeWordsLowersLettersThatFollowALetter) {
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        {"C:\\BBS\\USERS.BBS", "C:\\Bbs\\Users.Bbs"},
        {"o'neil SMITH", "O'Neil Smith"},
        {"2nd", "2Nd"},   // a digit is no letter
        {"", ""},
    };
    for (const Case& c : cases) {
        String s(c.before);
        s.capitalizeWords();
        expectText(s, c.after);
    }
}

TEST_F(StringTest, CaseConversionsChangeLettersOnly) {
    String s("Users.Bbs 1a");
    s.toUpper();
    expectText(s, "USERS.BBS 1A");
    s.toLower();
    expectText(s, "users.bbs 1a");
}

TEST_F(StringTest, ColourCodesAreTheBytes1To7And17To23) {
    // The escapes are hexadecimal: \x11 to \x17 on the next line are the bytes 17 to 23.
    EXPECT_EQ(countColorCodes("\x01\x02\x03\x04\x05\x06\x07"), 7);
    EXPECT_EQ(countColorCodes("\x11\x12\x13\x14\x15\x16\x17"), 7);
    // 8, 16 and 24 lie just outside the two ranges, and \xff is negative where char is signed;
    // none of them may count.
    EXPECT_EQ(countColorCodes("\x08\x09\x10\x18\x1b abc \xff"), 0);
    EXPECT_EQ(countColorCodes("\x07" "Title"), 1);
}

// Padding is the width less the columns of the untrimmed text, added to the trimmed text. For "
// abc " at width 9 that is 9 - 5 = 4 blanks after "abc", so the result is 7 long, not 9. Centring
// "Titles" in 79 leaves 73, split into 36 and 37. With a colour code the result is 80 bytes for 79
// columns.
TEST_F(StringTest, JustifyPadsToScreenColumnsLeavingColourCodesOut) {
    struct Case {
        const char* before;
        int mode;
        int width;
        std::string after;
        const char* why;
    } cases[] = {
        {"Title", JustifyCentre, 79, std::string(37, ' ') + "Title" + std::string(37, ' '), "even padding"},
        {"Titles", JustifyCentre, 79, std::string(36, ' ') + "Titles" + std::string(37, ' '), "odd: more on the right"},
        {"\x07Title", JustifyCentre, 79, std::string(37, ' ') + "\x07Title" + std::string(37, ' '), "a colour code takes no column"},
        {"abc", JustifyLeft, 6, "abc   ", "left"},
        {"abc", JustifyRight, 6, "   abc", "right"},
        {" abc ", JustifyLeft, 9, "abc    ", "width measured before the trim"},
        {" abc ", JustifyRight, 0, "abc", "width 0 only trims"},
        {" abc ", JustifyRight, 5, "abc", "no wider than the text: only trims"},
        {" abc ", 3, 20, "abc", "unknown mode: only trims"},
    };
    for (const Case& c : cases) {
        String s(c.before);
        s.justify(c.mode, c.width);
        // expectText reports failures at its own lines; the trace adds which row was running.
        SCOPED_TRACE(c.why);
        expectText(s, c.after);
    }
}

TEST_F(StringTest, AppendBackslashAddsOneUnlessPresentOrEmpty) {
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        {"C:\\BBS", "C:\\BBS\\"},
        {"C:\\BBS\\", "C:\\BBS\\"},
        {"", ""},   // an empty directory is the current one, not the root
    };
    for (const Case& c : cases) {
        String s(c.before);
        s.appendBackslash();
        expectText(s, c.after);
    }
}

TEST_F(StringTest, ComparisonsOrderBytesAsUnsigned) {
    String s("abc");
    EXPECT_TRUE(s == "abc");
    EXPECT_TRUE(s == String("abc"));
    EXPECT_FALSE(s == "ABC");
    EXPECT_FALSE(s == "abcd");
    EXPECT_TRUE(s < "abd");
    EXPECT_TRUE(s < "abcd");
    EXPECT_TRUE(s > "ab");
    // 0xe4 is 228 and sorts after 'c' (99). Compared as signed char it would be -28 and sort
    // before it.
    EXPECT_TRUE(s < String("ab\xe4"));   // high bytes sort after ASCII
    EXPECT_TRUE("abd" > s);
}

TEST_F(StringTest, SmallAssignmentsAndNumbers) {
    String s("old");
    s.assign('x');
    expectText(s, "x");
    s.assignNumber(-1234567L);
    expectText(s, "-1234567");
    // Appends the digits as text and does no arithmetic: "-1234567" followed by "89".
    s.appendNumber(89);
    expectText(s, "-123456789");
    s.makeEmpty();
    expectText(s, "");
    // An empty String has no last character and answers 0.
    EXPECT_EQ(s.lastChar(), 0);
    EXPECT_EQ(String("ab").lastChar(), 'b');
}

TEST_F(StringTest, Crc16OfItsTextAndOfItsUpperCase) {
    EXPECT_EQ(String("").crc16(), 0);
    String mixed("Users.Bbs");
    EXPECT_EQ(mixed.crc16Upper(), crc16("USERS.BBS"));
    EXPECT_NE(mixed.crc16(), mixed.crc16Upper());
    // crc16Upper works as if on upper-case text but must leave the String's own letters alone.
    expectText(mixed, "Users.Bbs");
}

TEST_F(StringTest, EraseInsertAndSubstring) {
    struct EraseCase {
        int position, count;
        const char* after;
    } erases[] = {
        {1, 2, "adef"},
        {2, 0, "ab"},       // count 0 cuts there
        {4, 10, "abcd"},    // count past the end cuts too
        {0, 6, ""},
        {6, 1, "abcdef"},   // at the end: nothing
        {-1, 1, "abcdef"},
    };
    // A fresh String for each row, since erase edits in place.
    for (const EraseCase& c : erases) {
        String s("abcdef");
        s.erase(c.position, c.count);
        expectText(s, c.after);
    }

    struct InsertCase {
        int position;
        const char* text;
        const char* after;
    } inserts[] = {
        {0, "xy", "xyabc"},
        {2, "xy", "abxyc"},
        {3, "xy", "abcxy"},
        {6, "xy", "abc   xy"},   // blanks fill the gap
        {1, "", "abc"},
    };
    for (const InsertCase& c : inserts) {
        String s("abc");
        s.insert(c.position, c.text);
        expectText(s, c.after);
    }
    String own("abc");
    // The inserted text is the String itself, so it must be taken as it stood before the gap
    // opened: "a" + "abc" + "bc".
    own.insert(1, own.text());
    expectText(own, "aabcbc");

    struct SubstringCase {
        int position, count;
        const char* part;
    } parts[] = {
        {1, 3, "bcd"},
        {2, 0, "cdef"},   // count 0: up to the end
        {4, 9, "ef"},
        {6, 1, ""},
    };
    String source("abcdef");
    for (const SubstringCase& c : parts) expectText(source.substring(c.position, c.count), c.part);
    expectText(source, "abcdef");
}

TEST_F(StringTest, DropFirstAndLastRemoveOnlyAMatchingCharacter) {
    String s("\\path\\");
    EXPECT_TRUE(s.dropLast('\\'));
    // The last character is now 'h', so the call returns false and removes nothing.
    EXPECT_FALSE(s.dropLast('\\'));
    EXPECT_TRUE(s.dropFirst('\\'));
    EXPECT_FALSE(s.dropFirst('x'));
    expectText(s, "path");
    EXPECT_TRUE(s.dropFirst(0));   // 0: whatever it is
    EXPECT_TRUE(s.dropLast(0));
    expectText(s, "at");
    String empty;
    EXPECT_FALSE(empty.dropFirst(0));
    EXPECT_FALSE(empty.dropLast(0));
}

// A count of 0 means no limit, and the return value is the number of replacements made. The search
// resumes behind each replacement, so "a" to "aa" ends after two.
TEST_F(StringTest, ReplaceCountsWhatItReplaced) {
    struct Case {
        const char* pattern;
        const char* replacement;
        int count;
        bool exactCase;
        int replaced;
        const char* after;
        const char* why;
    } cases[] = {
        {"a", "xyz", 0, true, 2, "xyzbxyzcA", "all"},
        {"a", "", 2, true, 2, "bcA", "at most two, shrinking"},
        {"A", "-", 0, false, 3, "-b-c-", "case ignored"},
        {"A", "-", 0, true, 1, "abac-", "exact case"},
        {"a", "aa", 0, true, 2, "aabaacA", "replacement holding the pattern is not searched again"},
        {"", "x", 0, true, 0, "abacA", "empty pattern"},
        {"q", "x", 0, true, 0, "abacA", "absent"},
    };
    for (const Case& c : cases) {
        String s("abacA");
        SCOPED_TRACE(c.why);
        EXPECT_EQ(s.replace(c.pattern, c.replacement, c.count, c.exactCase), c.replaced);
        expectText(s, c.after);
    }
    String own("a-b-c");
    EXPECT_EQ(own.replace(own.text() + 1, "+", 0, true), 1);   // the pattern "-b-c" lives in the text
    expectText(own, "a+");
}

TEST_F(StringTest, PathOperations) {
    struct Case {
        // The path operations take different arguments, so each row wraps its call in a lambda
        // without captures, which converts to this plain function pointer.
        void (*apply)(String&);
        const char* before;
        const char* after;
        const char* why;
    } cases[] = {
        {[](String& s) { s.fileNamePart(); }, "C:\\BBS\\USERS.BBS", "USERS.BBS", "backslash"},
        {[](String& s) { s.fileNamePart(); }, "/bbs/data/users.bbs", "users.bbs", "slash"},
        {[](String& s) { s.fileNamePart(); }, "USERS.BBS", "USERS.BBS", "no directory"},
        {[](String& s) { s.fileNamePart(); }, "C:\\BBS\\", "", "no file name"},
        {[](String& s) { s.directoryPart(); }, "C:\\BBS\\USERS.BBS", "C:\\BBS\\", "keeps the separator"},
        {[](String& s) { s.directoryPart(); }, "USERS.BBS", "", "no directory"},
        {[](String& s) { s.cutAtDot(); }, "C:\\BBS.DIR\\USERS.BBS", "C:\\BBS", "the first dot of all"},
        {[](String& s) { s.cutAtDot(); }, "USERS", "USERS", "no dot"},
        {[](String& s) { s.setExtension("TXT"); }, "C:\\BBS\\USERS.BBS", "C:\\BBS\\USERS.TXT", "replaced"},
        {[](String& s) { s.setExtension(".TXT"); }, "C:\\BBS.DIR\\USERS", "C:\\BBS.DIR\\USERS.TXT", "added; the directory's dot is not the name's"},
        {[](String& s) { s.setExtension(""); }, "USERS.BBS", "USERS", "removed"},
        {[](String& s) { s.shortenPath(20); }, "C:\\BBS\\DATA\\USERS\\USERS.BBS", "C:\\...\\USERS.BBS", "two directories dropped"},
        {[](String& s) { s.shortenPath(22); }, "C:\\BBS\\DATA\\USERS\\USERS.BBS", "C:\\...\\USERS\\USERS.BBS", "one is enough"},
        {[](String& s) { s.shortenPath(27); }, "C:\\BBS\\DATA\\USERS\\USERS.BBS", "C:\\BBS\\DATA\\USERS\\USERS.BBS", "fits already"},
        {[](String& s) { s.shortenPath(5); }, "C:\\USERS.BBS", "C:\\USERS.BBS", "no directory to drop"},
        {[](String& s) { s.shortenPath(5); }, "USERS.BBS", "USERS.BBS", "no backslash"},
    };
    // The long sample path has 27 characters and stays whole at width 27. Putting "..." for
    // leading directories gives 22 characters at width 22 and 16 at width 20. A path with no
    // directory to drop stays longer than asked.
    for (const Case& c : cases) {
        String s(c.before);
        c.apply(s);
        SCOPED_TRACE(c.why);
        expectText(s, c.after);
    }
    String own("NAME.BBS");
    // The new extension "BBS" points into the very part being replaced, so it must survive the
    // cutting of the old one.
    own.setExtension(own.text() + 5);
    expectText(own, "NAME.BBS");
}

TEST_F(StringTest, RefusedBufferLeavesTheTextAsItWas) {
    String s("1234567890123456");
    String shrinking(std::string(40, 'y').c_str());
    // Both Strings already own blocks here: s is full at 16 of 17 bytes, shrinking sits in 49.
    refuseAllocations();

    s.append('x');
    s.append("longer text");
    s.insert(3, "abc");
    // Needs 30 columns and so a 49-byte block; neither the padding nor the trim may be left half
    // done.
    s.justify(JustifyLeft, 30);
    EXPECT_STREQ(s.text(), "1234567890123456");
    EXPECT_EQ(s.capacity(), 17);
    // "1" occurs twice, so the result would have 20 characters. The refused growth is reported as
    // 0 replacements.
    EXPECT_EQ(s.replace("1", "one", 0, true), 0);   // would grow past the step
    EXPECT_STREQ(s.text(), "1234567890123456");

    shrinking.assign("abc");   // the larger block is kept and still correct
    EXPECT_STREQ(shrinking.text(), "abc");
    EXPECT_EQ(shrinking.capacity(), 49);

    String none("abc");   // no block at all: reads as empty and stays usable
    EXPECT_STREQ(none.text(), "");
    // 0 marks a String without a block, unlike an empty one, which has 1 for its terminator.
    EXPECT_EQ(none.capacity(), 0);
    // append returns the String even when it got no memory, so chained calls must cope with having
    // no block.
    none.append("x").trim();
    none.toUpper();
    none.capitalizeWords();
    EXPECT_STREQ(String(none).text(), "");
    EXPECT_STREQ((none + "x").text(), "");

    // With the hook gone allocations succeed again, and the String that never had a block takes
    // its first one.
    host.failAllocation = nullptr;
    none.append("back");
    expectText(none, "back");
}

TEST_F(StringTest, LengthStopsWhereTheCapacityFieldWould) {
    String s(' ', String::MaxLength);
    // 32753 is 2047 steps of 16 plus 1. The next step would be 32769, beyond the 32767 an int16_t
    // can hold.
    EXPECT_EQ(s.capacity(), 32753);
    // The character is dropped: the length stays the same and the last character is still the fill
    // blank.
    s.append('x');
    EXPECT_EQ(s.length(), String::MaxLength);
    EXPECT_EQ(s.lastChar(), ' ');
}

}  // namespace
}  // namespace rosterix
