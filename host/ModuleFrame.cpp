// Start-up and exit table runners and the end-from-any-depth path.
#include "host/ModuleFrame.h"

namespace rosterix {

namespace {

// Index of the next entry to run, or -1. Ties go to the first entry in table
// order at start-up and to the last at exit.
int pickEntry(const TableEntry* entries, int count, bool lowestFirst) {
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        if (entries[i].callType == MarkedDone) continue;
        if (chosen < 0) {
            chosen = i;
        } else if (lowestFirst ? entries[i].priority < entries[chosen].priority
                               : entries[i].priority >= entries[chosen].priority) {
            chosen = i;
        }
    }
    return chosen;
}

void runTable(TableEntry* entries, int count, bool lowestFirst) {
    for (;;) {
        int i = pickEntry(entries, count, lowestFirst);
        if (i < 0) return;
        entries[i].callType = MarkedDone;  // before the call: an entry runs at most once
        if (entries[i].routine) entries[i].routine();
    }
}

}  // namespace

void runStartupTable(TableEntry* entries, int count) { runTable(entries, count, true); }
void runExitTable(TableEntry* entries, int count) { runTable(entries, count, false); }

void endRun(int code, const char* reason) { throw RunEnd{code, reason}; }

namespace {

PassProgress passProgress{};
bool passUnderWay = false;

}  // namespace

void notePassProgress(const PassProgress& progress) {
    passProgress = progress;
    passUnderWay = true;
}

void clearPassProgress() { passUnderWay = false; }

const PassProgress* modulePassProgress() { return passUnderWay ? &passProgress : nullptr; }

}  // namespace rosterix
