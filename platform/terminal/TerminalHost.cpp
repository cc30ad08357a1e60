// The terminal host: raw-mode terminal, host services over standard input and
// output, signal handling and the run of the module's three entries.
#include "platform/terminal/TerminalHost.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "host/Bios.h"
#include "host/ColorCodes.h"
#include "host/HostServices.h"
#include "host/ModuleFrame.h"
#include "platform/common/StandardRoutines.h"
#include "platform/common/TickWait.h"
#include "platform/dos/NativePath.h"
#include "platform/journal/SqliteJournal.h"
#include "platform/terminal/InputBuffer.h"
#include "platform/terminal/LineEditor.h"
#include "platform/terminal/OutputTranslator.h"
#include "platform/terminal/Prompts.h"
#include "platform/terminal/QuietLine.h"
#include "platform/terminal/ScreenMemory.h"
#include "platform/terminal/Screens.h"
#include "platform/terminal/StandardError.h"
#include "platform/terminal/UserCount.h"

namespace rosterix {

namespace {

// An empty HostPollKey waits this long for input, so that the module's
// polling loops sleep in poll() instead of spinning, while a key still shows
// at once. A wait never runs past the moment a lone ESC is due to count as
// Esc (InputBuffer::SequenceWaitMs after it came).
constexpr int IdleWaitMs = 20;
// After a second without input the waits grow longer: a key still wakes the
// wait at once.
constexpr int LongIdleWaitMs = 100;
constexpr int EmptyPollsBeforeLongWaits = 1000 / IdleWaitMs;
// The screen as written since the last clear, for drawing it again.
constexpr size_t ScreenMemoryCapacity = 64 * 1024;
// Page size when standard output is not a terminal with a size.
constexpr int DefaultRows = 24;
constexpr int DefaultColumns = 80;
constexpr uint8_t Escape = 0x1B;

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

const char* endSignalReason(int signal) {
    switch (signal) {
        case SIGINT: return "interrupted (SIGINT)";
        case SIGTERM: return "terminated (SIGTERM)";
        case SIGHUP: return "the terminal hung up (SIGHUP)";
        default: return "ended by a signal";
    }
}

std::string hostText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string hostText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args);
    va_end(args);
    return text;
}

int64_t monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// --- The host ----------------------------------------------------------------

