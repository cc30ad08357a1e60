// Benchmark of the commands as a script runs them: the real program started
// on a full-size user base, timed from the start of the process to its end.
// `list` in each format, and with the selections by flags and by name and
// expiry flags, is set against a plain read of both files; the edit
// commands against the goals of the update pass (bench/update_bench.cpp:
// every record within 2x a plain read and write of the file, every tenth
// within 3x a plain read) plus the start-up of the program.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/PlainFileIo.h"
#include "bench/Program.h"
#include "tools/SampleBase.h"

namespace {

// The wall time of one run of the program, or -1 when it did not end with
// status 0.
double timeProgram(const std::vector<std::string>& arguments) {
    return rosterix::bench::runProgram(ROSTERIX_BINARY, arguments, false).seconds;
}

// The best of `runs`, with the base written afresh before each (untimed).
double bestProgram(int runs, const std::string& dir, const std::vector<rosterix::sample::FixtureUser>& users,
                   const std::vector<std::string>& arguments) {
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        rosterix::sample::writeFixtureBase(dir, users);
        const double s = timeProgram(arguments);
        if (s < 0) return -1;
        if (best < 0 || s < best) best = s;
    }
    return best;
}

constexpr const char* UsageText =
    "Usage: rosterix_bench_command [--users N] [--runs R]\n"
    "Times the rosterix program's commands over a sample base of N users (default\n"
    "32767) in a temporary directory; each figure is the best of R runs (default 5).\n";

}  // namespace

