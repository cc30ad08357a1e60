// End-to-end test harness: runs the real rosterix program, either as a plain
// child process with pipes (runProgram) or on a terminal of its own inside a
// private tmux server (TmuxSession), and reads what a person would see.
//
// A typical test:
//
//     TempDir base;
//     base.write("Users.Bbs", records);
//     TmuxSession session(TmuxSession::rosterix({"--dir", base.path()}));
//     ASSERT_TRUE(session.waitForText("Select")) << session.screen();
//     session.type("5");
//     ASSERT_TRUE(session.waitForText("Security Level")) << session.screen();
//     session.press("Escape");
//
// Waits poll the screen (or the condition) every few milliseconds up to a
// timeout; a test never sleeps a fixed time to let the program catch up.
// Every session has its own tmux socket (-L, unique per process and session)
// and no configuration (-f /dev/null), so tests run in parallel with each
// other and with a tmux the developer uses. The destructor kills the server.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace rosterix::e2e {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

#ifdef ROSTERIX_BINARY
// The rosterix program of this build.
inline std::string rosterixBinary() { return ROSTERIX_BINARY; }
#endif

// Polls condition every step until it holds or timeout has passed; true when
// it held.
inline bool waitUntil(const std::function<bool()>& condition, Milliseconds timeout = 5000ms,
                      Milliseconds step = 10ms) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

// Quotes text for /bin/sh.
inline std::string shellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// The command line words, each quoted for /bin/sh and joined by spaces.
inline std::string shellCommand(const std::vector<std::string>& words) {
    std::string command;
    for (const auto& word : words) {
        if (!command.empty()) command += ' ';
        command += shellQuote(word);
    }
    return command;
}

// --- Files ---------------------------------------------------------------------

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = "/tmp/rosterix-e2e-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary | std::ios::trunc) << bytes;
    }
    // The whole file; empty when it does not exist.
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    bool exists(const std::string& name) const { return access(file(name).c_str(), F_OK) == 0; }

private:
    std::string path_;
};

// The programs these tests start keep their journals in a directory of the
// test run's own, never in the home directory of whoever runs the tests.
struct JournalsOfTheTestRun {
    TempDir directory;
    JournalsOfTheTestRun() { setenv("XDG_STATE_HOME", directory.path().c_str(), 1); }
};
inline JournalsOfTheTestRun journalsOfTheTestRun;

// --- Processes -------------------------------------------------------------------

struct ProgramResult {
    int status = -1;        // the exit code, or 128 + the signal that ended it
    std::string out;        // standard output
    std::string err;        // standard error
    bool timedOut = false;  // killed after the timeout
    Milliseconds elapsed{0};
};

struct ProgramOptions {
    std::string input;                      // written to standard input, which is then closed
    bool keepInputOpen = false;             // leave standard input open until the program ends
    std::vector<std::string> environment;   // NAME=VALUE set for the program; NAME alone unsets it
    Milliseconds timeout = 10000ms;
};

// The process's environment with the changes applied.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) result.emplace_back(*entry);
    for (const auto& change : changes) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(result, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos) result.push_back(change);
    }
    return result;
}

inline std::vector<char*> cStrings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

inline int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

// Runs argv (argv[0] looked up in PATH) with pipes on its standard input,
// output and error, and waits for it to end; whileRunning, when given, is
// called each time more output has come, with what has come so far.
inline ProgramResult runProgram(std::vector<std::string> argv, const ProgramOptions& options = {},
                                const std::function<void(const ProgramResult& soFar)>& whileRunning = {}) {
    ProgramResult result;
    std::vector<std::string> environment = environmentWith(options.environment);
    std::vector<char*> args = cStrings(argv);
    std::vector<char*> envp = cStrings(environment);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return result;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    if (!options.input.empty()) {
        ssize_t ignored = ::write(in[1], options.input.data(), options.input.size());
        (void)ignored;
    }
    if (!options.keepInputOpen) close(in[1]);

    auto deadline = start + options.timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int openPipes = 2;
    while (openPipes > 0) {
        auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                if (whileRunning) whileRunning(result);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --openPipes;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int waitStatus = 0;
    waitpid(pid, &waitStatus, 0);
    if (options.keepInputOpen) close(in[1]);
    result.status = statusOf(waitStatus);
    result.elapsed = std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - start);
    return result;
}

// The state letter of /proc/PID/stat (R, S, Z, ...); 0 when there is no such process.
inline char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(')');
    if (end == std::string::npos || end + 2 >= text.size()) return 0;
    return text[end + 2];
}