class Host {
public:
    Host(const std::string& directory, OutputStyle style, JournalChoice journal)
        : directory_(directory), journal_(std::move(journal)), translator_(style), screen_(ScreenMemoryCapacity) {}
    ~Host() { finish(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void start();
    int runModule();
    void finish();

    int endSignal() const { return endSignal_; }

    // The ending part of checkEnd alone, without the redraw: it writes
    // nothing, so it is safe at any point of the module.
    void endIfAsked();

    static Host* current;

    // Services.
    static void print(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
    static void input(char* buffer, int max, int mode);
    static uint8_t askYesNo(uint8_t defaultAnswer);
    static void moreReset();
    static uint8_t moreCheck();
    static void showFile(const char* baseName, const void* path);
    static void gotoXY(int column, int row);
    static uint8_t pollKey();
    static uint8_t keyFlag();
    static void keyNotify();
    static void discardInput();
    static void setColor(uint8_t attribute);
    static void clearEol();
    static uint8_t cursorUp();
    static void boxColor(uint8_t color);
    static void refreshData(HostData& data);

private:
    // Turns a pending signal, a hang-up or a return from suspension into
    // what it asks for. Ends the run through endRun while the module runs
    // and nothing is unwinding yet; otherwise leaves it to the caller.
    void checkEnd();
    bool ending() const { return pendingSignal != 0 || hungUp_ != nullptr; }

    // Module text: translated, counted for the pager, written.
    void emit(const std::string& text);
    // Takes back a prompt that ends the line: the cursor to column 1 and the
    // line cleared (overwritten with blanks without cursor sequences).
    void eraseLine(const std::string& shown);
    // Terminal bytes as they are, remembered for a redraw.
    void write(const std::string& bytes);
    bool writeAll(const char* bytes, size_t length);
    void redraw();
    void updateRows();

    // Reads what standard input has, waiting at most timeoutMs (-1: until
    // input or a signal), and no longer than an ESC or a sequence begun
    // waits for the rest; true when bytes were read. When the terminal had
    // nothing, the input buffer learns that the line has been quiet.
    bool readInput(int timeoutMs);
    // The next key (InputBuffer::takeKey), waiting as long as it takes; -1
    // when the run is ending.
    int waitKey();
    // A key at the host's own prompts: a character (ESC is Esc alone), or 0
    // for a cursor key; -1 when the run is ending.
    int promptKey();
    // The more-prompt at a page end: true to go on.
    bool morePrompt();

    std::string directory_;
    JournalChoice journal_;
    OutputTranslator translator_;
    ScreenMemory screen_;
    InputBuffer input_;
    MorePager pager_;
    HostServices table_;
    HostData data_;
    int rows_ = DefaultRows;
    int columns_ = DefaultColumns;
    bool running_ = false;
    bool started_ = false;
    bool wroteAnything_ = false;
    bool keyUnnotified_ = false;    // the last polled key has had no HostKeyNotify yet
    bool keyDecodes_ = true;        // the last polled byte goes through the module's decoding
    int emptyPolls_ = 0;            // HostPollKey calls in a row that found no key
    const char* hungUp_ = nullptr;  // why the terminal is gone, or null
    int endSignal_ = 0;
    std::vector<int> caughtOtherSignals_;  // of OtherEndingSignals and the real-time ones
};

Host* Host::current = nullptr;

// The module's short waits (the pause between the tries of a denied open, for
// up to ten seconds) call no host service, only the tick count: a SIGINT,
// SIGTERM or SIGHUP ends the run at the next read of it.
uint32_t tickCountEndingOnRequest() {
    if (Host::current != nullptr) Host::current->endIfAsked();
    return monotonicTickCount();
}

void Host::start() {
    started_ = true;
    current = this;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = pipeFds[0];
        wakeWrite = pipeFds[1];
    }
    pendingSignal = 0;
    redrawWanted = 0;
    outputFd = STDOUT_FILENO;
    colorInUse = translator_.style().color ? 1 : 0;

    for (int signal : EndSignals) installHandler(signal, onEndSignal, SA_RESTART);
    for (int signal : FatalSignals) installHandler(signal, onFatalSignal, SA_RESETHAND);
    caughtOtherSignals_.clear();
    auto catchUnlessIgnored = [this](int signal) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
        installHandler(signal, onFatalSignal, SA_RESETHAND);
        caughtOtherSignals_.push_back(signal);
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
    updateRows();

    fillHostServices<Host>(table_);
    data_.userDirectory = directory_.c_str();
    data_.journal = journal_.journal.get();
    if (!journal_.problem.ok()) data_.journalProblem = &journal_.problem;
    data_.refresh = refreshData;
    refreshData(data_);
    installHost(&table_, &data_);
    installTickSource(tickCountEndingOnRequest, sleepingTickWait);
}

int Host::runModule() {
    moduleInitEntry();
    running_ = true;
    int code = moduleMainEntry(0, 0, 0);
    running_ = false;
    moduleExitEntry();
    return code;
}

void Host::finish() {
    if (!started_) return;
    started_ = false;
    // The shell's prompt starts on a line of its own, in its own colours.
    if (wroteAnything_ && hungUp_ == nullptr) {
        std::string last = translator_.style().color ? std::string(AnsiResetColor) : std::string();
        last += "\r\n";
        writeAll(last.data(), last.size());
    }
    rawWanted = 0;
    leaveRawMode(TCSADRAIN);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGTSTP, SIGCONT})
        installHandler(signal, SIG_DFL, 0);
    for (int signal : FatalSignals) installHandler(signal, SIG_DFL, 0);
    for (int signal : caughtOtherSignals_) installHandler(signal, SIG_DFL, 0);
    caughtOtherSignals_.clear();
    installHost(nullptr, nullptr);
    installTickSource(nullptr);
    if (wakeRead >= 0) close(wakeRead);
    if (wakeWrite >= 0) close(wakeWrite);
    wakeRead = wakeWrite = -1;
    terminalFd = -1;
    current = nullptr;
}

void Host::checkEnd() {
    if (sizeChanged) {
        sizeChanged = 0;
        updateRows();
    }
    if (redrawWanted) {
        redrawWanted = 0;
        redraw();
    }
    endIfAsked();
}

