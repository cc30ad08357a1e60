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
#include "platform/dos/NativePath.h"
#include "platform/journal/SqliteJournal.h"
#include "platform/terminal/StandardError.h"
#include "platform/terminal/TerminalHost.h"
#include "platform/terminal/UserCount.h"

namespace rosterix {

namespace {

std::string userDirectory;
std::string formatted;

// What the engine writes for a screen (the scanning line and its spinner)
// is no data of the command.
void print(const char*, va_list) {}

__attribute__((format(printf, 1, 0))) const char* format(const char* format, va_list args) {
    // Formatted aside first: an argument may be the previous result.
    std::string text = formatText(format, args);
    formatted.swap(text);
    return formatted.c_str();
}

// Nobody is there to answer: a prompt ends the run instead of waiting.
void input(char* buffer, int, int) {
    if (buffer != nullptr) buffer[0] = '\0';
    endRun(RunEndedWithFailure, "a command cannot answer a prompt");
}
uint8_t askYesNo(uint8_t) { endRun(RunEndedWithFailure, "a command cannot answer a question"); }

void moreReset() {}
uint8_t moreCheck() { return 1; }
void showFile(const char*, const void*) {}
void gotoXY(int, int) {}
uint8_t pollKey() { return 0; }
uint8_t keyFlag() { return 0; }
void keyNotify() {}
void setColor(uint8_t) {}
void clearEol() {}
void boxColor(uint8_t) {}

void refreshData(HostData& data) { publishUserCount(data, userDirectory); }

class StandardStreams : public CommandOutput {
public:
    void data(const char* bytes, size_t length) override {
        if (std::fwrite(bytes, 1, length, stdout) != length) fail(errno);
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
    int error_ = 0;
};

bool standardOutputClosed() { return fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

int runCommandHost(const CommandLine& commandLine) {
    // Data that would go nowhere is no success: refused before any file is
    // read or written.
    if (standardOutputClosed()) {
        sayOnStandardError("standard output is closed: nothing was read or written");
        return 1;
    }
    if (!openNullOnClosedStandardDescriptors()) {
        sayOnStandardError("a standard descriptor is closed and /dev/null cannot be opened");
        return 1;
    }
    // One directory, resolved and held once, for the user files and the
    // journal: whatever is renamed or moved into its place during the run,
    // every open is of the files that were there at the start.
    userDirectory = nativePath(commandLine.options.directory);
    holdUserDirectory(userDirectory);
    struct Release {
        ~Release() { releaseUserDirectory(); }
    } release;
    const CommandNeeds& needs = commandRow(commandLine.command.kind).needs;
    // The passes of every directory (history --all) are the journal's alone.
    const bool everyDirectory = commandLine.command.all && commandLine.command.passId == 0;
    if (!everyDirectory && !userDirectoryUsable(commandLine.options.directory, userDirectory, needs.oversizedIsFinding))
        return 1;

    HostServices table;
    fillStandardRoutines(table);
    table.set<SvcPrint>(print);
    table.set<SvcFormat>(format);
    table.set<SvcInput>(input);
    table.set<SvcAskYesNo>(askYesNo);
    table.set<SvcMoreReset>(moreReset);
    table.set<SvcMoreCheck>(moreCheck);
    table.set<SvcShowFile>(showFile);
    table.set<SvcGotoXY>(gotoXY);
    table.set<SvcPollKey>(pollKey);
    table.set<SvcKeyFlag>(keyFlag);
    table.set<SvcKeyNotify>(keyNotify);
    table.set<SvcSetColor>(setColor);
    table.set<SvcClearEol>(clearEol);
    table.set<SvcBoxColor>(boxColor);
    HostData data;
    data.userDirectory = userDirectory.c_str();
    // Only the commands that write or read the journal look for it.
    const TerminalOptions& options = commandLine.options;
    // The journal knows the directory by the descriptor held, not by its name.
    const JournalChoice journal = needs.journal
                                      ? chooseJournal(userDirectory, options.journalGiven, options.journalDirectory,
                                                      options.noJournal, heldUserDirectory())
                                      : JournalChoice{};
    data.journal = journal.journal.get();
    if (!journal.problem.ok()) data.journalProblem = &journal.problem;
    data.refresh = refreshData;
    refreshData(data);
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
