// The host of one command: services that suit a script, standard output
// for the data and standard error for the messages.
#include "platform/terminal/CommandHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/commands/CommandRow.h"
#include "host/Bios.h"
#include "host/HostServices.h"
#include "host/ModuleFrame.h"
#include "platform/common/StandardRoutines.h"
#include "platform/common/TickWait.h"
#include "platform/journal/SqliteJournal.h"
#include "platform/terminal/HostStartUp.h"
#include "platform/terminal/MonotonicClock.h"
#include "platform/terminal/StandardError.h"

namespace rosterix {

namespace {

// The services of a host without a terminal: nothing is shown and nobody
// answers.
struct CommandServices {
    // What the engine writes for a screen (the scanning line and its spinner)
    // is no data of the command.
    static void print(const char*, va_list) {}
    // Nobody is there to answer: a prompt ends the run instead of waiting.
    static void input(char* buffer, int, int) {
        if (buffer != nullptr) buffer[0] = '\0';
        endRun(RunEndedWithFailure, "a command cannot answer a prompt");
    }
    static uint8_t askYesNo(uint8_t) { endRun(RunEndedWithFailure, "a command cannot answer a question"); }
    static void moreReset() {}
    static uint8_t moreCheck() { return 1; }
    static void showFile(const char*, const void*) {}
    static void gotoXY(int, int) {}
    static uint8_t pollKey() { return 0; }
    static uint8_t keyFlag() { return 0; }
    static void keyNotify() {}
    static void setColor(uint8_t) {}
    static void clearEol() {}
    static void boxColor(uint8_t) {}
};

class StandardStreams : public CommandOutput {
public:
    // A block of the row writer (16 KiB) goes out in one write of its own,
    // after what stdio holds, instead of being cut at stdio's buffer and
    // copied through it.
    void data(const char* bytes, size_t length) override {
        if (length < DirectBytes) {
            if (std::fwrite(bytes, 1, length, stdout) != length) fail(errno);
            return;
        }
        if (std::fflush(stdout) != 0) {
            fail(errno);
            return;
        }
        while (length > 0) {
            const ssize_t written = ::write(STDOUT_FILENO, bytes, length);
            if (written < 0) {
                if (errno == EINTR) continue;
                fail(errno);
                return;
            }
            bytes += written;
            length -= static_cast<size_t>(written);
        }
    }
    // Whoever built the line, and whatever it quotes, it reaches the terminal
    // safe.
    void message(const char* line) override { sayOnStandardError(line); }

    bool flush() override {
        if (std::fflush(stdout) != 0) fail(errno);
        return error_ == 0;
    }

    // The reason of the first write that failed.
    void fail(int error) {
        if (error_ == 0) error_ = error != 0 ? error : EIO;
    }
    int error() const { return error_; }

private:
    static constexpr size_t DirectBytes = 4096;
    int error_ = 0;
};

bool standardOutputClosed() { return fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

void fillCommandServices(HostServices& table) { fillHostServices<CommandServices>(table); }

int runCommandHost(const CommandLine& commandLine) {
    // Data that would go nowhere is no success: refused before any file is
    // read or written.
    if (standardOutputClosed()) {
        sayOnStandardError("standard output is closed: nothing was read or written");
        return 1;
    }
    if (!standardDescriptorsOpen()) return 1;
    const HeldDirectory held(commandLine.options.directory);
    const std::string& userDirectory = held.path();
    const CommandNeeds& needs = commandRow(commandLine.command.kind).needs;
    // The passes of every directory (history --all) are the journal's alone.
    const bool everyDirectory =
        commandLine.command.kind == CommandKind::History && commandLine.command.all && commandLine.command.passId == 0;
    UserRecordCount counted;
    if (!everyDirectory &&
        !userDirectoryUsable(commandLine.options.directory, userDirectory, needs.oversizedIsFinding, &counted))
        return 1;

    HostServices table;
    fillCommandServices(table);
    // Only the commands that write or read the journal look for it.
    const JournalChoice journal = needs.journal ? journalOfRun(userDirectory, commandLine.options) : JournalChoice{};
    HostData data;
    publishHostData(data, userDirectory, journal, everyDirectory ? nullptr : &counted);
    installHost(&table, &data);
    installTickSource(monotonicTickCount, sleepingTickWait);

    Command command = commandLine.command;
    command.value.flags.addText(commandLine.flags.c_str());
    // A reader gone from a pipe fails a write instead of killing the run,
    // so that a command whose pass is done can say so. A listing ends as
    // other programs do when nobody reads on.
    if (needs.pass) std::signal(SIGPIPE, SIG_IGN);
    StandardStreams out;
    moduleInitEntry();
    int status = moduleCommandEntry(command, out);
    moduleExitEntry();
    installTickSource(nullptr);
    installHost(nullptr, nullptr);

    if (const char* reason = moduleEndReason()) sayOnStandardError(reason);
    if (std::fflush(stdout) != 0) out.fail(errno);
    if (out.error() != 0) {
        sayOnStandardError(std::string("standard output could not be written: ") + std::strerror(out.error()));
        status = 1;
    }
    return status;
}

}  // namespace rosterix