void Host::endIfAsked() {
    if (!ending() || !running_ || std::uncaught_exceptions() > 0) return;
    if (pendingSignal != 0) {
        endSignal_ = pendingSignal;
        endRun(RunEndedWithFailure, endSignalReason(endSignal_));
    }
    endRun(RunEndedWithFailure, hungUp_);
}

void Host::updateRows() {
    winsize size{};
    int fd = terminalFd >= 0 ? terminalFd : outputFd;
    bool known = ioctl(fd, TIOCGWINSZ, &size) == 0;
    rows_ = known && size.ws_row > 0 ? size.ws_row : DefaultRows;
    columns_ = known && size.ws_col > 0 ? size.ws_col : DefaultColumns;
}

void Host::emit(const std::string& text) {
    pager_.countText(text, columns_);
    // Without cursor sequences a clear is a mere line end, so the screen
    // memory cannot see it in the bytes: it starts afresh here instead.
    size_t fresh = translator_.style().cursor ? std::string::npos : text.rfind('\f');
    if (fresh == std::string::npos) {
        write(translator_.translate(text));
        return;
    }
    std::string_view all(text);
    write(translator_.translate(all.substr(0, fresh + 1)));
    screen_.clear();
    write(translator_.translate(all.substr(fresh + 1)));
}

void Host::eraseLine(const std::string& shown) {
    emit("\r");
    if (translator_.style().cursor) {
        write(std::string(AnsiClearToEndOfLine));
        return;
    }
    // Overwritten with blanks: every byte of shown from the space on takes a column.
    size_t columns = 0;
    for (char c : shown) columns += static_cast<uint8_t>(c) >= 0x20 ? 1 : 0;
    write(std::string(columns, ' ') + "\r");
}

void Host::write(const std::string& bytes) {
    if (bytes.empty()) return;
    screen_.record(bytes);
    wroteAnything_ = true;
    writeAll(bytes.data(), bytes.size());
}

bool Host::writeAll(const char* bytes, size_t length) {
    if (hungUp_ != nullptr) return false;
    while (length > 0) {
        ssize_t n = ::write(outputFd, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{outputFd, POLLOUT, 0};
            poll(&ready, 1, 100);
            if (pendingSignal != 0) return false;
            continue;
        }
        hungUp_ = "the terminal went away (output failed)";
        return false;
    }
    return true;
}

void Host::redraw() {
    std::string bytes;
    if (translator_.style().color) bytes += AnsiResetColor;
    bytes += translator_.style().cursor ? AnsiClearScreen : std::string_view("\r\n");
    bytes += screen_.bytes();
    writeAll(bytes.data(), bytes.size());
}

bool Host::readInput(int timeoutMs) {
    if (const int64_t settleAt = input_.settleAt(); settleAt >= 0) {
        const int64_t left = std::max<int64_t>(settleAt - monotonicMilliseconds(), 0);
        if (timeoutMs < 0 || left < timeoutMs) timeoutMs = static_cast<int>(left);
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    int ready = poll(fds, wakeRead >= 0 ? 2 : 1, timeoutMs);
    // Only a poll that found the terminal with nothing to read ends the wait
    // for the rest of a sequence: bytes that came while the module was busy
    // are still to be read, however long ago they came.
    if (ready == 0) input_.settle(monotonicMilliseconds());
    if (ready <= 0) return false;
    if (wakeRead >= 0 && (fds[1].revents & POLLIN)) {
        char drain[64];
        while (read(wakeRead, drain, sizeof drain) > 0) {}
    }
    if (fds[0].revents & POLLNVAL) {
        hungUp_ = "standard input is closed";
        return false;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        input_.settle(monotonicMilliseconds());
        return false;
    }
    uint8_t bytes[256];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n > 0) {
        input_.add(bytes, static_cast<size_t>(n), monotonicMilliseconds());
        return true;
    }
    if (n == 0) {
        hungUp_ = "the input ended (the other side hung up)";
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        hungUp_ = "the terminal went away";
    }
    return false;
}

int Host::waitKey() {
    for (;;) {
        checkEnd();
        if (!input_.empty()) return input_.takeKey();
        if (ending()) return -1;
        readInput(-1);
    }
}

