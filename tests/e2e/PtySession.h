// The real program on a pseudo-terminal of the test's own: what the test
// writes reaches the program's terminal in exactly the writes the test makes
// (a paste is one write), and everything the program writes is read back.
//
//     PtySession session({"--dir", base.path()});
//     ASSERT_TRUE(session.waitForText("Select")) << session.text();
//     session.send("5");
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/TmuxSession.h"

namespace rosterix::e2e {

#ifdef ROSTERIX_BINARY
class PtySession {
public:
    // Starts rosterix with these arguments on a new 80 by 25 terminal, with
    // TERM=xterm-256color and LANG=C.UTF-8.
    explicit PtySession(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{rosterixBinary()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment =
            environmentWith({"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL", "LC_CTYPE", "NO_COLOR"});
        std::vector<char*> args = cStrings(argv);
        std::vector<char*> envp = cStrings(environment);
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
    }
    ~PtySession() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0; }

    // Writes bytes to the terminal with a single write(2); true when all of
    // them went in that one call.
    bool send(std::string_view bytes) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        return n == static_cast<ssize_t>(bytes.size());
    }

    // Writes bytes a byte at a time, `gap` apart, as a slow remote line
    // delivers typed or pasted text; reads the program's output meanwhile.
    bool sendSlowly(std::string_view bytes, Milliseconds gap) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i > 0) pause(gap);
            if (!send(bytes.substr(i, 1))) return false;
        }
        return true;
    }

    // Reads output for this long.
    void pause(Milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        for (;;) {
            auto left = std::chrono::duration_cast<Milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            drain(static_cast<int>(left.count()));
        }
    }

    // Everything the program wrote so far, as it wrote it.
    const std::string& output() {
        drain(0);
        return output_;
    }
    // The same without escape sequences (CSI ... final byte) and colours,
    // from byte `from` of the output on.
    std::string text(size_t from = 0) {
        drain(0);
        std::string plain;
        for (size_t i = from; i < output_.size(); ++i) {
            if (output_[i] == '\x1b' && i + 1 < output_.size() && output_[i + 1] == '[') {
                i += 2;
                while (i < output_.size() && (static_cast<unsigned char>(output_[i]) < 0x40 ||
                                              static_cast<unsigned char>(output_[i]) > 0x7E)) {
                    ++i;
                }
                continue;
            }
            plain += output_[i];
        }
        return plain;
    }

    // Reads output until `wanted` shows in text(from) or the timeout passes.
    bool waitForText(const std::string& wanted, size_t from = 0, Milliseconds timeout = 5000ms) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (text(from).find(wanted) != std::string::npos) return true;
            auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            drain(static_cast<int>(left.count()));
        }
    }

    // Waits for the program to end and gives its exit status; -1 when it is
    // still running after the timeout.
    int waitForExit(Milliseconds timeout = 5000ms) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            drain(0);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return statusOf(status);
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            drain(10);
        }
    }

private:
    // Reads what the terminal has, waiting at most timeoutMs for the first bytes.
    void drain(int timeoutMs) {
        pollfd ready{master_, POLLIN, 0};
        while (poll(&ready, 1, timeoutMs) > 0) {
            char buffer[4096];
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) return;  // EIO once the program has closed its side
            output_.append(buffer, static_cast<size_t>(n));
            timeoutMs = 0;
        }
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool reaped_ = false;
    std::string output_;
};
#endif

}  // namespace rosterix::e2e