int main(int argc, char** argv) {
    int count = 32767;
    int runs = 5;
    if (!rosterix::bench::readUsersAndRuns(argc, argv, count, runs)) return rosterix::bench::usage(UsageText);

    // Every user of level 10; every tenth female, the others male: "--level
    // 10" selects every record, "--sex female" a tenth of them.
    std::vector<rosterix::sample::FixtureUser> users = rosterix::sample::sampleUsers(count, 7);
    for (int i = 0; i < count; ++i) {
        users[static_cast<size_t>(i)].securityLevel = 10;
        users[static_cast<size_t>(i)].sex = i % 10 == 0 ? 2 : 1;
    }
    rosterix::sample::TempDir dir;
    rosterix::sample::TempDir tiny;
    // The edits keep their journal, as they do for a sysop, in a place of the
    // benchmark's own.
    rosterix::sample::TempDir journals;
    setenv("XDG_STATE_HOME", journals.path().c_str(), 1);
    if (!rosterix::sample::writeFixtureBase(dir.path(), users) ||
        !rosterix::sample::writeFixtureBase(tiny.path(), {users[0]})) {
        std::fprintf(stderr, "cannot write the sample bases\n");
        return 1;
    }
    const std::string usersBbs = dir.file("Users.Bbs");
    const std::string usersTx = dir.file("UsersTx.Bbs");
    const double readBbs = rosterix::bench::bestPlain(runs, usersBbs, false);
    const double writeBbs = rosterix::bench::bestPlain(runs, usersBbs, true);
    const double readTx = rosterix::bench::bestPlain(runs, usersTx, false);
    const double readBoth = readBbs + readTx;
    const double tenthWrites = rosterix::bench::bestRecordWrites(runs, usersBbs, 1016, count, 10);
    if (readBbs < 0 || writeBbs < 0 || readTx < 0) {
        std::fprintf(stderr, "cannot read or write the sample base\n");
        return 1;
    }

    // Start-up: the whole program on a base of one user, the command's work
    // next to nothing.
    const double startup = bestProgram(runs, tiny.path(), {users[0]}, {"set", "level", "20", "--dir", tiny.path()});
    auto timed = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--dir", dir.path()});
        return bestProgram(runs, dir.path(), users, arguments);
    };
    const double list = timed({"list", "--format", "csv"});
    const double listText = timed({"list"});
    // The scan reads Users.Bbs once and tests the flags as it goes; the rows
    // are read as for any listing. About half the sample users have flag A.
    const double listHas = timed({"list", "--has", "A", "--format", "csv"});
    // Name and expiry criteria: UsersTx.Bbs is read beside Users.Bbs in the
    // same scan.
    const double listNamed = timed({"list", "--name", "*a*", "--lacks-expiry-on", "Z", "--format", "csv"});
    const double every = timed({"set", "level", "20", "--level", "10"});
    const double everyAll = timed({"set", "level", "20"});
    const double tenth = timed({"set", "level", "20", "--sex", "female"});
    if (startup < 0 || list < 0 || listText < 0 || listHas < 0 || listNamed < 0 || every < 0 || everyAll < 0 ||
        tenth < 0) {
        std::fprintf(stderr, "a command failed\n");
        return 1;
    }

    // The least work of the tenth with its journal (jfloor.c's, as
    // rosterix_least_work does it), taking turns with the program, which
    // keeps its journal too, on the same fresh base.
    rosterix::bench::Figures tenthFloor, tenthOurs;
    rosterix::sample::TempDir floorJournal;
    for (int i = 0; i < runs; ++i) {
        const std::string level = std::to_string(20 + i % 2);
        rosterix::sample::writeFixtureBase(dir.path(), users);
        tenthFloor.add(rosterix::bench::runProgram(ROSTERIX_LEAST_WORK,
                                                   {"journal", floorJournal.path(), dir.path(), "10", "2", level}, true)
                           .seconds);
        rosterix::sample::writeFixtureBase(dir.path(), users);
        tenthOurs.add(timeProgram({"set", "level", level, "--sex", "female", "--dir", dir.path()}));
    }
    // Start-up against the least a process costs, taking turns: true(1),
    // --version, and a listing of one record.
    rosterix::bench::Figures nothing, version, oneRecord;
    for (int i = 0; i < runs * 20; ++i) {
        nothing.add(rosterix::bench::runProgram("/usr/bin/true", {}, true).seconds);
        version.add(timeProgram({"--version"}));
        oneRecord.add(timeProgram({"list", "--records", "1-1", "--dir", dir.path()}));
    }
    const double json = timed({"list", "--format", "json"});
    const double wide = timed({"list", "--wide"});
    if (json < 0 || wide < 0) {
        std::fprintf(stderr, "a command failed\n");
        return 1;
    }

    std::printf("%d users; best of %d runs; the whole program, start to end\n", count, runs);
    std::printf("plain 16 KiB blocks: Users.Bbs read %.2f ms, write %.2f ms; UsersTx.Bbs read %.2f ms\n",
                readBbs * 1000, writeBbs * 1000, readTx * 1000);
    std::printf("start-up (set level on a base of one user): %.2f ms\n\n", startup * 1000);
    std::printf("%-44s %8s %8s %-6s\n", "command", "ms", "limit", "goal");
    auto report = [](const char* name, double s, double limit) {
        std::printf("%-44s %8.2f %8.2f %-6s\n", name, s * 1000, limit * 1000, s <= limit ? "met" : "MISSED");
        return s <= limit;
    };
    bool met = report("list --format csv (5x read of both files)", list, 5 * readBoth);
    met &= report("list --has A --format csv (5x)", listHas, 5 * readBoth);
    std::printf("%-44s %8.2f\n", "list --name --lacks-expiry-on, csv (no goal)", listNamed * 1000);
    std::printf("%-44s %8.2f\n", "list (text; its goals below)", listText * 1000);
    met &= report("set level, --level 10: every record", every, 2.0 * (readBbs + writeBbs) + startup);
    met &= report("set level, no selection: every record", everyAll, 2.0 * (readBbs + writeBbs) + startup);
    std::printf("%-44s %8.2f %8.2f (jfloor's work, best of the same runs)\n", "set level, --sex female: every tenth",
                tenth * 1000, tenthFloor.best() * 1000);
    std::printf(
        "\n(limits of the edits: the update pass's goal over Users.Bbs plus the start-up;\n"
        " a selection by level or sex also scans Users.Bbs once, inside the limit)\n"
        "floor of the tenth: pwrite(2) of each of its %d records alone, %.2f ms (%.2fx read)\n",
        (count + 9) / 10, tenthWrites * 1000, tenthWrites / readBbs);
    std::printf("\n");
    using rosterix::bench::goal;
    met &= goal("list --format csv vs a plain read of both files", list / readBoth, 2.0);
    met &= goal("list --format json vs a plain read of both files", json / readBoth, 2.0);
    met &= goal("list (text) vs a plain read of both files", listText / readBoth, 2.0);
    met &= goal("list --wide vs a plain read of both files", wide / readBoth, 2.0);
    met &= goal("list (text) vs list --format csv", listText / list, 1.2);
    met &= goal("list --wide vs list --format csv", wide / list, 1.2);
    met &= goal("set level --sex female (a tenth) vs jfloor's work", tenthOurs.best() / tenthFloor.best(), 1.3);
    met &= goal("rosterix --version vs true (best)", version.best() / nothing.best(), 1.5);
    met &= goal("rosterix --version vs true (median)", version.median() / nothing.median(), 1.5);
    met &= goal("list --records 1-1 vs true (best)", oneRecord.best() / nothing.best(), 1.5);
    met &= goal("list --records 1-1 vs true (median)", oneRecord.median() / nothing.median(), 1.5);
    return met ? 0 : 1;
}
