// Test hooks of the POSIX DOS primitives: counts of their calls, a callback
// before each call, and a fault that strikes chosen dosWrite calls.
//
// The hooks are process-wide. A test calls resetDosHooks() before it starts
// (counts to 0, no fault, no callback) and reads or sets the fields of
// dosHooks() directly, for example:
//
//     resetDosHooks();
//     failNextWrite(ENOSPC);              // the next dosWrite fails, dosError 39
//     dosHooks().writeFault.skip = 2;     // ... after two more have gone through
//
// A struck write that fails does not touch the file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>

namespace rosterix {

enum class DosCall { Open, Create, Close, Read, Write, Seek, Lock, Unlock };

struct DosWriteFault {
    int skip = 0;          // dosWrite calls that still go through before the fault strikes
    int count = 0;         // calls it strikes after those: 0 none, -1 every one
    int error = EIO;       // errno a struck call fails with, mapped as a real one (EIO 31, ENOSPC 39)
    int32_t limit = -1;    // 0 or more: a struck call instead writes at most this many bytes and succeeds
};

struct DosHooks {
    // Calls of each primitive since the last reset; every try of a retried
    // open counts, and so does a dosClose of an unknown handle. A positioned
    // read or write counts as a read or write, and a struck write fault
    // strikes it too.
    int opens = 0;
    int creates = 0;
    int closes = 0;
    int reads = 0;
    int writes = 0;
    int seeks = 0;
    int locks = 0;       // dosLock calls, held or refused
    int unlocks = 0;
    DosWriteFault writeFault;
    // Called at the start of each primitive, before it is counted.
    std::function<void(DosCall)> onCall;
};

DosHooks& dosHooks();
void resetDosHooks();

// The next dosWrite fails with errno error.
void failNextWrite(int error = EIO);
// The next dosWrite writes at most bytes bytes (0: none, as on a full disk).
void shortNextWrite(uint16_t bytes);

}  // namespace rosterix
