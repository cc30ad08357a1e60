// The terminal host's services: the module's text translated, counted for
// the pager and written to standard output; keys read from standard input
// through the input buffer; the line input, the yes/no and more prompts and
// the screens; and at each call the check for a pending end of the run.
#include "platform/terminal/TerminalServices.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "host/Bios.h"
#include "host/ColorCodes.h"
#include "host/HostServices.h"
#include "host/ModuleFrame.h"
#include "platform/common/StandardRoutines.h"
#include "platform/common/TickWait.h"
#include "platform/terminal/HostStartUp.h"
#include "platform/terminal/InputBuffer.h"
#include "platform/terminal/LineEditor.h"
#include "platform/terminal/MonotonicClock.h"
#include "platform/terminal/Prompts.h"
#include "platform/terminal/QuietLine.h"
#include "platform/terminal/ScreenMemory.h"
#include "platform/terminal/Screens.h"
#include "platform/terminal/TerminalMode.h"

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

private:
    // Its services work on its state.
    friend struct TerminalOwn;

    // Turns a pending signal, a hang-up or a return from suspension into
    // what it asks for. Ends the run through endRun while the module runs
    // and nothing is unwinding yet; otherwise leaves it to the caller.
    void checkEnd();
    bool ending() const { return pendingEndSignal() != 0 || hungUp_ != nullptr; }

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
    enterTerminalMode(translator_.style().color);
    updateRows();

    fillTerminalServices(table_);
    publishHostData(data_, directory_, journal_);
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
    leaveTerminalMode();
    installHost(nullptr, nullptr);
    installTickSource(nullptr);
    current = nullptr;
}

void Host::checkEnd() {
    if (takeSizeChanged()) updateRows();
    if (takeRedrawWanted()) redraw();
    endIfAsked();
}

void Host::endIfAsked() {
    if (!ending() || !running_ || std::uncaught_exceptions() > 0) return;
    if (pendingEndSignal() != 0) {
        endSignal_ = pendingEndSignal();
        endRun(RunEndedWithFailure, endSignalReason(endSignal_));
    }
    endRun(RunEndedWithFailure, hungUp_);
}

void Host::updateRows() {
    winsize size{};
    int fd = terminalDescriptor() >= 0 ? terminalDescriptor() : STDOUT_FILENO;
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
        ssize_t n = ::write(STDOUT_FILENO, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{STDOUT_FILENO, POLLOUT, 0};
            poll(&ready, 1, 100);
            if (pendingEndSignal() != 0) return false;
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
    const int wakeRead = wakeDescriptor();
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    int ready = poll(fds, wakeRead >= 0 ? 2 : 1, timeoutMs);
    // Only a poll that found the terminal with nothing to read ends the wait
    // for the rest of a sequence: bytes that came while the module was busy
    // are still to be read, however long ago they came.
    if (ready == 0) input_.settle(monotonicMilliseconds());
    if (ready <= 0) return false;
    if (wakeRead >= 0 && (fds[1].revents & POLLIN)) drainWake();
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
    const std::string prompt =
        formattedText("\r%c-- More --  %c[%cY%c]%ces, %c[%cN%c]%co, %c[%cC%c]%continuous ", ColorText, ColorPlain,
                      ColorKey, ColorPlain, ColorText, ColorPlain, ColorKey, ColorPlain, ColorText, ColorPlain,
                      ColorKey, ColorPlain, ColorText);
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

// The terminal host's own services, on the run that is Host::current.
struct TerminalOwn {
    static __attribute__((format(printf, 1, 0))) void print(const char* format, va_list args) {
        Host::current->checkEnd();
        Host::current->emit(formatText(format, args));
        Host::current->checkEnd();
    }

    static void input(char* buffer, int max, int mode) {
        Host& host = *Host::current;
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

    static uint8_t askYesNo(uint8_t defaultAnswer) {
        Host& host = *Host::current;
        host.checkEnd();
        bool defaultYes = defaultAnswer != 0;
        host.emit(defaultYes
                      ? formattedText("%c[%cY%c/%cn%c]? ", ColorPlain, ColorKey, ColorPlain, ColorKey, ColorPlain)
                      : formattedText("%c[%cy%c/%cN%c]? ", ColorPlain, ColorKey, ColorPlain, ColorKey, ColorPlain));
        for (;;) {
            int key = host.promptKey();
            if (key < 0) return 0;
            YesNoKey answer = yesNoFor(static_cast<uint8_t>(key), defaultYes);
            if (answer == YesNoKey::None) continue;
            host.emit(formattedText("%c%s", ColorKey, answer == YesNoKey::Yes ? "Yes" : "No"));
            return answer == YesNoKey::Yes ? 1 : 0;
        }
    }

    static void moreReset() { Host::current->pager_.reset(); }

    static uint8_t moreCheck() {
        Host& host = *Host::current;
        host.checkEnd();
        if (!host.pager_.promptDue(host.rows_)) return 1;
        return host.morePrompt() ? 1 : 0;
    }

    static void showFile(const char* baseName, const void*) {
        Host& host = *Host::current;
        host.checkEnd();
        host.emit("\f");
        const EmbeddedScreen* screen = findScreen(baseName);
        if (screen == nullptr) {
            host.emit(formattedText("%cThere is no screen \"%s\".\n", ColorAlert, baseName != nullptr ? baseName : ""));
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
        const std::string prompt = formattedText("%cPress any key to return ", ColorPlain);
        host.emit("\n" + prompt);
        int key = 0;
        while (key == 0) key = host.promptKey();
        host.eraseLine(prompt);
    }

    static void gotoXY(int column, int row) {
        if (!Host::current->translator_.style().cursor) return;
        Host::current->write(formattedText("\x1b[%d;%dH", std::max(row, 1), std::max(column, 1)));
    }

    static uint8_t pollKey() {
        Host& host = *Host::current;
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
    static uint8_t keyFlag() { return Host::current->keyDecodes_ ? 1 : 0; }

    // HostPollKey has already taken the character out of the input buffer; the
    // notification only records that the module has seen it.
    static void keyNotify() { Host::current->keyUnnotified_ = false; }

    static void discardInput() {
        Host& host = *Host::current;
        // A terminal drops its queue at once, what the kernel has not yet passed
        // on to it too (from the foreground only: elsewhere the call would stop
        // the process). Then whatever still comes is read and dropped until the
        // line has been quiet for a while: text that a slow remote line delivers
        // a key at a time goes on arriving after the question is drawn.
        if (terminalInForeground()) tcflush(terminalDescriptor(), TCIFLUSH);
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

    static void setColor(uint8_t attribute) {
        std::string bytes;
        Host::current->translator_.attribute(attribute, bytes);
        Host::current->write(bytes);
    }

    static void clearEol() {
        if (Host::current->translator_.style().cursor) Host::current->write(std::string(AnsiClearToEndOfLine));
    }

    static uint8_t cursorUp() {
        if (!Host::current->translator_.style().cursor) return 0;
        Host::current->write(std::string("\x1b[A"));
        return 1;
    }

    static void boxColor(uint8_t color) {
        if (color >= 1 && color <= 7) Host::current->emit(std::string(1, static_cast<char>(color)));
    }
};

}  // namespace

void fillTerminalServices(HostServices& table) { fillHostServices<TerminalOwn>(table); }

TerminalRun runModuleOnTerminal(const std::string& directory, OutputStyle style, JournalChoice journal) {
    Host host(directory, style, std::move(journal));
    host.start();
    TerminalRun run;
    run.code = host.runModule();
    run.endSignal = host.endSignal();
    host.finish();
    return run;
}

}  // namespace rosterix
