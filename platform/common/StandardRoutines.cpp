// Standard routines of the host, over the C library.
#include "platform/common/StandardRoutines.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace rosterix {

namespace {

// malloc(0) may give null, so one byte is asked for and null is left to mean that the allocation
// failed.
void* allocate(size_t size) { return std::malloc(size == 0 ? 1 : size); }
void release(void* block) { std::free(block); }
// A size of 0 is raised to 1 because realloc may free the block for 0. When it fails it gives null
// and the old block stays allocated.
void* resize(void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }
void* copyMemory(void* dst, const void* src, size_t n) { return std::memcpy(dst, src, n); }
void* moveMemory(void* dst, const void* src, size_t n) { return std::memmove(dst, src, n); }
void* fillMemory(void* dst, int value, size_t n) { return std::memset(dst, value, n); }
size_t length(const char* text) { return std::strlen(text); }
char* copyString(char* dst, const char* src) { return std::strcpy(dst, src); }
int compareBounded(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
int compareBoundedNoCase(const char* a, const char* b, size_t n) { return ::strncasecmp(a, b, n); }
const char* findCharacter(const char* text, int c) { return std::strchr(text, c); }
char* upperCaseInPlace(char* text) {
    // The cast matters: toupper is undefined for negative values other than EOF, and a plain char
    // above 127 can be negative.
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}
// Reading stops at the first character after the number, so "12ab" gives 12; text with no number
// gives 0, just like "0".
long textToInteger(const char* text) { return std::atol(text); }
// Letters are the ASCII ones only, whatever the process locale, like the host's.
int isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// 'q' gives 113 - 97 + 65 = 81, which is 'Q'; a value outside 'a' to 'z', even a negative one,
// comes back unchanged.
int toUpper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
int toLower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
uint32_t currentTime() { return static_cast<uint32_t>(std::time(nullptr)); }

// The text stays until the next call (one host runs at a time).
std::string formatted;
__attribute__((format(printf, 1, 0))) const char* keptFormat(const char* format, va_list args) {
    // Formatted aside first: an argument may be the previous result.
    std::string text = formatText(format, args);
    formatted.swap(text);
    return formatted.c_str();
}

}  // namespace

void fillStandardRoutines(HostServices& table) {
    table.set<SvcAllocate>(allocate);
    table.set<SvcFree>(release);
    table.set<SvcResize>(resize);
    table.set<SvcMemoryCopy>(copyMemory);
    table.set<SvcMemoryMove>(moveMemory);
    table.set<SvcMemoryFill>(fillMemory);
    table.set<SvcStringLength>(length);
    table.set<SvcStringCopy>(copyString);
    table.set<SvcCompareBounded>(compareBounded);
    table.set<SvcCompareBoundedNoCase>(compareBoundedNoCase);
    table.set<SvcFindCharacter>(findCharacter);
    table.set<SvcUpperCaseInPlace>(upperCaseInPlace);
    table.set<SvcTextToInteger>(textToInteger);
    table.set<SvcIsLetter>(isLetter);
    table.set<SvcToUpper>(toUpper);
    table.set<SvcToLower>(toLower);
    table.set<SvcCurrentTime>(currentTime);
    table.set<SvcFormat>(keptFormat);
}

std::string formatText(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // The first pass writes nothing and only measures. It works on a copy because vsnprintf uses
    // up the list it is given, and the second pass needs args intact.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n), '\0');
    // The extra byte is for the null, which lands on the string's own terminator.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string formattedText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args);
    va_end(args);
    return text;
}

}  // namespace rosterix