int Host::promptKey() {
    const int key = waitKey();
    return key > 0xFF ? 0 : key;
}

bool Host::morePrompt() {
    const std::string prompt = hostText("\r%c-- More --  %c[%cY%c]%ces, %c[%cN%c]%co, %c[%cC%c]%continuous ", ColorText,
                                        ColorPlain, ColorKey, ColorPlain, ColorText, ColorPlain, ColorKey, ColorPlain,
                                        ColorText, ColorPlain, ColorKey, ColorPlain, ColorText);
    emit(prompt);
    MoreKey choice = MoreKey::None;
    while (choice == MoreKey::None) {
        int key = promptKey();
        if (key < 0) return false;
        choice = moreKeyFor(static_cast<uint8_t>(key));
    }
    eraseLine(prompt);
    switch (choice) {
        case MoreKey::NextPage: pager_.nextPage(); return true;
        case MoreKey::Continuous: pager_.runContinuously(); return true;
        default: return false;
    }
}

// --- Services ------------------------------------------------------------------

void Host::print(const char* format, va_list args) {
    current->checkEnd();
    current->emit(formatText(format, args));
    current->checkEnd();
}

void Host::input(char* buffer, int max, int mode) {
    Host& host = *current;
    host.checkEnd();
    if (buffer == nullptr) return;
    LineEditor editor(max, mode);
    for (;;) {
        const int key = host.waitKey();
        if (key < 0) {
            buffer[0] = '\0';  // the run is ending: an aborted line
            return;
        }
        // Esc alone and the cursor keys do nothing to the line.
        if (key > 0xFF || key == Escape) continue;
        LineEditor::Step step = editor.feed(static_cast<uint8_t>(key));
        if (!step.echo.empty()) host.emit(step.echo);
        if (step.done) break;
    }
    std::memcpy(buffer, editor.text().c_str(), editor.text().size() + 1);
}

uint8_t Host::askYesNo(uint8_t defaultAnswer) {
    Host& host = *current;
    host.checkEnd();
    bool defaultYes = defaultAnswer != 0;
    host.emit(defaultYes ? hostText("%c[%cY%c/%cn%c]? ", ColorPlain, ColorKey, ColorPlain, ColorKey, ColorPlain)
                         : hostText("%c[%cy%c/%cN%c]? ", ColorPlain, ColorKey, ColorPlain, ColorKey, ColorPlain));
    for (;;) {
        int key = host.promptKey();
        if (key < 0) return 0;
        YesNoKey answer = yesNoFor(static_cast<uint8_t>(key), defaultYes);
        if (answer == YesNoKey::None) continue;
        host.emit(hostText("%c%s", ColorKey, answer == YesNoKey::Yes ? "Yes" : "No"));
        return answer == YesNoKey::Yes ? 1 : 0;
    }
}

void Host::moreReset() { current->pager_.reset(); }

uint8_t Host::moreCheck() {
    Host& host = *current;
    host.checkEnd();
    if (!host.pager_.promptDue(host.rows_)) return 1;
    return host.morePrompt() ? 1 : 0;
}

void Host::showFile(const char* baseName, const void*) {
    Host& host = *current;
    host.checkEnd();
    host.emit("\f");
    const EmbeddedScreen* screen = findScreen(baseName);
    if (screen == nullptr) {
        host.emit(hostText("%cThere is no screen \"%s\".\n", ColorAlert, baseName != nullptr ? baseName : ""));
    } else {
        host.pager_.reset();
        host.emit(std::string(1, static_cast<char>(ColorText)));
        std::string_view text(screen->text, screen->length);
        while (!text.empty()) {
            size_t end = text.find('\n');
            size_t take = end == std::string_view::npos ? text.size() : end + 1;
            std::string line(text.substr(0, take));
            if (end == std::string_view::npos) line += '\n';
            text.remove_prefix(take);
            host.emit(line);
            if (!text.empty() && host.pager_.promptDue(host.rows_) && !host.morePrompt()) return;
        }
    }
    // The menu is drawn again right after: the screen stays until a key.
    const std::string prompt = hostText("%cPress any key to return ", ColorPlain);
    host.emit("\n" + prompt);
    int key = 0;
    while (key == 0) key = host.promptKey();
    host.eraseLine(prompt);
}

