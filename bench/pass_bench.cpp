// Benchmark of the whole program's `set level` against the least work it
// needs (rosterix_least_work, plain C-style code beside it), in one run on
// the same files: every user and a filtered selection, with the journal and
// without. Each figure is the best of several runs on fresh copies of the
// base, the two programs taking turns; only the ratios mean anything on a
// shared machine. The peak resident memory of each is the larger of two
// runs on their own; every pass is to stay under 5 MiB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Program.h"
#include "tools/SampleBase.h"

namespace {

using rosterix::bench::ProgramRun;

struct Case {
    const char* name;
    bool journal;
    std::vector<std::string> selection;  // rosterix's
    const char* level;                   // the floor's: 0 for every level
    const char* sex;                     // -1 for every sex
    double goal;                         // the ratio to stay under
};

// The goals, the same as the journal bench's: a journalled pass at most
// 1.1x the least journalled work (jfloor's), one without at most 1.05x the
// least plain work (floor's); every pass under 5 MiB of peak memory.
constexpr double JournalGoal = 1.1;
constexpr double PlainGoal = 1.05;
constexpr long PeakGoalKiB = 5 * 1024;
// A journalled pass: at most twice the floor's instructions, and at most 1.5
// times the bytes the floor's pass adds to its log.
constexpr double InstructionGoal = 2.0;
constexpr double LogBytesGoal = 1.5;

constexpr const char* UsageText =
    "Usage: rosterix_bench_pass [--users N] [--runs R]\n"
    "Times rosterix set level against the least work it needs, over a sample base\n"
    "of N users (default 32767), each the best of R runs (default 7).\n";

}  // namespace

