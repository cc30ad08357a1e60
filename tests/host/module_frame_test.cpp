// Start-up and exit table ordering, and the service table's empty entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HostServices.h"
#include "host/ModuleFrame.h"
#include "tests/scripted/ScriptedHost.h"

namespace rosterix {
namespace {

// Each table entry appends its own mark, so the string is the order of the calls. It is shared by
// the tests, which clear it first.
std::string ran;
void first() { ran += '1'; }
void second() { ran += '2'; }
void third() { ran += '3'; }

// Priorities 64, 32, 32: the two entries with 32 run first in table order, then the one with 64,
// giving "231". callType plays no part in the order.
TEST(ModuleTables, StartupRunsLowestPriorityFirstAndFirstOnTies) {
    ran.clear();
    TableEntry table[] = {{CallFar, 64, first}, {CallFar, 32, second}, {CallNear, 32, third}};
    runStartupTable(table, 3);
    EXPECT_EQ(ran, "231");
    for (const TableEntry& e : table) EXPECT_EQ(e.callType, MarkedDone);
}

// The exact reverse of start-up: 64 first, then the later of the two entries with 32, giving
// "132".
TEST(ModuleTables, ExitRunsHighestPriorityFirstAndLastOnTies) {
    ran.clear();
    TableEntry table[] = {{CallFar, 64, first}, {CallFar, 32, second}, {CallNear, 32, third}};
    runExitTable(table, 3);
    EXPECT_EQ(ran, "132");
}

TEST(ModuleTables, MarkedEntriesAreSkipped) {
    ran.clear();
    TableEntry table[] = {{MarkedDone, 1, first}, {CallFar, 9, second}, {MarkedDone, 5, third}};
    runStartupTable(table, 3);
    EXPECT_EQ(ran, "2");
    runStartupTable(table, 3);   // everything marked now: nothing runs
    runExitTable(table, 3);
    EXPECT_EQ(ran, "2");
}

// An entry that runs the table again from inside finds itself marked.
TableEntry* reentrantTable = nullptr;
void reenter() {
    ran += 'r';
    runStartupTable(reentrantTable, 2);
}

// The outer run marks and calls reenter, whose inner run skips that entry and runs second; the
// outer run then finds nothing left. Marking after the call would recurse without end.
TEST(ModuleTables, EntryIsMarkedBeforeItIsCalled) {
    ran.clear();
    TableEntry table[] = {{CallFar, 1, reenter}, {CallFar, 2, second}};
    reentrantTable = table;
    runStartupTable(table, 2);
    EXPECT_EQ(ran, "r2");
}

TEST(HostServiceTable, EmptyEntryEndsTheRunNamingTheService) {
    ScriptedHost host;
    host.services().clear(SvcPrint);
    try {
        HostPrint("x");
        FAIL() << "HostPrint returned without a service";
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.code, RunEndedWithFailure);
        // The reason has to carry the number of the service as well as its name.
        EXPECT_NE(std::string(end.reason).find("27"), std::string::npos);
        EXPECT_NE(std::string(end.reason).find("HostPrint"), std::string::npos);
    }
}

TEST(HostServiceTable, NoHostInstalledEndsTheRunToo) {
    EXPECT_THROW(HostMoreReset(), RunEnd);
}

}  // namespace
}  // namespace rosterix
