// The module frame: the ordered start-up and exit tables, the three entries the
// host calls, and the way to end a run from any depth.
#pragma once

#include <cstdint>

namespace rosterix {

// One entry of a start-up or exit table.
struct TableEntry {
    uint8_t callType;  // 0 near, any other value far; MarkedDone once it has run
    uint8_t priority;  // 0 to 255
    void (*routine)();
};

constexpr uint8_t CallNear = 0;
constexpr uint8_t CallFar = 1;
constexpr uint8_t MarkedDone = 255;

// Start-up order: lowest priority first, the first in table order on a tie.
// Each entry is marked before it is called, so it runs at most once.
void runStartupTable(TableEntry* entries, int count);
// Exit order: highest priority first, the last in table order on a tie.
void runExitTable(TableEntry* entries, int count);

// How a run ended, as the main entry reports it to the host.
constexpr int RunEndedNormally = 0;
constexpr int RunEndedWithFailure = -1;

// Thrown by endRun and caught only by the main entry, so that every object on
// the way unwinds: files close, buffers and queues are freed. Deliberately not
// derived from std::exception, so no other handler takes it by accident.
struct RunEnd {
    int code;
    const char* reason;  // static text for the host to show, or null
};

// Ends the run from any depth; the main entry returns code to the host.
[[noreturn]] void endRun(int code, const char* reason = nullptr);

// The module's three entries (the module defines its tables and main routine).
void moduleInitEntry();
// Runs the main routine; returns 0, or the code given to endRun. The reason of
// an endRun is kept for moduleEndReason().
int moduleMainEntry(uint16_t word1, uint16_t word2, uint16_t word3);
void moduleExitEntry();
const char* moduleEndReason();

// How far the update pass under way has got, so that a run that ends in the
// middle of one can say what it did. The module notes it as the pass goes
// and clears it when the pass is over; a run ended half way leaves it set.
struct PassProgress {
    const char* fileName;  // static text: the file being updated
    unsigned selected;     // records the pass is to go through
    unsigned written;      // of those, the ones done and as the edit makes them
};
void notePassProgress(const PassProgress& progress);
void clearPassProgress();
// The progress of a pass under way, or null when none is.
const PassProgress* modulePassProgress();

}  // namespace rosterix