int main(int argc, char** argv) {
    if (int status = 0; rosterix::bench::measureIfAsked(argc, argv, status)) return status;
    int count = 32767;
    int runs = 7;
    if (!rosterix::bench::readUsersAndRuns(argc, argv, count, runs)) return rosterix::bench::usage(UsageText);
    namespace fs = std::filesystem;
    rosterix::bench::FreshBase work;
    rosterix::sample::TempDir journals;
    if (!work.write(count)) return 1;
    const std::string ours = journals.file("rosterix");
    const std::string floors = journals.file("floor");
    fs::create_directories(floors);

    const Case cases[] = {
        {"every user, journal", true, {}, "0", "-1", JournalGoal},
        {"level 10 females, journal", true, {"--level", "10", "--sex", "female"}, "10", "2", JournalGoal},
        {"every user, --no-journal", false, {}, "0", "-1", PlainGoal},
        {"level 10 females, --no-journal", false, {"--level", "10", "--sex", "female"}, "10", "2", PlainGoal},
    };
    std::printf("%d users; best of %d runs of each, taking turns; whole processes\n\n", count, runs);
    std::printf("%-32s %9s %9s %7s %6s %11s %9s\n", "set level", "rosterix", "floor", "ratio", "goal", "peak RSS",
                "floor's");
    struct Result {
        std::string name;
        double ratio;
        double goal;
        long peakKiB;
        bool rssMet;
    };
    std::vector<Result> results;
    for (const Case& c : cases) {
        double best[2] = {-1, -1};
        long peak[2] = {0, 0};  // the largest of the runs on their own
        for (int i = 0; i < runs; ++i) {
            for (int which = 0; which < 2; ++which) {
                work.fresh();
                const std::string level = std::to_string(30 + i % 2);
                std::vector<std::string> line;
                std::string program;
                if (which == 0) {
                    program = ROSTERIX_BINARY;
                    line = {"--dir", work.path(), "set", "level", level};
                    line.insert(line.end(), c.selection.begin(), c.selection.end());
                    if (c.journal) {
                        line.insert(line.end(), {"--journal", ours});
                    } else {
                        line.emplace_back("--no-journal");
                    }
                } else {
                    program = ROSTERIX_LEAST_WORK;
                    line = {c.journal ? "journal" : "none", floors, work.path(), c.level, c.sex, level};
                }
                const ProgramRun run = rosterix::bench::runProgram(program, line, true);
                if (run.seconds < 0) {
                    std::fprintf(stderr, "%s: %s failed\n", c.name, which == 0 ? "rosterix" : "the floor");
                    return 1;
                }
                if (best[which] < 0 || run.seconds < best[which]) best[which] = run.seconds;
                if (i < 2) {
                    work.fresh();
                    peak[which] = std::max(peak[which], rosterix::bench::peakOnItsOwn(program, line));
                }
            }
        }
        const double ratio = best[0] / best[1];
        const bool rssMet = peak[0] > 0 && peak[0] < PeakGoalKiB;
        std::printf("%-32s %7.2fms %7.2fms %6.2fx %5.2fx %6.2f MiB %5.2f MiB\n", c.name, best[0] * 1000, best[1] * 1000,
                    ratio, c.goal, peak[0] / 1024.0, peak[1] / 1024.0);
        results.push_back({c.name, ratio, c.goal, peak[0], rssMet});
    }
    std::printf("\n");
    // The journalled passes once more, each on its own: the instructions
    // each carries out, and what the second pass of a journal adds to its
    // log (the first makes the journal).
    struct Count {
        std::string name;
        double instructions;
        double logBytes;
    };
    std::vector<Count> counts;
    for (const Case& c : cases) {
        if (!c.journal) continue;
        long long instructions[2] = {-1, -1};
        long added[2] = {-1, -1};
        for (int which = 0; which < 2; ++which) {
            rosterix::sample::TempDir fresh;
            const std::string journal = fresh.file("journal");
            fs::create_directories(journal);
            auto line = [&](const char* level) {
                if (which == 1) return std::vector<std::string>{"journal", journal, work.path(), c.level, c.sex, level};
                std::vector<std::string> words = {"--dir", work.path(), "set", "level", level};
                words.insert(words.end(), c.selection.begin(), c.selection.end());
                words.insert(words.end(), {"--journal", journal});
                return words;
            };
            const std::string program = which == 0 ? ROSTERIX_BINARY : ROSTERIX_LEAST_WORK;
            const std::string log = journal + (which == 0 ? "/journal.sqlite-wal" : "/least_work.sqlite-wal");
            work.fresh();
            (void)rosterix::bench::runProgram(program, line("40"), true);
            const long before = rosterix::bench::fileBytes(log);
            if (rosterix::bench::runProgram(program, line("41"), true).seconds >= 0)
                added[which] = rosterix::bench::fileBytes(log) - before;
            work.fresh();
            (void)rosterix::bench::runProgram(program, line("40"), true);
            instructions[which] = rosterix::bench::instructionsOf(program, line("41"));
        }
        const double instructionRatio =
            instructions[0] > 0 && instructions[1] > 0 ? static_cast<double>(instructions[0]) / instructions[1] : -1;
        const double logRatio = added[0] > 0 && added[1] > 0 ? static_cast<double>(added[0]) / added[1] : -1;
        std::printf("%-32s %8.2f M instructions (floor %.2f M), log %ld KiB a pass (floor %ld KiB)\n", c.name,
                    instructions[0] / 1e6, instructions[1] / 1e6, added[0] / 1024, added[1] / 1024);
        counts.push_back({c.name, instructionRatio, logRatio});
    }
    std::printf("\n");
    bool met = true;
    for (const Count& c : counts) {
        met &= rosterix::bench::goal(("set level, " + c.name + ": instructions (vs the floor)").c_str(), c.instructions,
                                     InstructionGoal);
        met &= rosterix::bench::goal(("set level, " + c.name + ": log bytes a pass (vs the floor)").c_str(), c.logBytes,
                                     LogBytesGoal);
    }
    for (const Result& r : results) {
        met &= rosterix::bench::goal(("set level, " + r.name + " (vs the floor)").c_str(), r.ratio, r.goal);
        met &= rosterix::bench::goal(("set level, " + r.name + ": peak RSS, MiB").c_str(), r.peakKiB / 1024.0,
                                     PeakGoalKiB / 1024.0, " MiB");
    }
    return met ? 0 : 1;
}
