// Benchmark of the journal as a sysop's runs meet it, on the real program over
// a full-size user base: an every-record pass with the journal and without,
// each against the least work it needs (rosterix_least_work, the floors'
// jfloor and floor); the peak memory of the commands; history ID against the
// pass it lists; and the journal after 200 every-record passes (its size on
// disk, how fast history and undo of the newest pass answer).
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/PlainFileIo.h"
#include "bench/Program.h"
#include "tools/SampleBase.h"

namespace {

using Clock = std::chrono::steady_clock;

using rosterix::bench::ProgramRun;
using Run = ProgramRun;

// Fixes the program to ROSTERIX_BINARY; runs of the least-work program call the bench version
// directly. A failed run comes back with negative seconds, which callers have to test before using
// the figure.
Run runProgram(const std::vector<std::string>& arguments) {
    return rosterix::bench::runProgram(ROSTERIX_BINARY, arguments, true);
}

constexpr const char* UsageText =
    "Usage: rosterix_bench_journal [--users N] [--runs R] [--passes P]\n"
    "Times the rosterix program's passes with and without the journal over a\n"
    "sample base of N users (default 32767), each the best of R runs (default 5),\n"
    "then P every-record passes (default 200) and history and undo after them.\n";

}  // namespace

int main(int argc, char** argv) {
    // This goes first: when it returns true, main ends with the given status before options are
    // read or a sample base is written.
    if (int status = 0; rosterix::bench::measureIfAsked(argc, argv, status)) return status;
    int count = 32767;
    int runs = 5;
    int passes = 200;
    // The lower bound of 1 on runs and passes matters further down: each set of figures gets at
    // least one sample, so the minimum taken from it exists.
    if (!rosterix::bench::readNumbers(
            argc, argv,
            {{"--users", &count, 10, 32767}, {"--runs", &runs, 1, INT_MAX}, {"--passes", &passes, 1, INT_MAX}})) {
        return rosterix::bench::usage(UsageText);
    }
    std::vector<rosterix::sample::FixtureUser> users = rosterix::sample::sampleUsers(count, 7);
    // One common level, different from each level set below (20, 21, 100 and 101), makes every
    // pass change every record. A user already at the new level would have nothing to write or to
    // journal.
    for (auto& user : users) user.securityLevel = 10;
    rosterix::sample::TempDir dir;
    rosterix::sample::TempDir journals;
    const std::string journal = journals.file("journal");
    if (!rosterix::sample::writeFixtureBase(dir.path(), users)) {
        std::fprintf(stderr, "cannot write the sample base\n");
        return 1;
    }
    const std::string usersBbs = dir.file("Users.Bbs");
    // The plain read and write times are printed for context only; no goal depends on them.
    const double readBbs = rosterix::bench::bestPlain(runs, usersBbs, false);
    const double writeBbs = rosterix::bench::bestPlain(runs, usersBbs, true);

    const std::vector<std::string> pass = {"set", "level", "20", "--dir", dir.path()};
    // Takes the words by value, so pass itself stays unchanged and can be extended differently for
    // each check.
    auto with = [&](std::vector<std::string> arguments, std::vector<std::string> more) {
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    // Each pass against the least work it needs (rosterix_least_work, the
    // work of the floors' floor.c and jfloor.c), the two taking turns on a
    // fresh base; the best and the median of the runs.
    const std::string floorJournal = journals.file("floor");
    // The least-work program opens its SQLite file inside this directory. SQLite creates a missing
    // file but not a missing directory, so without this step the journalled floor run would exit
    // with 1.
    std::filesystem::create_directories(floorJournal);
    rosterix::bench::Figures plain, journalled, floorPlain, floorJournalled;
    for (int i = 0; i < runs; ++i) {
        // Gives 20, 21, 20 and so on; both differ from the fixture's level 10.
        const std::string level = std::to_string(20 + i % 2);
        // Rewrites the base before each run, so all four variants start from level 10. The
        // rewriting is not in the figure, as only the seconds of the program's own run are
        // returned.
        auto timed = [&](const std::string& program, const std::vector<std::string>& line) {
            rosterix::sample::writeFixtureBase(dir.path(), users);
            return rosterix::bench::runProgram(program, line, true).seconds;
        };
        plain.add(timed(ROSTERIX_BINARY, {"set", "level", level, "--dir", dir.path(), "--no-journal"}));
        // Level 0 and sex -1 select every record. The journal directory is passed even with
        // "none", because the least-work program insists on exactly six arguments.
        floorPlain.add(timed(ROSTERIX_LEAST_WORK, {"none", floorJournal, dir.path(), "0", "-1", level}));
        journalled.add(timed(ROSTERIX_BINARY, {"set", "level", level, "--dir", dir.path(), "--journal", journal}));
        floorJournalled.add(timed(ROSTERIX_LEAST_WORK, {"journal", floorJournal, dir.path(), "0", "-1", level}));
    }
    for (const auto* figures : {&plain, &journalled, &floorPlain, &floorJournalled}) {
        // A failed run was added as negative seconds, so the smallest sample reveals it. Checking
        // here keeps such a value out of the table and the ratios.
        if (*std::min_element(figures->all.begin(), figures->all.end()) < 0) {
            std::fprintf(stderr, "a pass failed\n");
            return 1;
        }
    }
    std::printf("%d users; best and median of %d runs, taking turns; whole processes, start to end\n", count, runs);
    std::printf("plain 16 KiB blocks: Users.Bbs read %.2f ms, write %.2f ms\n\n", readBbs * 1000, writeBbs * 1000);
    std::printf("%-40s %9s %9s\n", "every-record set level", "best ms", "median ms");
    auto row = [](const char* name, const rosterix::bench::Figures& f) {
        std::printf("%-40s %9.2f %9.2f\n", name, f.best() * 1000, f.median() * 1000);
    };
    row("rosterix, journal", journalled);
    row("least work, journal (jfloor)", floorJournalled);
    row("rosterix, --no-journal", plain);
    row("least work, no journal (floor)", floorPlain);
    std::printf("\n");
    // The goals are joined with &=, which does not short-circuit, so a missed goal does not stop
    // the later ones from being measured. As an example of the ratio, 22 ms against 20 ms gives
    // 1.1.
    bool met = rosterix::bench::goal("journalled pass vs jfloor's work (best)",
                                     journalled.best() / floorJournalled.best(), 1.1);
    met &= rosterix::bench::goal("--no-journal pass vs floor's work (best)", plain.best() / floorPlain.best(), 1.05);
    // Every command under 5 MiB of peak memory, measured on its own.
    auto peakGoal = [&](const char* name, const std::vector<std::string>& line) {
        rosterix::sample::writeFixtureBase(dir.path(), users);
        const long peak = rosterix::bench::peakOnItsOwn(ROSTERIX_BINARY, line);
        // The peak arrives in KiB, so 5120 becomes 5.0 MiB. A peak of zero or less is no
        // measurement and is handed on as -1 rather than as a very small figure.
        return rosterix::bench::goal(name, peak > 0 ? peak / 1024.0 : -1, 5.0, " MiB");
    };
    met &= peakGoal("peak RSS, set level with the journal", with(pass, {"--journal", journal}));
    met &= peakGoal("peak RSS, set level --no-journal", with(pass, {"--no-journal"}));
    rosterix::sample::writeFixtureBase(dir.path(), users);

    // history ID, in every format, against the pass it lists: the newest,
    // an every-record pass with the journal.
    {
        rosterix::sample::writeFixtureBase(dir.path(), users);
        rosterix::sample::TempDir one;
        const std::string listed = one.file("journal");
        rosterix::bench::Figures passFigures, undoFigures;
        std::vector<rosterix::bench::Figures> historyFigures(3);
        const char* formats[] = {"text", "csv", "json"};
        for (int i = 0; i < runs; ++i) {
            rosterix::sample::writeFixtureBase(dir.path(), users);
            // Starting without a journal makes the next pass the first one in it, which is why
            // history and undo can name it as ID 1. On the first round there is nothing to remove,
            // which is no error.
            std::filesystem::remove_all(listed);
            passFigures.add(runProgram({"set", "level", "20", "--dir", dir.path(), "--journal", listed}).seconds);
            for (int f = 0; f < 3; ++f) {
                historyFigures[static_cast<size_t>(f)].add(
                    runProgram({"history", "1", "--format", formats[f], "--dir", dir.path(), "--journal", listed})
                        .seconds);
            }
            // Undo comes after the three listings, so they read a journal that holds just the one
            // pass.
            undoFigures.add(runProgram({"undo", "1", "--dir", dir.path(), "--journal", listed}).seconds);
        }
        for (int f = 0; f < 3; ++f) {
            const std::string name = std::string("history ID --format ") + formats[f] + " vs the pass it lists";
            met &= rosterix::bench::goal(name.c_str(),
                                         historyFigures[static_cast<size_t>(f)].best() / passFigures.best(), 1.0);
        }
        met &= peakGoal("peak RSS, history ID (text)", {"history", "1", "--dir", dir.path(), "--journal", listed});
        met &= rosterix::bench::goal("undo ID of the pass vs the pass it takes back",
                                     undoFigures.best() / passFigures.best(), 1.2);
        rosterix::sample::writeFixtureBase(dir.path(), users);
        // A new journal gives the pass ID 1 again; in the one left by the loop, that pass has
        // already been undone.
        std::filesystem::remove_all(listed);
        (void)runProgram({"set", "level", "20", "--dir", dir.path(), "--journal", listed});
        met &= peakGoal("peak RSS, undo ID", {"undo", "1", "--dir", dir.path(), "--journal", listed});
    }

    // Many passes, each changing every record.
    rosterix::sample::writeFixtureBase(dir.path(), users);
    const auto start = Clock::now();
    // The last passes are a journal's at its bound: each against the least
    // journalled work, taking turns.
    rosterix::bench::Figures atBound, floorAtBound;
    for (int i = 0; i < passes; ++i) {
        // The base is not rewritten between these passes, so the level has to alternate between
        // 100 and 101. With a constant level, the second pass would find every record already
        // changed.
        const double seconds =
            runProgram({"set", "level", std::to_string(100 + i % 2), "--dir", dir.path(), "--journal", journal})
                .seconds;
        if (seconds < 0) {
            std::fprintf(stderr, "pass %d failed\n", i + 1);
            return 1;
        }
        // With 200 passes and 5 runs this takes i from 195 to 199. If runs exceeds passes, the
        // bound is negative and every pass counts.
        if (i >= passes - runs) {
            atBound.add(seconds);
            // Level 102 differs from both 100 and 101, so the floor changes every record, and so
            // does the pass that follows it.
            floorAtBound.add(rosterix::bench::runProgram(ROSTERIX_LEAST_WORK,
                                                         {"journal", floorJournal, dir.path(), "0", "-1", "102"}, true)
                                 .seconds);
        }
    }
    const double all = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string database = journal + "/journal.sqlite";
    // In WAL mode, committed pages can still sit in the -wal file, so the database file alone
    // could understate the size.
    const long bytes = rosterix::bench::fileBytes(database) + rosterix::bench::fileBytes(database + "-wal");
    double history = -1;
    for (int i = 0; i < runs; ++i) {
        const Run run = runProgram({"history", "--dir", dir.path(), "--journal", journal});
        // Failed runs are skipped; history stays at -1 if none succeeds.
        if (run.seconds >= 0 && (history < 0 || run.seconds < history)) history = run.seconds;
    }
    // Timed once, unlike history: an undo changes the state it works on, so a repeat would not
    // measure the same work.
    const Run undo = runProgram({"undo", "--dir", dir.path(), "--journal", journal});
    std::printf("after %d every-record passes (%.1f s in all):\n", passes, all);
    met &= rosterix::bench::goal("journal size after the passes, MiB", bytes / 1048576.0, 64.0, " MiB");
    met &= rosterix::bench::goal("history after the passes, ms", history * 1000, 100, " ms");
    met &= rosterix::bench::goal("undo of the newest pass, ms", undo.seconds * 1000, 200, " ms");
    // The mean keeps the cost of occasional slow passes at the bound, which the best run would
    // hide.
    met &= rosterix::bench::goal("journalled pass at the bound vs jfloor's work (mean)",
                                 atBound.mean() / floorAtBound.mean(), 1.1);
    met &= rosterix::bench::goal(
        "peak RSS, history after the passes",
        rosterix::bench::peakOnItsOwn(ROSTERIX_BINARY, {"history", "--dir", dir.path(), "--journal", journal}) / 1024.0,
        5.0, " MiB");
    return met ? 0 : 1;
}
