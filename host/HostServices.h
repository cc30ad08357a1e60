// The host's side of the module contract: the numbered service table that the
// host fills, the data block it publishes, and the typed wrappers through which
// the module reaches every service.
//
// The module never calls a service directly. Each wrapper looks up its entry by
// service number; an entry that the host left empty ends the run with a message
// naming the number instead of jumping into nothing.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace rosterix {

class Journal;
class Outcome;

// Service numbers of the host's table.
enum ServiceNumber : int {
    SvcTextToInteger = 73,
    SvcFree = 79,
    SvcAllocate = 80,
    SvcResize = 81,
    SvcMemoryCopy = 87,
    SvcMemoryMove = 88,
    SvcStringCopy = 89,
    SvcCompareBounded = 93,
    SvcFindCharacter = 97,
    SvcMemoryFill = 104,
    SvcStringLength = 105,
    SvcCompareBoundedNoCase = 106,
    SvcUpperCaseInPlace = 112,
    SvcCurrentTime = 118,
    SvcIsLetter = 40,
    SvcToUpper = 50,
    SvcToLower = 51,
    SvcPrint = 27,
    SvcFormat = 128,
    SvcBoxColor = 130,
    SvcInput = 134,
    SvcShowFile = 160,
    SvcAskYesNo = 178,
    SvcPollKey = 179,
    SvcMoreReset = 181,
    SvcMoreCheck = 182,
    SvcKeyFlag = 187,
    SvcGotoXY = 188,
    SvcSetColor = 189,
    SvcClearEol = 192,
    SvcKeyNotify = 211,
    SvcDiscardInput = 212,
    SvcCursorUp = 213,
};

// The native signature of each service. Variadic services take a va_list so
// that the wrappers can pass their arguments on untouched.
template <int N>
struct ServiceSignature;
#define ROSTERIX_SERVICE(number, type) \
    template <>                        \
    struct ServiceSignature<number> {  \
        using Type = type;             \
    }
ROSTERIX_SERVICE(SvcPrint, void(const char* format, va_list args));
ROSTERIX_SERVICE(SvcFormat, const char*(const char* format, va_list args));
ROSTERIX_SERVICE(SvcInput, void(char* buffer, int max, int mode));
ROSTERIX_SERVICE(SvcAskYesNo, uint8_t(uint8_t defaultAnswer));
ROSTERIX_SERVICE(SvcMoreReset, void());
ROSTERIX_SERVICE(SvcMoreCheck, uint8_t());
ROSTERIX_SERVICE(SvcShowFile, void(const char* baseName, const void* path));
ROSTERIX_SERVICE(SvcGotoXY, void(int column, int row));
ROSTERIX_SERVICE(SvcPollKey, uint8_t());
ROSTERIX_SERVICE(SvcKeyFlag, uint8_t());
ROSTERIX_SERVICE(SvcKeyNotify, void());
ROSTERIX_SERVICE(SvcDiscardInput, void());
ROSTERIX_SERVICE(SvcCursorUp, uint8_t());
ROSTERIX_SERVICE(SvcSetColor, void(uint8_t attribute));
ROSTERIX_SERVICE(SvcClearEol, void());
ROSTERIX_SERVICE(SvcBoxColor, void(uint8_t color));
ROSTERIX_SERVICE(SvcAllocate, void*(size_t size));
ROSTERIX_SERVICE(SvcFree, void(void* block));
ROSTERIX_SERVICE(SvcResize, void*(void* block, size_t size));
ROSTERIX_SERVICE(SvcMemoryCopy, void*(void* dst, const void* src, size_t n));
ROSTERIX_SERVICE(SvcMemoryMove, void*(void* dst, const void* src, size_t n));
ROSTERIX_SERVICE(SvcMemoryFill, void*(void* dst, int value, size_t n));
ROSTERIX_SERVICE(SvcStringLength, size_t(const char* text));
ROSTERIX_SERVICE(SvcStringCopy, char*(char* dst, const char* src));
ROSTERIX_SERVICE(SvcCompareBounded, int(const char* a, const char* b, size_t n));
ROSTERIX_SERVICE(SvcCompareBoundedNoCase, int(const char* a, const char* b, size_t n));
ROSTERIX_SERVICE(SvcFindCharacter, const char*(const char* text, int c));
ROSTERIX_SERVICE(SvcUpperCaseInPlace, char*(char* text));
ROSTERIX_SERVICE(SvcTextToInteger, long(const char* text));
ROSTERIX_SERVICE(SvcIsLetter, int(int c));
ROSTERIX_SERVICE(SvcToUpper, int(int c));
ROSTERIX_SERVICE(SvcToLower, int(int c));
ROSTERIX_SERVICE(SvcCurrentTime, uint32_t());
#undef ROSTERIX_SERVICE

