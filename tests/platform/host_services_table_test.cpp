// The one filling of the host service table: the standard routines, what a
// host gives of its own, and what each host's table holds after it.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <set>

#include "host/HostServices.h"
#include "platform/common/StandardRoutines.h"
#include "platform/terminal/CommandHost.h"
#include "platform/terminal/TerminalServices.h"
#include "tests/scripted/ScriptedHost.h"

namespace rosterix {
namespace {

const int StandardServices[] = {
    SvcAllocate,      SvcFree,           SvcResize,           SvcMemoryCopy,   SvcMemoryMove,
    SvcMemoryFill,    SvcStringLength,   SvcStringCopy,       SvcCompareBounded, SvcCompareBoundedNoCase,
    SvcFindCharacter, SvcUpperCaseInPlace, SvcTextToInteger,  SvcIsLetter,     SvcToUpper,
    SvcToLower,       SvcCurrentTime,    SvcFormat,
};
const int OwnServices[] = {
    SvcPrint,   SvcInput,   SvcAskYesNo,  SvcMoreReset, SvcMoreCheck,    SvcShowFile,
    SvcGotoXY,  SvcPollKey, SvcKeyFlag,   SvcKeyNotify, SvcDiscardInput, SvcSetColor,
    SvcClearEol, SvcCursorUp, SvcBoxColor,
};

std::set<int> filled(const HostServices& table) {
    std::set<int> numbers;
    for (int n = 0; n < 256; ++n)
        if (table.entries[n] != nullptr) numbers.insert(n);
    return numbers;
}

std::set<int> every() {
    std::set<int> numbers(std::begin(StandardServices), std::end(StandardServices));
    numbers.insert(std::begin(OwnServices), std::end(OwnServices));
    return numbers;
}

// A host with the least of its own.
struct Least {
    static void print(const char*, va_list) {}
    static void input(char*, int, int) {}
    static uint8_t askYesNo(uint8_t) { return 0; }
    static uint8_t pollKey() { return 0; }
};

// One that also gives a clock and a heap of its own.
struct OwnClock {
    static void print(const char*, va_list) {}
    static void input(char*, int, int) {}
    static uint8_t askYesNo(uint8_t) { return 0; }
    static uint8_t pollKey() { return 0; }
    static uint32_t currentTime() { return 1234; }
    static void* allocate(size_t) { return nullptr; }
};

TEST(HostServicesTable, TheStandardRoutinesAndTheLeastAHostGives) {
    HostServices table;
    fillHostServices<Least>(table);
    std::set<int> expected(std::begin(StandardServices), std::end(StandardServices));
    expected.insert({SvcPrint, SvcInput, SvcAskYesNo, SvcPollKey});
    EXPECT_EQ(filled(table), expected);
    EXPECT_EQ(table.entries[SvcPrint], reinterpret_cast<HostServices::Entry>(&Least::print));
    EXPECT_EQ(table.entries[SvcPollKey], reinterpret_cast<HostServices::Entry>(&Least::pollKey));
}

TEST(HostServicesTable, AHostsOwnRoutineTakesTheStandardOnesPlace) {
    HostServices standard;
    fillStandardRoutines(standard);
    HostServices table;
    fillHostServices<OwnClock>(table);
    EXPECT_EQ(table.entries[SvcCurrentTime], reinterpret_cast<HostServices::Entry>(&OwnClock::currentTime));
    EXPECT_EQ(table.entries[SvcAllocate], reinterpret_cast<HostServices::Entry>(&OwnClock::allocate));
    // What it does not give stays standard.
    EXPECT_EQ(table.entries[SvcFree], standard.entries[SvcFree]);
    EXPECT_EQ(table.entries[SvcResize], standard.entries[SvcResize]);
    EXPECT_EQ(table.entries[SvcFormat], standard.entries[SvcFormat]);
}

TEST(HostServicesTable, TheStandardFormatKeepsItsTextUntilTheNextCall) {
    ScriptedHost host;
    const char* first = HostFormat("%d-%s", 7, "seven");
    EXPECT_STREQ(first, "7-seven");
    // The previous text may be an argument of the next.
    EXPECT_STREQ(HostFormat("[%s]", first), "[7-seven]");
    std::string longer(5000, 'x');
    EXPECT_EQ(std::strlen(HostFormat("%s", longer.c_str())), longer.size());
}

TEST(HostServicesTable, TheScriptedHostFillsEveryService) {
    ScriptedHost host;
    EXPECT_EQ(filled(host.services()), every());
    // Its heap and its clock are its own: the allocations it counts and the
    // seconds the test sets.
    HostServices standard;
    fillStandardRoutines(standard);
    for (int n : {SvcAllocate, SvcFree, SvcResize, SvcCurrentTime})
        EXPECT_NE(host.services().entries[n], standard.entries[n]) << "service " << n;
    host.seconds = 99;
    EXPECT_EQ(HostCurrentTime(), 99u);
}

TEST(HostServicesTable, TheTerminalHostFillsEveryService) {
    HostServices table;
    fillTerminalServices(table);
    EXPECT_EQ(filled(table), every());
    // Its own routines, not the standard ones, where it has its own.
    HostServices standard;
    fillStandardRoutines(standard);
    EXPECT_EQ(table.entries[SvcFormat], standard.entries[SvcFormat]);
    EXPECT_EQ(table.entries[SvcAllocate], standard.entries[SvcAllocate]);
}

TEST(HostServicesTable, TheCommandHostLeavesOutOnlyTheServicesThatDoWithout) {
    HostServices table;
    fillCommandServices(table);
    std::set<int> expected = every();
    expected.erase(SvcDiscardInput);
    expected.erase(SvcCursorUp);
    EXPECT_EQ(filled(table), expected);
}

}  // namespace
}  // namespace rosterix