void Host::gotoXY(int column, int row) {
    if (!current->translator_.style().cursor) return;
    current->write(hostText("\x1b[%d;%dH", std::max(row, 1), std::max(column, 1)));
}

uint8_t Host::pollKey() {
    Host& host = *current;
    host.checkEnd();
    if (host.input_.empty()) {
        host.readInput(host.emptyPolls_ < EmptyPollsBeforeLongWaits ? IdleWaitMs : LongIdleWaitMs);
        host.checkEnd();
    }
    if (host.input_.empty()) {
        if (host.emptyPolls_ < EmptyPollsBeforeLongWaits) ++host.emptyPolls_;
        return 0;
    }
    host.emptyPolls_ = 0;
    host.keyUnnotified_ = true;
    const InputBuffer::ModuleByte next = host.input_.takeByte();
    host.keyDecodes_ = next.decode;
    return next.byte;
}

// The input buffer has read the terminal's sequences already: a cursor key
// comes in the one form the module decodes, and an Esc pressed alone is not
// to be decoded, so that the module never waits for more after it.
uint8_t Host::keyFlag() { return current->keyDecodes_ ? 1 : 0; }

// HostPollKey has already taken the character out of the input buffer; the
// notification only records that the module has seen it.
void Host::keyNotify() { current->keyUnnotified_ = false; }

void Host::discardInput() {
    Host& host = *current;
    // A terminal drops its queue at once, what the kernel has not yet passed
    // on to it too (from the foreground only: elsewhere the call would stop
    // the process). Then whatever still comes is read and dropped until the
    // line has been quiet for a while: text that a slow remote line delivers
    // a key at a time goes on arriving after the question is drawn.
    if (inForeground()) tcflush(terminalFd, TCIFLUSH);
    host.input_.clear();
    auto drop = [&host](int timeoutMs) {
        const bool read = host.readInput(timeoutMs);
        host.input_.clear();
        return read;
    };
    auto now = [] { return monotonicMilliseconds(); };
    auto stop = [&host] { return host.ending(); };
    dropUntilQuiet(drop, now, stop);
}

void Host::setColor(uint8_t attribute) {
    std::string bytes;
    current->translator_.attribute(attribute, bytes);
    current->write(bytes);
}

void Host::clearEol() {
    if (current->translator_.style().cursor) current->write(std::string(AnsiClearToEndOfLine));
}

uint8_t Host::cursorUp() {
    if (!current->translator_.style().cursor) return 0;
    current->write(std::string("\x1b[A"));
    return 1;
}

void Host::boxColor(uint8_t color) {
    if (color >= 1 && color <= 7) current->emit(std::string(1, static_cast<char>(color)));
}

void Host::refreshData(HostData& data) {
    publishUserCount(data, current != nullptr ? current->directory_ : std::string("."));
}

}  // namespace

bool openNullOnClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open by now, so this one is the lowest free.
        int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null < 0) return false;
        if (null != fd) {
            int moved = dup2(null, fd);
            close(null);
            if (moved != fd) return false;
        }
    }
    return true;
}

