// The module's entries and its start-up and exit tables: an ordinary program
// whose host calls the three entries in turn.
#include <new>

#include "console/RunState.h"
#include "core/commands/Commands.h"
#include "core/menu/MainMenu.h"
#include "host/ModuleFrame.h"

namespace rosterix {

namespace {

// One far entry each: the global key input lives from start-up to exit.
TableEntry StartupTable[] = {{CallFar, 32, startRun}};
TableEntry ExitTable[] = {{CallFar, 32, stopRun}};

const char* endReason = nullptr;

// What a run says that ran out of memory where the module's own code did not
// ask the host's heap (a container of the standard library).
constexpr const char* OutOfMemory = "the run ran out of memory";

}  // namespace

void moduleInitEntry() { runStartupTable(StartupTable, 1); }

// The three words come from the host and mean nothing to the main routine.
int moduleMainEntry(uint16_t, uint16_t, uint16_t) {
    endReason = nullptr;
    clearPassProgress();
    try {
        main(0, nullptr);
    } catch (const RunEnd& end) {
        endReason = end.reason;
        return end.code;
    } catch (const std::bad_alloc&) {
        endReason = OutOfMemory;
        return RunEndedWithFailure;
    }
    return RunEndedNormally;
}

int moduleCommandEntry(const Command& command, CommandOutput& out) {
    endReason = nullptr;
    try {
        return runCommand(command, out);
    } catch (const RunEnd& end) {
        endReason = end.reason;
        return 1;
    } catch (const std::bad_alloc&) {
        endReason = OutOfMemory;
        return 1;
    }
}

void moduleExitEntry() { runExitTable(ExitTable, 1); }

const char* moduleEndReason() { return endReason; }

}  // namespace rosterix
