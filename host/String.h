// String: the module's dynamic zero-terminated 8-bit text, kept in one block
// from the host's allocator that grows and shrinks in steps of 16 bytes.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

namespace rosterix {

// Modes of String::justify.
constexpr int JustifyLeft = 0;
constexpr int JustifyRight = 1;
constexpr int JustifyCentre = 2;

// Bytes a buffer needs for a text of n characters (0 to String::MaxLength):
// n rounded up to a multiple of 16, plus the terminator. 0 -> 1, 1..16 -> 17,
// 17..32 -> 33.
int16_t capacityFor(int n);

// How many bytes of text are colour codes (1 to 7 and 17 to 23), which take no
// screen column.
int countColorCodes(const char* text);

// A text of at most String::MaxLength characters, never containing a zero byte.
//
// Every change of length passes through one resize, so that afterwards
// capacity() == capacityFor(length()); the only exception is String(0, n),
// an empty text with room for n characters.
//
// Heap failure: an operation whose buffer the host cannot supply leaves the
// String as it was (a shrink that the host refuses keeps the larger block). A
// constructor that gets no buffer gives an empty String of capacity 0, which
// owns no block; a moved-from String is the same. Such a String reads as "",
// and its next change asks the host for a block again. A text that would
// exceed MaxLength is treated like a refused buffer.
//
// Positions count from 0. A text passed in may point into the String's own
// text.
class String {
public:
    // The longest text whose capacity still fits the 16-bit capacity field.
    static constexpr int MaxLength = 32752;

    String();
    String(const char* text);  // implicit: a text stands wherever a String is taken; null is ""
    String(const String& other);
    String(String&& other) noexcept;
    // n copies of c. With c == 0: an empty text with room for n characters.
    String(char c, int n);
    ~String();

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text);

    // Valid until the String next changes.
    const char* text() const { return buffer_; }
    int16_t length() const;
    int16_t capacity() const { return capacity_; }

    void makeEmpty();
    String& assign(const char* text);
    String& assign(const String& other);
    String& assign(char c);
    String& assignNumber(long number);  // decimal, as "%ld"

    // Appending the zero byte changes nothing.
    String& append(char c);
    String& append(const char* text);
    String& append(const String& other);
    String& appendNumber(long number);  // decimal, as "%ld"

    // Letters through the host's case routines.
    void toUpper();
    void toLower();
    // A letter that follows a letter becomes lower case, every other character
    // upper case: "o'neil SMITH" -> "O'Neil Smith".
    void capitalizeWords();

    // The blanks are space, line feed and tab; carriage return is not one.
    void trimLeft();
    void trimRight();
    void trim();
    // Fits the text into width screen columns (colour codes take none) by
    // mode; width 0 means the visible length. The visible length is measured
    // before the text is trimmed, so trimmed blanks are not made up for.
    void justify(int mode, int width);
    // Appends "\" unless the text ends in one. An empty text stays empty: an
    // empty directory is the current one, not the root.
    void appendBackslash();

    // Position of the first occurrence of pattern, or -1. Without exactCase
    // letters match regardless of case. The empty pattern is found at 0.
    int16_t find(const char* pattern, bool exactCase) const;

    // Comparison of the texts as unsigned bytes, letter case counting.
    bool operator==(const char* text) const;
    bool operator==(const String& other) const;
    std::strong_ordering operator<=>(const char* text) const;
    std::strong_ordering operator<=>(const String& other) const;

    uint16_t crc16() const;
    uint16_t crc16Upper() const;  // CRC of the upper-case form; the text is unchanged

    // Removes count characters from position; count 0 cuts the text there. A
    // position at or past the end changes nothing.
    void erase(int position, int count);
    // Inserts text before position; a position past the end is reached by
    // filling the gap with blanks.
    void insert(int position, const char* text);
    // count characters from position (count 0: up to the end); empty when the
    // position lies at or past the end.
    String substring(int position, int count) const;
    // The last character, 0 for an empty text.
    char lastChar() const;
    // Remove the first (last) character when it equals c, or whatever it is
    // when c is 0. True when a character was removed.
    bool dropFirst(char c);
    bool dropLast(char c);
    // Replaces at most count occurrences of pattern (count 0: all), searching
    // on behind each replacement; returns how many were replaced. An empty
    // pattern replaces nothing.
    int replace(const char* pattern, const char* replacement, int count, bool exactCase);

    // Path operations. Separators are "\" and "/" unless stated.
    void fileNamePart();   // keeps what follows the last separator
    void directoryPart();  // keeps up to and including the last separator; "" if none
    void cutAtDot();       // cuts at the first "." of the whole text
    // Replaces the extension of the file name (from its last ".") by
    // extension, given with or without its dot; an empty one removes it.
    void setExtension(const char* extension);
    // Shortens a path longer than width by putting "...\" behind its first "\"
    // and dropping the directories after that one at a time until it fits or
    // only the file name is left. A path without "\" stays as it is.
    void shortenPath(int width);

private:
    // Gives the buffer the capacity for n characters, keeping its leading
    // bytes; false (String unchanged) when the host cannot supply it.
    bool resizeFor(size_t n);
    void fitCapacity();
    // Replaces removed characters at position by added characters of source
    // in one resize; false (String unchanged) when the buffer is refused.
    // Requires position + removed <= length().
    bool replaceRange(size_t position, size_t removed, const char* source, size_t added);
    bool owns(const char* pointer) const;
    void release();

    int16_t capacity_;
    char* buffer_;
};

String operator+(const String& left, const String& right);
String operator+(const String& left, const char* right);
String operator+(const char* left, const String& right);

}  // namespace rosterix