// The table of 256 entries, indexed by service number. An empty entry is null.
struct HostServices {
    using Entry = void (*)();
    Entry entries[256] = {};

    template <int N>
    void set(typename ServiceSignature<N>::Type* service) {
        static_assert(N >= 0 && N < 256);
        entries[N] = reinterpret_cast<Entry>(service);
    }
    void clear(int n) { entries[n] = nullptr; }
};

// The data block the host publishes.
struct HostData {
    uint16_t userCount = 0;          // the host's count of user records
    const char* userDirectory = "";  // NUL-terminated directory of the user files
    // Asked before userCount is read, so that a host can publish the count as it
    // is at that moment. May be null.
    void (*refresh)(HostData& data) = nullptr;
    // The journal of the update passes, in which every pass that writes
    // records what it changes before it changes it; null when none is kept.
    // journalProblem, when not null, is the failure that says why the
    // journal that is to be kept cannot be had, kept by the host; a pass
    // then writes nothing.
    Journal* journal = nullptr;
    const Outcome* journalProblem = nullptr;
    // Host structures that only uncalled support routines look at.
    const uint8_t* sessionBlock = nullptr;  // its 32-bit field at byte 608 holds session bits
    const uint8_t* entryTable = nullptr;    // entries of 28 bytes, a 16-bit key first
    uint16_t entryTableCount = 0;
};

// Installed by the host before the init entry runs; both stay owned by it.
void installHost(HostServices* services, HostData* data);
HostServices* installedServices();

// The host data block as the module reads it.
uint16_t hostUserCount();
const char* hostUserDirectory();
Journal* hostJournal();               // null: no journal is kept
const Outcome* hostJournalProblem();  // null: none

// Fetches entry N or ends the run when the host did not fill it.
[[noreturn]] void missingService(int number);
template <int N>
typename ServiceSignature<N>::Type* service() {
    HostServices* table = installedServices();
    if (table == nullptr || table->entries[N] == nullptr) missingService(N);
    return reinterpret_cast<typename ServiceSignature<N>::Type*>(table->entries[N]);
}

// Terminal and input.
void HostPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* HostFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
void HostInput(char* buffer, int max, int mode);
uint8_t HostAskYesNo(uint8_t defaultAnswer);
void HostMoreReset();
uint8_t HostMoreCheck();
void HostShowFile(const char* baseName, const void* path);
void HostGotoXY(int column, int row);
uint8_t HostPollKey();
uint8_t HostKeyFlag();
void HostKeyNotify();
// Drops every character that the host holds for the module and has not
// handed over yet: what it has read into a buffer of its own and what still
// waits on its line (a terminal's input queue). A host may leave it out:
// without it the call does nothing, and what the host holds comes through
// HostPollKey as before.
void HostDiscardInput();
// Moves the cursor one line up, in the same column, and gives 1; gives 0
// when the host cannot (a terminal without cursor control). A host may
// leave it out, which gives 0.
uint8_t HostCursorUp();
void HostSetColor(uint8_t attribute);
void HostClearEol();
void HostBoxColor(uint8_t color);

// Line input modes of HostInput.
constexpr int InputModeText = 0;    // any printable character
constexpr int InputModeNumber = 3;  // digits only

// Standard routines.
void* HostAllocate(size_t size);
void HostFree(void* block);
void* HostResize(void* block, size_t size);
void* HostMemoryCopy(void* dst, const void* src, size_t n);
void* HostMemoryMove(void* dst, const void* src, size_t n);
void* HostMemoryFill(void* dst, int value, size_t n);
size_t HostStringLength(const char* text);
char* HostStringCopy(char* dst, const char* src);
int HostCompareBounded(const char* a, const char* b, size_t n);
int HostCompareBoundedNoCase(const char* a, const char* b, size_t n);
const char* HostFindCharacter(const char* text, int c);
char* HostUpperCaseInPlace(char* text);
long HostTextToInteger(const char* text);
int HostIsLetter(int c);
int HostToUpper(int c);
int HostToLower(int c);
uint32_t HostCurrentTime();

}  // namespace rosterix
