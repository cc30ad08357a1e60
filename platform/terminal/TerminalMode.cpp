// Raw mode of the terminal and the run's signal handlers.
#include "platform/terminal/TerminalMode.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/terminal/OutputTranslator.h"

namespace rosterix {

namespace {

const int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const int EndSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Every other signal whose default action ends the process (SIGKILL aside,
// which nothing can catch), the real-time ones too: the terminal is restored
// and the signal then takes its default action, as the fatal ones do. One that
// was ignored when the program started stays ignored.
const int OtherEndingSignals[] = {
    SIGQUIT,   SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// --- State shared with the signal handlers ---------------------------------
//
// The handlers touch only these, and only with async-signal-safe calls.

volatile sig_atomic_t pendingSignal = 0;  // SIGINT, SIGTERM or SIGHUP not yet acted on
volatile sig_atomic_t redrawWanted = 0;   // back from a suspension
volatile sig_atomic_t sizeChanged = 0;
volatile sig_atomic_t rawActive = 0;   // the terminal is in raw mode now
volatile sig_atomic_t rawWanted = 0;   // the run wants raw mode (also while suspended)
volatile sig_atomic_t colorInUse = 0;  // colours are reset when the terminal is handed back
int terminalFd = -1;                   // the terminal whose settings are saved
int outputFd = STDOUT_FILENO;
int wakeRead = -1;  // self-pipe: a signal wakes a waiting poll()
int wakeWrite = -1;
termios savedSettings;
termios rawSettings;
std::vector<int> caughtOtherSignals;  // of OtherEndingSignals and the real-time ones

void wake() {
    if (wakeWrite < 0) return;
    char byte = 0;
    ssize_t ignored = write(wakeWrite, &byte, 1);  // a full pipe is awake already
    (void)ignored;
}

void writeSafely(const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(outputFd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Back to the saved settings; safe in a signal handler and safe twice.
void leaveRawMode(int when) {
    if (!rawActive) return;
    if (colorInUse) writeSafely(AnsiResetColor.data(), AnsiResetColor.size());
    tcsetattr(terminalFd, when, &savedSettings);
    rawActive = 0;
}

bool inForeground() { return terminalFd >= 0 && tcgetpgrp(terminalFd) == getpgrp(); }

void enterRawMode() {
    if (!rawWanted || rawActive || !inForeground()) return;
    if (tcsetattr(terminalFd, TCSANOW, &rawSettings) == 0) rawActive = 1;
}

void onEndSignal(int signal) {
    int savedErrno = errno;
    pendingSignal = signal;
    wake();
    errno = savedErrno;
}

void onSizeChange(int) {
    int savedErrno = errno;
    sizeChanged = 1;
    wake();
    errno = savedErrno;
}

void installHandler(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

void onSuspend(int) {
    int savedErrno = errno;
    leaveRawMode(TCSANOW);
    // Stop for real: the default action, unblocked, raised again.
    installHandler(SIGTSTP, SIG_DFL, 0);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    // Continued.
    installHandler(SIGTSTP, onSuspend, SA_RESTART);
    enterRawMode();
    redrawWanted = 1;
    wake();
    errno = savedErrno;
}

// Also after SIGSTOP, which no handler sees: whoever had the terminal in the
// meantime may have changed its settings.
void onContinue(int) {
    int savedErrno = errno;
    if (rawWanted) {
        rawActive = 0;
        enterRawMode();
        redrawWanted = 1;
        wake();
    }
    errno = savedErrno;
}

void onFatalSignal(int signal) {
    leaveRawMode(TCSANOW);
    // The handler was reset on entry (SA_RESETHAND): raised again, the signal
    // takes its default action once this handler returns.
    raise(signal);
}

void restoreAtExit() { leaveRawMode(TCSADRAIN); }

}  // namespace

void enterTerminalMode(bool color) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = pipeFds[0];
        wakeWrite = pipeFds[1];
    }
    pendingSignal = 0;
    redrawWanted = 0;
    outputFd = STDOUT_FILENO;
    colorInUse = color ? 1 : 0;

    for (int signal : EndSignals) installHandler(signal, onEndSignal, SA_RESTART);
    for (int signal : FatalSignals) installHandler(signal, onFatalSignal, SA_RESETHAND);
    caughtOtherSignals.clear();
    auto catchUnlessIgnored = [](int signal) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
        installHandler(signal, onFatalSignal, SA_RESETHAND);
        caughtOtherSignals.push_back(signal);
    };
    for (int signal : OtherEndingSignals) catchUnlessIgnored(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) catchUnlessIgnored(signal);
    installHandler(SIGPIPE, SIG_IGN, 0);  // a closed socket shows as a failed write
    installHandler(SIGWINCH, onSizeChange, SA_RESTART);

    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedSettings) == 0) {
        terminalFd = STDIN_FILENO;
        rawSettings = savedSettings;
        // Raw input and output, but the terminal's own signal keys stay:
        // Ctrl-C ends the run cleanly and Ctrl-Z suspends it.
        rawSettings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        rawSettings.c_oflag &= ~OPOST;
        rawSettings.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
        rawSettings.c_cc[VMIN] = 1;
        rawSettings.c_cc[VTIME] = 0;
        static bool atExitRegistered = false;
        if (!atExitRegistered) atExitRegistered = std::atexit(restoreAtExit) == 0;
        installHandler(SIGTSTP, onSuspend, SA_RESTART);
        installHandler(SIGCONT, onContinue, SA_RESTART);
        rawWanted = 1;
        if (tcsetattr(terminalFd, TCSADRAIN, &rawSettings) == 0) rawActive = 1;
    }
}

void leaveTerminalMode() {
    rawWanted = 0;
    leaveRawMode(TCSADRAIN);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGTSTP, SIGCONT})
        installHandler(signal, SIG_DFL, 0);
    for (int signal : FatalSignals) installHandler(signal, SIG_DFL, 0);
    for (int signal : caughtOtherSignals) installHandler(signal, SIG_DFL, 0);
    caughtOtherSignals.clear();
    if (wakeRead >= 0) close(wakeRead);
    if (wakeWrite >= 0) close(wakeWrite);
    wakeRead = wakeWrite = -1;
    terminalFd = -1;
}

int pendingEndSignal() { return pendingSignal; }

bool takeRedrawWanted() {
    if (!redrawWanted) return false;
    redrawWanted = 0;
    return true;
}

bool takeSizeChanged() {
    if (!sizeChanged) return false;
    sizeChanged = 0;
    return true;
}

int terminalDescriptor() { return terminalFd; }
bool terminalInForeground() { return inForeground(); }
int wakeDescriptor() { return wakeRead; }

void drainWake() {
    char drain[64];
    while (read(wakeRead, drain, sizeof drain) > 0) {}
}

const char* endSignalReason(int signal) {
    switch (signal) {
        case SIGINT: return "interrupted (SIGINT)";
        case SIGTERM: return "terminated (SIGTERM)";
        case SIGHUP: return "the terminal hung up (SIGHUP)";
        default: return "ended by a signal";
    }
}

}  // namespace rosterix
