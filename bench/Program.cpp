// Whole runs of a program, timed.
#include "bench/Program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Starts programs as child processes and measures them by wall time, peak memory or instruction
// count. Timing and callgrind counting both go through runProgram. A peak measurement takes a
// detour: peakOnItsOwn starts this same executable with --measure, measureIfAsked in that copy
// calls runProgram and prints the peak, and a pipe carries the figure back. A failed measurement
// is mostly passed on as -1, which goal counts as missed. The rest prepares user files, summarises
// figures and reads numeric options.
extern char** environ;

namespace rosterix::bench {

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments, bool quiet) {
    std::vector<std::string> words = arguments;
    words.insert(words.begin(), program);
    // The pointers borrow the strings' own storage, so words must be complete before this loop and
    // stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions take effect in the child alone; the benchmark's own output stays where it was.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ProgramRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t child;
    // If the spawn fails, -1 remains: its low seven bits are not zero, so WIFEXITED is false and
    // seconds keeps its -1.
    int status = -1;
    struct rusage usage {};
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) wait4(child, &status, 0, &usage);
    const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) run.seconds = taken;
    // Linux gives ru_maxrss in KiB, so no conversion is needed.
    run.peakKiB = usage.ru_maxrss;
    return run;
}

long peakOnItsOwn(const std::string& program, const std::vector<std::string>& arguments) {
    // /proc/self/exe is resolved in the child before it is replaced, when it still names this
    // benchmark's executable.
    std::vector<std::string> words = {"/proc/self/exe", "--measure", program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child;
    long peak = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        // The parent must drop its write end before reading; otherwise a child that ends without
        // printing would leave the read waiting for ever.
        close(out[1]);
        char text[32] = {};
        // The buffer is zeroed and its last byte held back, so atol finds a terminated string.
        if (read(out[0], text, sizeof text - 1) > 0) peak = std::atol(text);
        int status;
        waitpid(child, &status, 0);
    } else {
        close(out[1]);
    }
    close(out[0]);
    posix_spawn_file_actions_destroy(&actions);
    return peak;
}

long fileBytes(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<long>(size);
}

long long instructionsOf(const std::string& program, const std::vector<std::string>& arguments) {
    char counts[] = "/tmp/rosterix-bench-callgrind-XXXXXX";
    // mkstemp reserves a unique name; only the name is needed, for callgrind to write its counts
    // to.
    const int fd = mkstemp(counts);
    if (fd < 0) return -1;
    close(fd);
    std::vector<std::string> line = {"--tool=callgrind", std::string("--callgrind-out-file=") + counts, program};
    line.insert(line.end(), arguments.begin(), arguments.end());
    const ProgramRun run = runProgram("/usr/bin/valgrind", line, true);
    long long total = -1;
    if (run.seconds >= 0) {
        if (FILE* in = std::fopen(counts, "r")) {
            char text[256];
            while (std::fgets(text, sizeof text, in) != nullptr) {
                // The prefix is nine characters long, so "summary: 12345" yields 12345. Without
                // such a line total stays -1.
                if (std::strncmp(text, "summary: ", 9) == 0) total = std::atoll(text + 9);
            }
            std::fclose(in);
        }
    }
    std::remove(counts);
    return total;
}

bool measureIfAsked(int argc, char** argv, int& status) {
    if (argc < 3 || std::strcmp(argv[1], "--measure") != 0) return false;
    // With argc 3 the argument range is empty and the program runs with none.
    const ProgramRun run = runProgram(argv[2], std::vector<std::string>(argv + 3, argv + argc), true);
    std::printf("%ld\n", run.seconds >= 0 ? run.peakKiB : -1L);
    status = run.seconds >= 0 ? 0 : 1;
    return true;
}

bool FreshBase::write(int users) {
    if (sample::writeSampleBase(master_.path(), users, 7)) return true;
    std::fprintf(stderr, "cannot write the sample base\n");
    return false;
}

// Needs a successful write first: copy_file without an error code throws when a source is absent.
void FreshBase::fresh() const {
    for (const char* name : {"Users.Bbs", "UsersTx.Bbs"}) {
        std::filesystem::copy_file(master_.file(name), work_.file(name),
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

bool goal(const char* name, double value, double limit, const char* unit) {
    const bool met = value >= 0 && value <= limit;
    std::printf("goal  %-58s %8.2f%-4s limit %7.2f%-4s %s\n", name, value, unit, limit, unit, met ? "met" : "MISSED");
    return met;
}

double Figures::best() const { return all.empty() ? -1 : *std::min_element(all.begin(), all.end()); }

double Figures::mean() const {
    if (all.empty()) return -1;
    double sum = 0;
    for (double one : all) sum += one;
    return sum / static_cast<double>(all.size());
}

// Sorts a copy, so the figures keep their order. An even count takes the upper middle one: 1, 2,
// 3, 4 gives index 2, hence 3.
double Figures::median() const {
    if (all.empty()) return -1;
    std::vector<double> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

int usage(const char* text) {
    std::fputs(text, stderr);
    return 2;
}

bool readNumbers(int argc, char** argv, std::initializer_list<NumberOption> options) {
    for (int i = 1; i < argc; ++i) {
        const NumberOption* option = nullptr;
        for (const NumberOption& o : options) {
            if (std::strcmp(argv[i], o.name) == 0) option = &o;
        }
        if (option == nullptr || i + 1 >= argc) return false;
        // atoi gives 0 for text that is no number, which the range check refuses whenever least is
        // above 0. Options accepted before a refusal keep their new values.
        const int value = std::atoi(argv[++i]);
        if (value < option->least || value > option->most) return false;
        *option->value = value;
    }
    return true;
}

bool readUsersAndRuns(int argc, char** argv, int& users, int& runs) {
    return readNumbers(argc, argv, {{"--users", &users, 10, 32767}, {"--runs", &runs, 1, INT_MAX}});
}

}  // namespace rosterix::bench