uint32_t monotonicTickCount() {
    // 18.2 ticks a second: 182 every 10 seconds.
    int64_t ms = monotonicMilliseconds();
    int64_t ticks = ms * 182 / 10000;
    auto tick = static_cast<uint32_t>(ticks);
    // The module waits for the next tick by reading the count in a loop (the
    // pause between retries of a denied open). Once the same value has been
    // read that often, sleep to the next tick instead of burning a core for
    // up to ten seconds of retries. A scan reads the count once a record:
    // more reads than a user file has records, so that a scan of a whole
    // user file within one tick never sleeps (a wait spins about a
    // millisecond a tick before it does).
    static uint32_t lastTick = 0;
    static uint32_t sameReads = 0;
    constexpr uint32_t ReadsBeforeSleeping = 2 * MaxUserRecords;
    if (tick != lastTick) {
        lastTick = tick;
        sameReads = 0;
    } else if (++sameReads > ReadsBeforeSleeping) {
        int64_t nextTickMs = ((ticks + 1) * 10000 + 181) / 182;
        int64_t waitMs = std::clamp<int64_t>(nextTickMs - ms, 1, 60);
        timespec pause{0, static_cast<long>(waitMs) * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return tick;
}

namespace {

// Where the held user-file directory is now, as an absolute path, from its
// descriptor; else where `directory` leads by name; "" when neither is known.
std::string heldDirectoryPath(const std::string& directory) {
    if (const int held = heldUserDirectory(); held >= 0) {
        char link[PATH_MAX];
        const std::string fdPath = "/proc/self/fd/" + std::to_string(held);
        const ssize_t length = readlink(fdPath.c_str(), link, sizeof link);
        if (length > 0 && static_cast<size_t>(length) < sizeof link && link[0] == '/')
            return std::string(link, static_cast<size_t>(length));
    }
    char* real = realpath(directory.c_str(), nullptr);
    std::string shown = real != nullptr ? real : "";
    std::free(real);
    return shown;
}

}  // namespace

bool userDirectoryUsable(const std::string& directory, const std::string& resolved, bool oversizedIsFinding) {
    UserRecordCount count = countUserRecords(resolved);
    switch (count.status) {
        case UserRecordCount::Status::DirectoryMissing: {
            struct stat st;
            bool somethingElse = stat(directory.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
            sayOnStandardError(
                hostText("'%s' %s", directory.c_str(), somethingElse ? "is not a directory" : "does not exist"));
            return false;
        }
        case UserRecordCount::Status::FileMissing: {
            // Named as the shell resolves it, so that a run from cron says where it looked.
            std::string shown = "'" + directory + "'";
            if (directory.empty() || directory[0] != '/') {
                const std::string real = heldDirectoryPath(resolved);
                if (!real.empty()) shown += " (" + real + ")";
            }
            sayOnStandardError("there is no Users.Bbs in " + shown);
            return false;
        }
        case UserRecordCount::Status::Counted:
            if (count.records <= MaxUserRecords || oversizedIsFinding) return true;
            sayOnStandardError(hostText(
                "Users.Bbs in '%s' holds %u user records, more than the %u that 16-bit "
                "record numbers can address; nothing was changed",
                directory.c_str(), static_cast<unsigned>(count.records), static_cast<unsigned>(MaxUserRecords)));
            return false;
        case UserRecordCount::Status::Unreadable: return true;  // held by another node: the opens will wait
    }
    return true;
}

int runTerminalHost(const TerminalOptions& options) {
    if (!openNullOnClosedStandardDescriptors()) {
        // The user files or the wake-up pipe would take the closed
        // descriptor's place; the screen would be written into a user file.
        sayOnStandardError("a standard descriptor is closed and /dev/null cannot be opened");
        return 1;
    }
    // One directory, resolved and held once, for the user files and the
    // journal: whatever is renamed or moved into its place during the run,
    // every open is of the files that were there at the start.
    const std::string directory = nativePath(options.directory);
    holdUserDirectory(directory);
    struct Release {
        ~Release() { releaseUserDirectory(); }
    } release;
    if (!userDirectoryUsable(options.directory, directory)) return 1;

    OutputStyle style;
    const bool dumb = terminalIsDumb(std::getenv("TERM"));
    style.color = !dumb && colorWanted(options.noColor, std::getenv("NO_COLOR"));
    style.cursor = !dumb;
    style.utf8 = !options.cp437 && localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));

    int code;
    int signalNumber;
    {
        // The journal knows the directory by the descriptor held, not by its name.
        Host host(directory, style,
                  chooseJournal(directory, options.journalGiven, options.journalDirectory, options.noJournal,
                                heldUserDirectory()));
        host.start();
        code = host.runModule();
        signalNumber = host.endSignal();
        host.finish();
    }
    if (code == RunEndedNormally) return 0;
    const char* reason = moduleEndReason();
    if (reason == nullptr) reason = "the run ended early";
    if (const PassProgress* pass = modulePassProgress()) {
        sayOnStandardError(
            hostText("%s in the middle of updating %s: %u of the %u selected records written, "
                     "the others left as they were",
                     reason, pass->fileName, pass->written, pass->selected));
    } else {
        sayOnStandardError(reason);
    }
    return signalNumber != 0 ? 128 + signalNumber : 1;
}

}  // namespace rosterix
