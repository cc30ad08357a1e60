// A host for tests: keys, line input, yes/no and more-prompt answers come from
// a script the test writes; every byte the module prints is captured; the tick
// counter and the seconds clock stand still unless the test moves them.
//
// One ScriptedHost at a time: its constructor installs it as the module's host
// (service table, data block, tick source), its destructor removes it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostServices.h"

namespace rosterix {

class ScriptedHost {
public:
    ScriptedHost();
    ~ScriptedHost();
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    // Keys. Each character becomes one pending key; `decode` is what
    // HostKeyFlag answers for it. A key typed "at" a tick is not seen by
    // HostPollKey before the tick counter reaches that tick.
    void type(std::string_view keys, bool decode = true);
    void typeAt(uint32_t tick, std::string_view keys, bool decode = true);
    // Keys a person types one at a time at the prompts: each becomes pending
    // only after PromptPolls HostPollKey calls in a row found no key, that is
    // once the program is plainly waiting for it. So the type-ahead that the
    // program drops before a question (one empty poll) never holds them; keys
    // from type() are type-ahead.
    void typeAtPrompts(std::string_view keys, bool decode = true);
    static constexpr int PromptPolls = 5;
    // Keys the host has read already and holds for the module (a terminal
    // host's own buffer, a terminal's input queue): pending at once, in order
    // with the others, and dropped whole by HostDiscardInput, which leaves
    // the keys of type() and typeAtPrompts() alone (still on their way).
    void typeBuffered(std::string_view keys, bool decode = true);
    size_t pendingKeys() const { return keys_.size(); }
    int discardCalls = 0;  // HostDiscardInput

    // Answers for HostInput, HostAskYesNo and HostMoreCheck, in order.
    // HostMoreCheck answers "go on" when nothing is queued; the other two end
    // the run (see exhausted()) when their script is empty.
    void line(std::string text);
    void answer(bool yes);
    void moreAnswer(bool goOn);

    // Everything HostPrint wrote, colour codes and control bytes included.
    std::string output;
    std::string takeOutput();

    // One line per call of a service that is not plain output, for example
    // "Input 5 3 -> 10", "AskYesNo 1 -> 1", "MoreReset", "MoreCheck -> 0",
    // "ShowFile Rosterix", "GotoXY 1 5", "SetColor 7", "ClearEol", "BoxColor 3",
    // "CursorUp".
    std::vector<std::string> calls;
    // What HostCursorUp answers: a terminal with cursor control (true) or one
    // without.
    bool cursorControl = true;

    // Clocks. ticks is what the BIOS tick count reads, seconds what
    // HostCurrentTime gives.
    uint32_t ticks = 0;
    uint32_t seconds = 0;
    // Called on each read of the tick count and on each HostPollKey that finds
    // no key; by default an empty poll advances the tick count by one, so that
    // timed waits end, and a tick read changes nothing.
    std::function<void(ScriptedHost&)> onTickRead;
    std::function<void(ScriptedHost&)> onEmptyPoll;

    // The script ran out: a key wait polled 100000 times with no key left, the
    // tick count read the same a million times in a row (a wait on a clock
    // the test does not move), or an input or yes/no question had no answer. The run was then ended
    // through endRun(RunEndedWithFailure).
    bool exhausted() const { return exhausted_; }

    // Call counts and discipline checks of the key services.
    int pollCalls = 0;
    int flagCalls = 0;
    int notifyCalls = 0;
    // HostKeyNotify not called exactly once for a polled key before the next poll.
    int keyDisciplineErrors = 0;

    // Allocation fault injection: when set and it answers true for a size,
    // HostAllocate and HostResize give null.
    std::function<bool(size_t)> failAllocation;
    int allocations = 0;
    int frees = 0;

    // The published data block. The user directory is held open as the
    // real hosts hold theirs (holdUserDirectory), from here until the next
    // call or the host's end; a directory that does not exist yet is taken
    // by name.
    void setUserDirectory(std::string dir);
    void setUserCount(uint16_t count) { data_.userCount = count; }
    HostData& data() { return data_; }

    // The service table, for tests that remove an entry.
    HostServices& services() { return table_; }

    // The host hands out its current instance to the service routines.
    static ScriptedHost& current();

private:
    struct PendingKey {
        uint32_t tick;
        uint8_t character;
        bool decode;
        int emptyPollsBefore = 0;   // empty polls in a row that must come first
        bool buffered = false;      // held by the host: HostDiscardInput drops it
    };
    bool due(const PendingKey& key) const;

    // The service routines below go into the table through the one filling
    // of it.
    template <class Own>
    friend void fillHostServices(HostServices& table);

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
    static void* allocate(size_t size);
    static void release(void* block);
    static void* resize(void* block, size_t size);
    static uint32_t currentTime();
    static uint32_t tickCount();

    [[noreturn]] void runOut(const char* what);

    HostServices table_;
    HostData data_;
    std::string userDirectory_;
    std::deque<PendingKey> keys_;
    std::deque<std::string> lines_;
    std::deque<bool> answers_;
    std::deque<bool> moreAnswers_;
    bool exhausted_ = false;
    int emptyPollsInARow_ = 0;
    bool lastPolledDecode_ = false;
    bool notifyOwed_ = false;
    uint32_t lastTickRead_ = 0;
    int stillTickReads_ = 0;
};

}  // namespace rosterix
