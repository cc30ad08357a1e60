// Typed wrappers over the host's numbered service table.
#include "host/HostServices.h"

#include <cstdio>

#include "host/ModuleFrame.h"

namespace rosterix {

namespace {

// Carries the module's calls to the host through the function table that installHost stores, along
// with the host's data block. A wrapper fetches its entry with service<N>(), which casts it back
// to the type that set() took for that number, and passes its arguments on; an empty entry leads
// to missingService, which ends the run. HostDiscardInput and HostCursorUp test their entries
// first, as a host may leave those out. The functions that read the data block do not touch the
// table and fall back to 0, "" or null when there is no block.
HostServices* services = nullptr;
HostData* data = nullptr;

// Used only for the message of missingService. A number added to ServiceNumber needs a case here
// as well, or its message says "unknown service".
const char* serviceName(int number) {
    switch (number) {
        case SvcPrint: return "HostPrint";
        case SvcFormat: return "HostFormat";
        case SvcInput: return "HostInput";
        case SvcAskYesNo: return "HostAskYesNo";
        case SvcMoreReset: return "HostMoreReset";
        case SvcMoreCheck: return "HostMoreCheck";
        case SvcShowFile: return "HostShowFile";
        case SvcGotoXY: return "HostGotoXY";
        case SvcPollKey: return "HostPollKey";
        case SvcKeyFlag: return "HostKeyFlag";
        case SvcKeyNotify: return "HostKeyNotify";
        case SvcDiscardInput: return "HostDiscardInput";
        case SvcCursorUp: return "HostCursorUp";
        case SvcSetColor: return "HostSetColor";
        case SvcClearEol: return "HostClearEol";
        case SvcBoxColor: return "HostBoxColor";
        case SvcAllocate: return "HostAllocate";
        case SvcFree: return "HostFree";
        case SvcResize: return "HostResize";
        case SvcMemoryCopy: return "HostMemoryCopy";
        case SvcMemoryMove: return "HostMemoryMove";
        case SvcMemoryFill: return "HostMemoryFill";
        case SvcStringLength: return "HostStringLength";
        case SvcStringCopy: return "HostStringCopy";
        case SvcCompareBounded: return "HostCompareBounded";
        case SvcCompareBoundedNoCase: return "HostCompareBoundedNoCase";
        case SvcFindCharacter: return "HostFindCharacter";
        case SvcUpperCaseInPlace: return "HostUpperCaseInPlace";
        case SvcTextToInteger: return "HostTextToInteger";
        case SvcIsLetter: return "HostIsLetter";
        case SvcToUpper: return "HostToUpper";
        case SvcToLower: return "HostToLower";
        case SvcCurrentTime: return "HostCurrentTime";
        default: return "unknown service";
    }
}

}  // namespace

// Stores the pointers without copying what they point to, so both objects must outlive every call
// made through them. A second call replaces both.
void installHost(HostServices* table, HostData* block) {
    services = table;
    data = block;
}

HostServices* installedServices() { return services; }

uint16_t hostUserCount() {
    if (data == nullptr) return 0;
    // The callback gets the block itself and may change it, so userCount must be read after it
    // returns.
    if (data->refresh) data->refresh(*data);
    return data->userCount;
}

// A missing block and a null directory both read as "", so callers need no null check.
const char* hostUserDirectory() { return data != nullptr && data->userDirectory != nullptr ? data->userDirectory : ""; }

Journal* hostJournal() { return data != nullptr ? data->journal : nullptr; }

const Outcome* hostJournalProblem() { return data != nullptr ? data->journalProblem : nullptr; }

void missingService(int number) {
    // Static, so that the text does not go away with this call's stack frame while endRun uses it.
    // An empty entry 40, for example, gives "the host does not provide service 40 (HostIsLetter)".
    static char reason[96];
    std::snprintf(reason, sizeof reason, "the host does not provide service %d (%s)", number, serviceName(number));
    endRun(RunEndedWithFailure, reason);
}

void HostPrint(const char* format, ...) {
    // Fetched before va_start, so a missing service ends the run while no va_list is open.
    auto* print = service<SvcPrint>();
    va_list args;
    va_start(args, format);
    print(format, args);
    va_end(args);
}

const char* HostFormat(const char* format, ...) {
    auto* formatter = service<SvcFormat>();
    va_list args;
    va_start(args, format);
    // The host's pointer is handed on without a copy, so how long the text stays valid is up to
    // the host's formatter.
    const char* result = formatter(format, args);
    va_end(args);
    return result;
}

void HostInput(char* buffer, int max, int mode) { service<SvcInput>()(buffer, max, mode); }
uint8_t HostAskYesNo(uint8_t defaultAnswer) { return service<SvcAskYesNo>()(defaultAnswer); }
void HostMoreReset() { service<SvcMoreReset>()(); }
uint8_t HostMoreCheck() { return service<SvcMoreCheck>()(); }
void HostShowFile(const char* baseName, const void* path) { service<SvcShowFile>()(baseName, path); }
void HostGotoXY(int column, int row) { service<SvcGotoXY>()(column, row); }
uint8_t HostPollKey() { return service<SvcPollKey>()(); }
uint8_t HostKeyFlag() { return service<SvcKeyFlag>()(); }
void HostKeyNotify() { service<SvcKeyNotify>()(); }
void HostDiscardInput() {
    HostServices* table = installedServices();
    // Tested here because service<SvcDiscardInput>() would end the run on an empty entry, and this
    // one is optional.
    if (table == nullptr || table->entries[SvcDiscardInput] == nullptr) return;
    service<SvcDiscardInput>()();
}
uint8_t HostCursorUp() {
    HostServices* table = installedServices();
    // The 0 given here is the same answer a host gives when it cannot move the cursor, so callers
    // handle both cases alike.
    if (table == nullptr || table->entries[SvcCursorUp] == nullptr) return 0;
    return service<SvcCursorUp>()();
}
void HostSetColor(uint8_t attribute) { service<SvcSetColor>()(attribute); }
void HostClearEol() { service<SvcClearEol>()(); }
void HostBoxColor(uint8_t color) { service<SvcBoxColor>()(color); }

void* HostAllocate(size_t size) { return service<SvcAllocate>()(size); }
void HostFree(void* block) { service<SvcFree>()(block); }
void* HostResize(void* block, size_t size) { return service<SvcResize>()(block, size); }
void* HostMemoryCopy(void* dst, const void* src, size_t n) { return service<SvcMemoryCopy>()(dst, src, n); }
void* HostMemoryMove(void* dst, const void* src, size_t n) { return service<SvcMemoryMove>()(dst, src, n); }
void* HostMemoryFill(void* dst, int value, size_t n) { return service<SvcMemoryFill>()(dst, value, n); }
size_t HostStringLength(const char* text) { return service<SvcStringLength>()(text); }
char* HostStringCopy(char* dst, const char* src) { return service<SvcStringCopy>()(dst, src); }
int HostCompareBounded(const char* a, const char* b, size_t n) { return service<SvcCompareBounded>()(a, b, n); }
int HostCompareBoundedNoCase(const char* a, const char* b, size_t n) {
    return service<SvcCompareBoundedNoCase>()(a, b, n);
}
const char* HostFindCharacter(const char* text, int c) { return service<SvcFindCharacter>()(text, c); }
char* HostUpperCaseInPlace(char* text) { return service<SvcUpperCaseInPlace>()(text); }
long HostTextToInteger(const char* text) { return service<SvcTextToInteger>()(text); }
int HostIsLetter(int c) { return service<SvcIsLetter>()(c); }
int HostToUpper(int c) { return service<SvcToUpper>()(c); }
int HostToLower(int c) { return service<SvcToLower>()(c); }
uint32_t HostCurrentTime() { return service<SvcCurrentTime>()(); }

}  // namespace rosterix
