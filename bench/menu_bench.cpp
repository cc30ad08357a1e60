// Benchmark of the menu's security level edit on a pseudo-terminal, as a
// sysop drives it, against a straightforward Python script that makes the
// same change to Users.Bbs (no journal, no locks). The menu's figure is the
// time from the answer to the confirmation to the 100% on screen; the
// script's is its whole run. Best of R runs of each, taking turns, on fresh
// copies of the base.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/Program.h"
#include "tests/e2e/PtySession.h"
#include "tools/SampleBase.h"

namespace {

using Clock = std::chrono::steady_clock;
using rosterix::e2e::PtySession;

constexpr const char* Script = R"py(import sys
path, level = sys.argv[1] + "/Users.Bbs", int(sys.argv[2])
with open(path, "r+b") as f:
    data = bytearray(f.read())
    for at in range(0, len(data) - 1015, 1016):
        data[at + 0x1C2:at + 0x1C4] = level.to_bytes(2, "little")
    f.seek(0)
    f.write(data)
)py";

// The system's Python, whatever comes first on PATH.
constexpr const char* Python = "/usr/bin/python3";

constexpr const char* UsageText =
    "Usage: rosterix_bench_menu [--users N] [--runs R]\n"
    "Times the menu's set level of every user on a pseudo-terminal against a Python\n"
    "script doing the same, over a sample base of N users (default 32767), each the\n"
    "best of R runs (default 5).\n";

// One edit through the menu: the seconds from the confirmation to the 100%,
// or -1 when the dialogue did not go as it should.
double menuPass(const std::string& dir, const std::string& level) {
    PtySession session({"--dir", dir});
    auto step = [&](const std::string& wanted, const std::string& keys) {
        return session.waitForText(wanted) && session.send(keys);
    };
    if (!session.started() || !step("Select (ESC to cancel):", "5") || !step("Modify Levels", "m") ||
        !step("Apply to user level", "0\r") || !step("(A)ll?", "a") || !step("New security level", level + "\r") ||
        !session.waitForText("Are you sure")) {
        return -1;
    }
    const size_t from = session.text().size();
    const auto start = Clock::now();
    if (!session.send("y") || !session.waitForText("100%", from, std::chrono::milliseconds(20000))) return -1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    session.send("\r");
    session.send("\x1b");
    session.waitForText("MAIN MENU", from);
    session.send("q");
    session.waitForExit();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 32767;
    int runs = 5;
    if (!rosterix::bench::readUsersAndRuns(argc, argv, count, runs)) return rosterix::bench::usage(UsageText);
    rosterix::bench::FreshBase work;
    rosterix::sample::TempDir state;
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    if (!work.write(count)) return 1;
    const std::string script = state.file("set_level.py");
    std::ofstream(script) << Script;
    double menu = -1;
    double python = -1;
    for (int i = 0; i < runs; ++i) {
        const std::string level = std::to_string(30 + i % 2);
        work.fresh();
        const double m = menuPass(work.path(), level);
        work.fresh();
        const rosterix::bench::ProgramRun p = rosterix::bench::runProgram(Python, {script, work.path(), level}, true);
        if (m < 0 || p.seconds < 0) {
            std::fprintf(stderr, "%s failed\n", m < 0 ? "the menu's pass" : "the Python script");
            return 1;
        }
        if (menu < 0 || m < menu) menu = m;
        if (python < 0 || p.seconds < python) python = p.seconds;
    }
    const double ratio = menu / python;
    std::printf("%d users; best of %d runs of each, taking turns\n", count, runs);
    std::printf("menu, confirmation to 100%% (journal kept) %8.2f ms\n", menu * 1000);
    std::printf("Python script, whole run                  %8.2f ms\n", python * 1000);
    return rosterix::bench::goal("menu pass vs /usr/bin/python3 script", ratio, 0.35) ? 0 : 1;
}
