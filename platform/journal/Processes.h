// What /proc tells of a process: its name, when it began and the boot it
// runs in. A pass records the process that runs it by all three, so that a
// process of an earlier boot, or a later one given the same pid, is never
// taken for it.
#pragma once

#include <cstdint>
#include <string>

namespace rosterix {

// The name of a process (its comm), made safe to show: anything but
// printable ASCII becomes "?". Empty when it cannot be read.
std::string processName(long pid);

// When the process began, in clock ticks after the boot (field 22 of its
// stat); 0 when there is no such process.
int64_t processStart(long pid);

// The boot this runs in; empty when unknown.
const std::string& bootId();

// Whether the process another run recorded (pid, start and boot; `boot`
// may be null) is still there: never this process, nor one of another boot
// or whose start is not known.
bool processStillThere(int64_t pid, int64_t start, const char* boot);

}  // namespace rosterix
