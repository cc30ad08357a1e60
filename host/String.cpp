// The module's dynamic text, over the host's allocator and its text routines.
#include "host/String.h"

#include <cstring>
#include <functional>

#include "host/HostServices.h"
#include "support/Crc.h"

namespace rosterix {

namespace {

// What a String without a block of its own reads; nothing ever writes to it,
// because every change first asks resizeFor for a real block.
char noText[1] = {0};

// Null counts as empty text, which lets append and insert take a null argument without a check of
// their own.
size_t lengthOf(const char* text) { return text == nullptr ? 0 : HostStringLength(text); }

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t'; }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isColorCode(unsigned char c) { return (c >= 1 && c <= 7) || (c >= 0x11 && c <= 0x17); }

// Position of pattern (p characters) in the first length characters of text.
int findIn(const char* text, size_t length, const char* pattern, size_t p, bool exactCase) {
    // Tested before the subtraction, which is unsigned and would wrap to a huge count. With length
    // 5 and p 2, the loop tries the starts 0 to 3.
    if (p > length) return -1;
    size_t n = length - p + 1;
    for (size_t i = 0; i < n; ++i) {
        int difference =
            exactCase ? HostCompareBounded(text + i, pattern, p) : HostCompareBoundedNoCase(text + i, pattern, p);
        if (difference == 0) return static_cast<int>(i);
    }
    return -1;
}

std::strong_ordering orderOf(int difference) {
    if (difference < 0) return std::strong_ordering::less;
    if (difference > 0) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

}  // namespace

// Rounds up to a multiple of 16 and adds one byte for the NUL: 0 gives 1, 1 to 16 give 17, and 17
// gives 33. Small changes of length therefore often need no new block. The caller keeps n within
// MaxLength, since the result is narrowed to 16 bits.
int16_t capacityFor(int n) {
    if (n < 0) n = 0;
    return static_cast<int16_t>((n + 15) / 16 * 16 + 1);
}

int countColorCodes(const char* text) {
    int count = 0;
    if (text == nullptr) return 0;
    for (const char* p = text; *p != 0; ++p) {
        if (isColorCode(static_cast<unsigned char>(*p))) ++count;
    }
    return count;
}

// --- Buffer ---------------------------------------------------------------

bool String::resizeFor(size_t n) {
    if (n > static_cast<size_t>(MaxLength)) return false;
    int16_t wanted = capacityFor(static_cast<int>(n));
    if (wanted == capacity_) return true;
    if (capacity_ == 0) {
        auto* block = static_cast<char*>(HostAllocate(static_cast<size_t>(wanted)));
        if (block == nullptr) return false;
        // A new block holds no text yet, and length() reads up to the first NUL.
        block[0] = 0;
        buffer_ = block;
        capacity_ = wanted;
        return true;
    }
    auto* block = static_cast<char*>(HostResize(buffer_, static_cast<size_t>(wanted)));
    // A refused shrink leaves the larger block, which still holds the text.
    if (block == nullptr) return wanted < capacity_;
    buffer_ = block;
    capacity_ = wanted;
    return true;
}

void String::fitCapacity() { resizeFor(static_cast<size_t>(length())); }

// Tells whether a pointer lies in this String's own block. std::less orders unrelated pointers
// too, for which the built-in comparison promises no result.
bool String::owns(const char* pointer) const {
    std::less<const char*> before;
    return capacity_ > 0 && !before(pointer, buffer_) && before(pointer, buffer_ + capacity_);
}

// The one path by which text of a new length enters or leaves the buffer: it puts `added`
// characters of source in place of `removed` characters at position. The caller guarantees that
// position + removed is within the length; source needs no NUL. In "abcdef", position 2, removed 3
// and added "X" move "f" and its NUL from 5 to 3 and give "abXf". On false the text is unchanged.
bool String::replaceRange(size_t position, size_t removed, const char* source, size_t added) {
    if (added > 0 && owns(source)) {
        // The resize below may move the block the source lies in.
        String copy;
        if (!copy.resizeFor(added)) return false;
        HostMemoryCopy(copy.buffer_, source, added);
        copy.buffer_[added] = 0;
        // Recurses only once, because the copy lies in a block of its own.
        return replaceRange(position, removed, copy.buffer_, added);
    }
    size_t old = static_cast<size_t>(length());
    // Growth comes before the tail moves, as the longer text needs the room; a shrink waits for
    // fitCapacity at the end, when the text is already shorter.
    if (added > removed && !resizeFor(old - removed + added)) return false;
    if (added != removed) {
        // The two ranges can overlap, so this is a move and not a copy. The + 1 carries the NUL
        // along.
        HostMemoryMove(buffer_ + position + added, buffer_ + position + removed, old - position - removed + 1);
    }
    if (added > 0) HostMemoryCopy(buffer_ + position, source, added);
    fitCapacity();
    return true;
}

// Leaves a valid empty String behind, so that the move assignment can take over another block at
// once and a later change can allocate again.
void String::release() {
    if (capacity_ > 0) HostFree(buffer_);
    buffer_ = noText;
    capacity_ = 0;
}

// --- Construction ---------------------------------------------------------

String::String() : capacity_(0), buffer_(noText) { resizeFor(0); }

String::String(const char* text) : capacity_(0), buffer_(noText) { assign(text); }

String::String(const String& other) : capacity_(0), buffer_(noText) { assign(other.buffer_); }

// Takes the block over without allocating. The source goes back to noText with capacity 0, so its
// destructor frees nothing and it can still be assigned to.
String::String(String&& other) noexcept : capacity_(other.capacity_), buffer_(other.buffer_) {
    other.buffer_ = noText;
    other.capacity_ = 0;
}

// A negative n counts as 0, and a NUL as c gives empty text. When the block is refused, the String
// stays empty.
String::String(char c, int n) : capacity_(0), buffer_(noText) {
    if (n < 0) n = 0;
    if (!resizeFor(static_cast<size_t>(n))) return;
    size_t count = c == 0 ? 0 : static_cast<size_t>(n);
    HostMemoryFill(buffer_, c, count);
    buffer_[count] = 0;
}

String::~String() { release(); }

String& String::operator=(const String& other) { return assign(other); }

String& String::operator=(String&& other) noexcept {
    // Without this test a self-move would free the very block it is about to take.
    if (this != &other) {
        release();
        buffer_ = other.buffer_;
        capacity_ = other.capacity_;
        other.buffer_ = noText;
        other.capacity_ = 0;
    }
    return *this;
}

String& String::operator=(const char* text) { return assign(text); }

// --- Reading --------------------------------------------------------------

int16_t String::length() const { return static_cast<int16_t>(HostStringLength(buffer_)); }

char String::lastChar() const {
    int16_t n = length();
    return n == 0 ? 0 : buffer_[n - 1];
}

int16_t String::find(const char* pattern, bool exactCase) const {
    if (pattern == nullptr) pattern = "";
    return static_cast<int16_t>(findIn(buffer_, static_cast<size_t>(length()), pattern, lengthOf(pattern), exactCase));
}

std::strong_ordering String::operator<=>(const char* text) const {
    if (text == nullptr) text = "";
    // The + 1 brings the NUL into the comparison. "ab" against "abc" compares three characters and
    // comes out less; with two they would count as equal.
    return orderOf(HostCompareBounded(buffer_, text, static_cast<size_t>(length()) + 1));
}

std::strong_ordering String::operator<=>(const String& other) const { return *this <=> other.buffer_; }

bool String::operator==(const char* text) const { return (*this <=> text) == 0; }

bool String::operator==(const String& other) const { return (*this <=> other.buffer_) == 0; }

// The qualifier is needed because the member of the same name hides the free function.
uint16_t String::crc16() const { return rosterix::crc16(buffer_); }

// Gives the same value for texts that differ only in letter case, without changing the buffer.
// Each byte enters at the high end and is shifted out bit by bit with polynomial 0x1021, starting
// from 0: a lone 'a' that is raised to 'A' (0x41) gives 0x58E5.
uint16_t String::crc16Upper() const {
    uint16_t crc = 0;
    for (const char* p = buffer_; *p != 0; ++p) {
        auto c = static_cast<unsigned char>(HostToUpper(static_cast<unsigned char>(*p)));
        crc = static_cast<uint16_t>(crc ^ (c << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// A count of 0 means up to the end, and a larger count than is left is cut. From "abcdef" at 2,
// count 3 gives "cde", while 0 and 9 both give "cdef". A position outside the text or a negative
// count gives empty text.
String String::substring(int position, int count) const {
    String part;
    int16_t n = length();
    if (position < 0 || position >= n || count < 0) return part;
    int take = n - position;
    if (count != 0 && count < take) take = count;
    part.replaceRange(0, 0, buffer_ + position, static_cast<size_t>(take));
    return part;
}

// --- Assigning and appending ----------------------------------------------

void String::makeEmpty() { assign(""); }

String& String::assign(const char* text) {
    if (text == nullptr) text = "";
    // Assigning a String its own text is no work, except without a block: there buffer_ may equal
    // the source because both are noText, and the call must go on to ask for a real block. A
    // pointer further into the own text is copied first by replaceRange.
    if (text != buffer_ || capacity_ == 0) {
        replaceRange(0, static_cast<size_t>(length()), text, lengthOf(text));
    }
    return *this;
}

String& String::assign(const String& other) { return assign(other.buffer_); }

String& String::assign(char c) {
    char text[2] = {c, 0};
    return assign(text);
}

String& String::assignNumber(long number) { return assign(HostFormat("%ld", number)); }

String& String::append(char c) {
    // A NUL is skipped, as it would add no length. The single character has no terminator, which
    // replaceRange does not need.
    if (c != 0) replaceRange(static_cast<size_t>(length()), 0, &c, 1);
    return *this;
}

// Appending a String's own text works, since replaceRange copies a source inside the block before
// it resizes. When there is no room the text stays as it was.
String& String::append(const char* text) {
    size_t n = lengthOf(text);
    if (n > 0) replaceRange(static_cast<size_t>(length()), 0, text, n);
    return *this;
}

String& String::append(const String& other) { return append(other.buffer_); }

String& String::appendNumber(long number) { return append(HostFormat("%ld", number)); }

String operator+(const String& left, const String& right) { return left + right.text(); }

String operator+(const String& left, const char* right) {
    String sum(left);
    sum.append(right);
    return sum;
}

String operator+(const char* left, const String& right) {
    String sum(left);
    sum.append(right);
    return sum;
}

// --- Letter case ----------------------------------------------------------

void String::toUpper() { HostUpperCaseInPlace(buffer_); }

void String::toLower() {
    for (char* p = buffer_; *p != 0; ++p) *p = static_cast<char>(HostToLower(static_cast<unsigned char>(*p)));
}

// A letter is raised when the character before it is no letter, and lowered otherwise, so digits
// and punctuation start a word too: "o'neil 2nd" becomes "O'Neil 2Nd". The initial blank makes the
// first letter a start.
void String::capitalizeWords() {
    char previous = ' ';
    for (char* p = buffer_; *p != 0; ++p) {
        int c = static_cast<unsigned char>(*p);
        *p = static_cast<char>(HostIsLetter(static_cast<unsigned char>(previous)) ? HostToLower(c) : HostToUpper(c));
        previous = *p;
    }
}

// --- Blanks and width -----------------------------------------------------

void String::trimLeft() {
    size_t skip = 0;
    while (isBlank(buffer_[skip])) ++skip;
    // replaceRange fits the capacity itself; with nothing to skip it is done here, so that both
    // ways give back spare room.
    if (skip > 0)
        replaceRange(0, skip, nullptr, 0);
    else
        fitCapacity();
}

void String::trimRight() {
    size_t n = static_cast<size_t>(length());
    while (n > 0 && isBlank(buffer_[n - 1])) buffer_[--n] = 0;
    fitCapacity();
}

void String::trim() {
    trimLeft();
    trimRight();
}

void String::justify(int mode, int width) {
    // Colour codes take part in the length but not in the visible width.
    int visible = length() - countColorCodes(buffer_);
    if (width == 0) width = visible;
    trim();
    if (width <= visible) return;
    int pad = width - visible;
    int before;
    switch (mode) {
        case JustifyLeft: before = 0; break;
        case JustifyRight: before = pad; break;
        // An odd pad leaves the extra blank on the right: 5 gives 2 before and 3 behind.
        case JustifyCentre: before = pad / 2; break;
        default: return;
    }
    size_t n = static_cast<size_t>(length());
    if (!resizeFor(n + static_cast<size_t>(pad))) return;
    // The text moves before the left blanks are filled in, which would otherwise overwrite its
    // start. The move takes no NUL along, so one is written last.
    HostMemoryMove(buffer_ + before, buffer_, n);
    HostMemoryFill(buffer_, ' ', static_cast<size_t>(before));
    HostMemoryFill(buffer_ + before + n, ' ', static_cast<size_t>(pad - before));
    buffer_[n + static_cast<size_t>(pad)] = 0;
}

void String::appendBackslash() {
    // Empty text stays empty, since a lone backslash would name the root directory.
    if (length() > 0 && lastChar() != '\\') append('\\');
}

// --- Editing --------------------------------------------------------------

void String::erase(int position, int count) {
    int16_t n = length();
    if (position < 0 || position >= n || count < 0) return;
    // A count of 0 means up to the end. The comparison with n - position avoids position + count,
    // which could overflow for a large count.
    int removed = count == 0 || count > n - position ? n - position : count;
    replaceRange(static_cast<size_t>(position), static_cast<size_t>(removed), nullptr, 0);
}

void String::insert(int position, const char* text) {
    int16_t n = length();
    if (position < 0) return;
    if (position <= n) {
        size_t added = lengthOf(text);
        if (added > 0) replaceRange(static_cast<size_t>(position), 0, text, added);
        return;
    }
    // Beyond the end the gap is filled with blanks: inserting "X" at 5 in "ab" builds three blanks
    // and "X" in tail and gives "ab   X". With null or empty text the blanks are still added.
    String tail(' ', position - n);
    tail.append(text);
    replaceRange(static_cast<size_t>(n), 0, tail.buffer_, static_cast<size_t>(tail.length()));
}

// A c of 0 drops the first character whatever it is; otherwise it goes only when it equals c.
// dropLast follows the same rule at the other end.
bool String::dropFirst(char c) {
    if (buffer_[0] == 0 || (c != 0 && buffer_[0] != c)) return false;
    return replaceRange(0, 1, nullptr, 0);
}

bool String::dropLast(char c) {
    int16_t n = length();
    if (n == 0 || (c != 0 && buffer_[n - 1] != c)) return false;
    return replaceRange(static_cast<size_t>(n - 1), 1, nullptr, 0);
}

// Replaces up to count matches from left to right, or all of them for 0, and returns how many. In
// "banana", "an" to "x" gives "bxana", then "bxxa", and returns 2.
int String::replace(const char* pattern, const char* replacement, int count, bool exactCase) {
    if (pattern == nullptr || *pattern == 0 || count < 0) return 0;
    if (replacement == nullptr) replacement = "";
    // Both texts must survive the changes of the buffer.
    String patternCopy;
    String replacementCopy;
    if (owns(pattern)) pattern = patternCopy.assign(pattern).buffer_;
    if (owns(replacement)) replacement = replacementCopy.assign(replacement).buffer_;
    size_t p = lengthOf(pattern);
    size_t r = lengthOf(replacement);
    // The pattern was not empty on entry, but its copy is when no memory was had for it.
    if (p == 0) return 0;

    int replaced = 0;
    size_t from = 0;
    while (count == 0 || replaced < count) {
        size_t n = static_cast<size_t>(length());
        int at = findIn(buffer_ + from, n - from, pattern, p, exactCase);
        if (at < 0) break;
        size_t position = from + static_cast<size_t>(at);
        // A refused change ends the loop; the replacements made so far stay and are counted.
        if (!replaceRange(position, p, replacement, r)) break;
        ++replaced;
        // The search goes on behind the inserted text, so "a" to "aa" does not find its own result
        // again and the loop ends.
        from = position + r;
    }
    return replaced;
}

// --- Paths ----------------------------------------------------------------

namespace {

// The -1 for no separator is of use to callers: adding 1 gives 0, the start of the name.
int lastSeparator(const char* text, int length) {
    for (int i = length - 1; i >= 0; --i) {
        if (isSeparator(text[i])) return i;
    }
    return -1;
}

}  // namespace

void String::fileNamePart() {
    int separator = lastSeparator(buffer_, length());
    if (separator >= 0) replaceRange(0, static_cast<size_t>(separator) + 1, nullptr, 0);
}

// Keeps the last separator, so this and fileNamePart split a path without loss: "A\B.TXT" gives
// "A\" here and "B.TXT" there. Without a separator nothing is left.
void String::directoryPart() {
    int16_t n = length();
    int keep = lastSeparator(buffer_, n) + 1;
    replaceRange(static_cast<size_t>(keep), static_cast<size_t>(n - keep), nullptr, 0);
}

// Cuts at the first dot of the whole text, where setExtension looks for the last one in the file
// name.
void String::cutAtDot() {
    const char* dot = HostFindCharacter(buffer_, '.');
    if (dot != nullptr) erase(static_cast<int>(dot - buffer_), 0);
}

void String::setExtension(const char* extension) {
    int16_t n = length();
    int nameStart = lastSeparator(buffer_, n) + 1;
    int cut = n;
    // The search stops at the start of the name, so a dot in a directory is left alone: "A.B\C"
    // with "TXT" becomes "A.B\C.TXT". Without a dot, cut stays at the end and the extension is
    // appended.
    for (int i = n - 1; i >= nameStart; --i) {
        if (buffer_[i] == '.') {
            cut = i;
            break;
        }
    }
    String added;
    // The dot in the argument is optional. A null or empty extension leaves `added` empty, which
    // removes the old one along with its dot.
    if (extension != nullptr && *extension != 0) {
        if (*extension != '.') added.append('.');
        added.append(extension);
        if (added.length() == 0) return;  // no buffer for it
    }
    replaceRange(static_cast<size_t>(cut), static_cast<size_t>(n - cut), added.buffer_,
                 static_cast<size_t>(added.length()));
}

// Shortens only by whole directories, so the result can still be wider than width when the file
// name is long. "C:\ONE\TWO\THREE\F.TXT" (22 characters) at width 18 becomes "C:\...\THREE\F.TXT",
// and at 16 "C:\...\F.TXT".
void String::shortenPath(int width) {
    int16_t n = length();
    if (n <= width) return;
    const char* first = HostFindCharacter(buffer_, '\\');
    if (first == nullptr) return;
    size_t keep = static_cast<size_t>(first - buffer_) + 1;
    // Drop whole directories behind the first "\"; "...\" always stands for at
    // least one of them, so a path with none to drop stays as it is.
    size_t rest = keep;
    for (;;) {
        const char* next = HostFindCharacter(buffer_ + rest, '\\');
        if (next == nullptr) break;
        rest = static_cast<size_t>(next - buffer_) + 1;
        // The sum is the length of the result: the kept start, the four characters of "...\" and
        // what follows rest. The first fit ends the loop, so as few directories as possible go.
        if (keep + 4 + (static_cast<size_t>(n) - rest) <= static_cast<size_t>(width)) break;
    }
    if (rest == keep) return;
    replaceRange(keep, rest - keep, "...\\", 4);
}

}  // namespace rosterix
