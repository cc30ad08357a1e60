// The fixture of the BinFile tests: a scripted host, a temporary directory,
// fresh DOS hooks, and the clocks an open retry runs against.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/DosHooks.h"
#include "tests/scripted/ScriptedHost.h"
#include "tools/SampleBase.h"
#include "userfiles/BinFile.h"
#include "host/Dos.h"

namespace rosterix {

class BinFileTest : public ::testing::Test {
protected:
    static constexpr uint32_t StartSeconds = 50000;

    void SetUp() override {
        resetDosHooks();
        host.seconds = StartSeconds;
    }
    void TearDown() override { resetDosHooks(); }

    std::string at(const std::string& name) const { return dir.file(name); }

    // Lets time pass as the tick count is read: the count moves on every
    // readsPerTick reads and the seconds follow it at 18.2 ticks a second.
    void runClocks(int readsPerTick = 3) {
        host.onTickRead = [readsPerTick, reads = 0](ScriptedHost& h) mutable {
            if (++reads % readsPerTick != 0) return;
            ++h.ticks;
            h.seconds = StartSeconds + h.ticks * 10 / 182;
        };
    }

    // Reads, writes and seeks at the primitives so far: what touches the file.
    static int fileAccesses() { return dosHooks().reads + dosHooks().writes + dosHooks().seeks + dosHooks().sizes; }

    ScriptedHost host;
    sample::TempDir dir;
};

}  // namespace rosterix
