/*
 * Holds one process-wide replacement for the real sleep, which takes effect for every later wait
 * that asks sleptInstead.
 */
#include "platform/journal/JournalWait.h"

#include <unistd.h>

namespace rosterix {

namespace {

void (*waitSleep)(int microseconds) = nullptr;

}  // namespace

void setWaitSleep(void (*sleep)(int microseconds)) { waitSleep = sleep; }

bool sleptInstead(int microseconds) {
    if (waitSleep == nullptr) return false;
    waitSleep(microseconds);
    return true;
}

void sleepMilliseconds(int milliseconds) {
    // The replacement takes microseconds, so 5 milliseconds reach it as 5000.
    if (!sleptInstead(milliseconds * 1000)) usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

}  // namespace rosterix
