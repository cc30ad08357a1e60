// Test hooks of the POSIX DOS primitives: counts of their calls, a callback
// before each call, and a fault for each primitive that strikes chosen calls.
// Only the test build of the primitives has them (ROSTERIX_DOS_HOOKS); in the
// shipped program every fault point is an empty inline function.
//
// The hooks are process-wide. A test calls resetDosHooks() before it starts
// (counts to 0, no fault, no callback) and reads or sets the fields of
// dosHooks() directly, for example:
//
//     resetDosHooks();
//     failNextWrite(ENOSPC);                          // the next dosWrite fails, dosError 39
//     dosHooks().fault(DosCall::Read) = {3, -1, EIO}; // every read from the fourth on fails
//
// A struck call that fails does not touch the file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>

namespace rosterix {

// The primitives, as the hooks tell them apart. A move of the file pointer
// to the end of the file (dosSeek from origin 2) is Size, any other Seek;
// dosReadAt and dosWriteAt are Read and Write.
enum class DosCall { Open, Create, Close, Read, Write, Seek, Size, Lock, Unlock };
constexpr int DosCallKinds = 9;

struct DosFault {
    int skip = 0;   // calls that still go through before the fault strikes
    int count = 0;  // calls it strikes after those: 0 none, -1 every one
    int error =
        EIO;  // errno a struck call fails with, mapped as a real one (EIO 31, ENOSPC 39, EAGAIN on a lock 33, on an open 32)
    int32_t limit = -1;     // 0 or more, reads and writes: a struck call moves at most this many bytes and succeeds
    bool thenFail = false;  // with a limit: only the first struck call is cut short, the later ones fail
};

struct DosHooks {
    // Calls of each primitive since the last reset; every try of a retried
    // open counts, and so does a dosClose of an unknown handle.
    int opens = 0;
    int creates = 0;
    int closes = 0;
    int reads = 0;
    int writes = 0;
    int seeks = 0;
    int sizes = 0;
    int locks = 0;  // dosLock calls, held or refused
    int unlocks = 0;
    // fcntl calls the primitives made underneath; not a kind of call above,
    // and no part of calls().
    int fcntls = 0;
    // One fault for each kind of call, indexed by DosCall.
    DosFault faults[DosCallKinds];
    DosFault& fault(DosCall call) { return faults[static_cast<int>(call)]; }
    // Called at the start of each primitive, before it is counted.
    std::function<void(DosCall)> onCall;
    // Calls of every kind together, the index a sweep of faults goes by.
    int calls() const { return opens + creates + closes + reads + writes + seeks + sizes + locks + unlocks; }
};

#ifdef ROSTERIX_DOS_HOOKS
DosHooks& dosHooks();
void resetDosHooks();

// The next dosWrite fails with errno error.
void failNextWrite(int error = EIO);
// The next dosWrite writes at most bytes bytes (0: none, as on a full disk).
void shortNextWrite(uint16_t bytes);

// The fault point at the start of each primitive: runs the callback, counts
// the call and gives the fault that strikes it, or null.
const DosFault* dosFaultPoint(DosCall call);
// Counts one fcntl call of the primitives.
void countFcntl();
#else
inline const DosFault* dosFaultPoint(DosCall) { return nullptr; }
inline void countFcntl() {}
#endif

}  // namespace rosterix