// Gone or a zombie: the program has ended.
inline bool processEnded(pid_t pid) {
    char state = processState(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

// utime + stime of /proc/PID/stat, in clock ticks; -1 when unreadable.
inline long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    long utime = -1, stime = -1;
    for (int i = 3; fields >> field; ++i) {   // field 3 is the state
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// CPU time of pid in seconds: from /proc/PID/schedstat (nanoseconds) where
// the kernel keeps it, else from the clock ticks of /proc/PID/stat.
inline double cpuSeconds(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    long long nanoseconds = -1;
    if (schedstat >> nanoseconds && nanoseconds >= 0) return static_cast<double>(nanoseconds) / 1e9;
    long ticks = cpuTicks(pid);
    return ticks < 0 ? -1.0 : static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The direct children of pid.
inline std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; list >> child;) children.push_back(child);
    return children;
}

// --- Screen text -------------------------------------------------------------------

inline std::u32string decodeUtf8(std::string_view text) {
    std::u32string decoded;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        int extra = byte < 0x80 ? 0 : byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        char32_t c = extra == 0 ? byte : byte & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        decoded += c;
        i += 1 + extra;
    }
    return decoded;
}

// The character in screen column (counted from 1) of a captured line; 0 past
// its end (capture drops trailing blanks).
inline char32_t cellAt(std::string_view line, int column) {
    std::u32string cells = decodeUtf8(line);
    return column >= 1 && static_cast<size_t>(column) <= cells.size() ? cells[static_cast<size_t>(column) - 1] : 0;
}

// --- tmux --------------------------------------------------------------------------

class TmuxSession {
public:
    struct Options {
        int columns = 80;
        int rows = 25;
        std::string term = "xterm-256color";
        std::string lang = "C.UTF-8";
        // NAME=VALUE set for the command, after TERM and LANG. LC_ALL,
        // LC_CTYPE and NO_COLOR are unset unless set here.
        std::vector<std::string> environment;
        bool keepPaneAfterExit = true;   // the last screen stays readable after the command ends
    };

    // tmux is installed.
    static bool available() { return runProgram({"tmux", "-V"}).status == 0; }

#ifdef ROSTERIX_BINARY
    // A shell command that runs rosterix with these arguments in place of
    // the shell, so that the pane's process is rosterix itself.
    static std::string rosterix(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> words{rosterixBinary()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return "exec " + shellCommand(words);
    }
#endif

    // Starts a tmux server of its own with one detached session of the
    // given size that runs shellCommand through /bin/sh.
    explicit TmuxSession(const std::string& shellCommand) : TmuxSession(shellCommand, Options{}) {}
    TmuxSession(const std::string& shellCommand, const Options& options) {
        static int sessions = 0;
        socket_ = "rosterix-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
        std::string command = "exec env -u LC_ALL -u LC_CTYPE -u NO_COLOR TERM=" + shellQuote(options.term) +
                              " LANG=" + shellQuote(options.lang);
        for (const auto& setting : options.environment) command += " " + shellQuote(setting);
        command += " /bin/sh -c " + shellQuote(shellCommand);
        started_ = tmux({"start-server", ";", "set-option", "-g", "remain-on-exit",
                         options.keepPaneAfterExit ? "on" : "off", ";", "new-session", "-d", "-s", "e2e", "-x",
                         std::to_string(options.columns), "-y", std::to_string(options.rows), command})
                       .status == 0;
    }
    ~TmuxSession() { tmux({"kill-server"}); }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return started_; }

    // Types text as it stands, every character a key.
    void type(const std::string& text) { tmux({"send-keys", "-t", "e2e", "-l", text}); }
    // Presses keys by tmux name: "Enter", "Escape", "BSpace", "Up", "C-c", "C-z".
    void press(std::initializer_list<std::string> keys) {
        std::vector<std::string> args{"send-keys", "-t", "e2e"};
        args.insert(args.end(), keys.begin(), keys.end());
        tmux(args);
    }
    void press(const std::string& key) { press({key}); }
    // Types a line, then presses Enter.
    void typeLine(const std::string& text) {
        type(text);
        press("Enter");
    }

    // The visible screen as text, one line per row, trailing blanks dropped.
    std::string screen() const { return tmux({"capture-pane", "-p", "-t", "e2e"}).out; }
    // The same with colours and attributes as escape sequences.
    std::string screenWithColors() const { return tmux({"capture-pane", "-p", "-e", "-t", "e2e"}).out; }
    std::vector<std::string> lines() const {
        std::vector<std::string> rows;
        std::istringstream text(screen());
        for (std::string row; std::getline(text, row);) rows.push_back(row);
        return rows;
    }
    bool showsText(const std::string& text) const { return screen().find(text) != std::string::npos; }
    bool waitForText(const std::string& text, Milliseconds timeout = 5000ms) const {
        return waitUntil([&] { return showsText(text); }, timeout, 20ms);
    }
    bool waitWhileText(const std::string& text, Milliseconds timeout = 5000ms) const {
        return waitUntil([&] { return !showsText(text); }, timeout, 20ms);
    }

    // The pane's terminal device, e.g. /dev/pts/3.
    std::string paneTty() const { return format("#{pane_tty}"); }
    // The process that the pane runs: rosterix itself for a command made by rosterix().
    // 0 when tmux cannot tell; a busy tmux server is asked again.
    pid_t panePid() const {
        pid_t pid = 0;
        waitUntil([&] { return (pid = static_cast<pid_t>(std::atol(format("#{pane_pid}").c_str()))) > 0; }, 1000ms, 10ms);
        return pid;
    }
    // The command has ended (with keepPaneAfterExit); its exit status.
    bool paneDead() const { return format("#{pane_dead}") == "1"; }
    int paneExitStatus() const { return std::atoi(format("#{pane_dead_status}").c_str()); }
    bool waitForExit(Milliseconds timeout = 5000ms) const {
        return waitUntil([&] { return paneDead(); }, timeout, 20ms);
    }

    // As closing the terminal window: the pane's terminal goes away and its
    // processes get SIGHUP.
    void closeTerminal() { tmux({"kill-session", "-t", "e2e"}); }

    ProgramResult tmux(std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-u", "-L", socket_, "-f", "/dev/null"});
        // The server takes its shell and terminal from this client.
        return runProgram(args, {"", false, {"SHELL=/bin/sh", "TMUX", "TERM=xterm-256color"}, 10000ms});
    }

private:
    std::string format(const std::string& format) const {
        std::string out = tmux({"display-message", "-p", "-t", "e2e", format}).out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    std::string socket_;
    bool started_ = false;
};

}  // namespace rosterix::e2e
