// The test hooks of the DOS primitives; compiled into the test build only.
#include "platform/dos/DosHooks.h"

#ifdef ROSTERIX_DOS_HOOKS

namespace rosterix {

namespace {

DosHooks hooks;

int& counterOf(DosCall call) {
    switch (call) {
        case DosCall::Open: return hooks.opens;
        case DosCall::Create: return hooks.creates;
        case DosCall::Close: return hooks.closes;
        case DosCall::Read: return hooks.reads;
        case DosCall::Write: return hooks.writes;
        case DosCall::Seek: return hooks.seeks;
        case DosCall::Size: return hooks.sizes;
        case DosCall::Lock: return hooks.locks;
        case DosCall::Unlock: return hooks.unlocks;
    }
    return hooks.opens;
}

}  // namespace

DosHooks& dosHooks() { return hooks; }

void resetDosHooks() { hooks = DosHooks{}; }

// Strikes one write with no skip; the limit of -1 makes it a failure instead of a cut. It replaces
// a write fault set earlier.
void failNextWrite(int error) { hooks.fault(DosCall::Write) = DosFault{0, 1, error, -1}; }

void shortNextWrite(uint16_t bytes) { hooks.fault(DosCall::Write) = DosFault{0, 1, EIO, bytes}; }

void countFcntl() { ++hooks.fcntls; }

const DosFault* dosFaultPoint(DosCall call) {
    // The callback runs before the fault is looked up, so it can set one that strikes this same
    // call.
    if (hooks.onCall) hooks.onCall(call);
    ++counterOf(call);
    DosFault& fault = hooks.fault(call);
    if (fault.count == 0) return nullptr;
    if (fault.skip > 0) {
        --fault.skip;
        return nullptr;
    }
    // A count of -1 is not lowered and goes on striking; skip 2 with count 1 lets two calls
    // through, strikes the third and is then spent.
    if (fault.count > 0) --fault.count;
    if (fault.thenFail && fault.limit >= 0) {
        // This call is cut short; the next ones fail.
        static DosFault first;
        // The caller must still see the old limit, so it gets a copy taken before the limit
        // becomes -1; being static, the copy outlives the return.
        first = fault;
        fault.limit = -1;
        return &first;
    }
    return &fault;
}

}  // namespace rosterix

#endif
