// Benchmark of the journal as a sysop's runs meet it, on the real program over
// a full-size user base: an every-record pass with the journal against the
// same pass without one and against a plain read and write of the file, the
// peak memory of the process, and the journal after 200 every-record passes
// (its size on disk, how fast history and undo of the newest pass answer).
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/PlainFileIo.h"
#include "bench/Program.h"
#include "tools/SampleBase.h"

namespace {

using Clock = std::chrono::steady_clock;

using rosterix::bench::ProgramRun;
using Run = ProgramRun;

Run runProgram(const std::vector<std::string>& arguments) {
    return rosterix::bench::runProgram(ROSTERIX_BINARY, arguments, true);
}

// The best of `runs` of an every-record pass, the base written afresh before
// each (untimed).
Run bestPass(int runs, const std::string& dir, const std::vector<rosterix::sample::FixtureUser>& users,
             const std::vector<std::string>& arguments) {
    Run best;
    for (int i = 0; i < runs; ++i) {
        rosterix::sample::writeFixtureBase(dir, users);
        const Run run = runProgram(arguments);
        if (run.seconds < 0) return run;
        if (best.seconds < 0 || run.seconds < best.seconds) best.seconds = run.seconds;
        if (run.peakKiB > best.peakKiB) best.peakKiB = run.peakKiB;
    }
    return best;
}

long fileBytes(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

constexpr const char* UsageText =
    "Usage: rosterix_bench_journal [--users N] [--runs R] [--passes P]\n"
    "Times the rosterix program's passes with and without the journal over a\n"
    "sample base of N users (default 32767), each the best of R runs (default 5),\n"
    "then P every-record passes (default 200) and history and undo after them.\n";

}  // namespace

int main(int argc, char** argv) {
    if (int status = 0; rosterix::bench::measureIfAsked(argc, argv, status)) return status;
    int count = 32767;
    int runs = 5;
    int passes = 200;
    if (!rosterix::bench::readNumbers(
            argc, argv,
            {{"--users", &count, 10, 32767}, {"--runs", &runs, 1, INT_MAX}, {"--passes", &passes, 1, INT_MAX}})) {
        return rosterix::bench::usage(UsageText);
    }
    std::vector<rosterix::sample::FixtureUser> users = rosterix::sample::sampleUsers(count, 7);
    for (auto& user : users) user.securityLevel = 10;
    rosterix::sample::TempDir dir;
    rosterix::sample::TempDir journals;
    const std::string journal = journals.file("journal");
    if (!rosterix::sample::writeFixtureBase(dir.path(), users)) {
        std::fprintf(stderr, "cannot write the sample base\n");
        return 1;
    }
    const std::string usersBbs = dir.file("Users.Bbs");
    const double readBbs = rosterix::bench::bestPlain(runs, usersBbs, false);
    const double writeBbs = rosterix::bench::bestPlain(runs, usersBbs, true);

    const std::vector<std::string> pass = {"set", "level", "20", "--dir", dir.path()};
    auto with = [&](std::vector<std::string> arguments, std::vector<std::string> more) {
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    const Run plain = bestPass(runs, dir.path(), users, with(pass, {"--no-journal"}));
    const Run journalled = bestPass(runs, dir.path(), users, with(pass, {"--journal", journal}));
    if (plain.seconds < 0 || journalled.seconds < 0) {
        std::fprintf(stderr, "a pass failed\n");
        return 1;
    }
    std::printf("%d users; best of %d runs; the whole program, start to end\n", count, runs);
    std::printf("plain 16 KiB blocks: Users.Bbs read %.2f ms, write %.2f ms\n\n", readBbs * 1000, writeBbs * 1000);
    std::printf("%-46s %8s %8s %-6s\n", "every-record set level", "ms", "limit", "goal");
    auto report = [](const char* name, double s, double limit) {
        std::printf("%-46s %8.2f %8.2f %-6s\n", name, s * 1000, limit * 1000, s <= limit ? "met" : "MISSED");
        return s <= limit;
    };
    std::printf("%-46s %8.2f\n", "--no-journal", plain.seconds * 1000);
    bool met = report("journal (1.3x --no-journal)", journalled.seconds, 1.3 * plain.seconds);
    met &= report("journal (2x plain read + write)", journalled.seconds, 2 * (readBbs + writeBbs));
    rosterix::sample::writeFixtureBase(dir.path(), users);
    const long peakJournalled = rosterix::bench::peakOnItsOwn(ROSTERIX_BINARY, with(pass, {"--journal", journal}));
    rosterix::sample::writeFixtureBase(dir.path(), users);
    const long peakPlain = rosterix::bench::peakOnItsOwn(ROSTERIX_BINARY, with(pass, {"--no-journal"}));
    std::printf("peak resident memory: %ld KiB with the journal, %ld KiB without (goal under 4096)\n\n", peakJournalled,
                peakPlain);
    met &= peakJournalled > 0 && peakJournalled < 4096 && peakPlain > 0 && peakPlain < 4096;

    // Many passes, each changing every record.
    rosterix::sample::writeFixtureBase(dir.path(), users);
    const auto start = Clock::now();
    for (int i = 0; i < passes; ++i) {
        if (runProgram({"set", "level", std::to_string(100 + i % 2), "--dir", dir.path(), "--journal", journal})
                .seconds < 0) {
            std::fprintf(stderr, "pass %d failed\n", i + 1);
            return 1;
        }
    }
    const double all = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string database = journal + "/journal.sqlite";
    const long bytes = fileBytes(database) + fileBytes(database + "-wal");
    double history = -1;
    for (int i = 0; i < runs; ++i) {
        const Run run = runProgram({"history", "--dir", dir.path(), "--journal", journal});
        if (run.seconds >= 0 && (history < 0 || run.seconds < history)) history = run.seconds;
    }
    const Run undo = runProgram({"undo", "--dir", dir.path(), "--journal", journal});
    std::printf("after %d every-record passes (%.1f s in all):\n", passes, all);
    std::printf("%-46s %8.2f %8.2f %-6s\n", "journal size, MiB (database and its log)", bytes / 1048576.0, 64.0,
                bytes < 64L * 1048576 ? "met" : "MISSED");
    met &= bytes < 64L * 1048576;
    met &= report("history", history, 0.100);
    met &= report("undo of the newest pass", undo.seconds, 0.200);
    return met ? 0 : 1;
}
