// The scripted test host.
#include "tests/scripted/ScriptedHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/Bios.h"
#include "host/ModuleFrame.h"
#include "platform/common/StandardRoutines.h"
#include "platform/dos/NativePath.h"

namespace rosterix {

namespace {
// The service routines are static, so they find the live host through this pointer, which the
// constructor sets and the destructor clears. A test queues keys, lines and answers beforehand;
// the module's calls then take them from the front of the queues and leave their traces in output,
// calls and the counters. A missing line or answer, or a wait that makes no progress, goes to
// runOut, which ends the run. A ScriptedHost must therefore exist before a service is called.
ScriptedHost* instance = nullptr;
constexpr int EmptyPollLimit = 100000;
constexpr int StillTickReadLimit = 1000000;

}  // namespace

ScriptedHost::ScriptedHost() {
    if (instance != nullptr) std::abort();   // one scripted host at a time
    instance = this;
    fillHostServices<ScriptedHost>(table_);
    // With this default a key typed at tick 5 on a fresh host is returned by the sixth poll: five
    // empty polls move the count from 0 to 5.
    onEmptyPoll = [](ScriptedHost& host) { ++host.ticks; };
    // Comes before installHost so that the data block already points at a directory when it is
    // installed.
    setUserDirectory(".");
    installHost(&table_, &data_);
    installTickSource(tickCount);
}

ScriptedHost::~ScriptedHost() {
    releaseUserDirectory();
    // The table and the tick source go before instance is cleared, because the routines behind
    // them use instance without a null check.
    installHost(nullptr, nullptr);
    installTickSource(nullptr);
    instance = nullptr;
}

ScriptedHost& ScriptedHost::current() { return *instance; }

void ScriptedHost::type(std::string_view text, bool decode) { typeAt(0, text, decode); }

void ScriptedHost::typeAt(uint32_t tick, std::string_view text, bool decode) {
    for (char c : text) keys_.push_back({tick, static_cast<uint8_t>(c), decode});
}

void ScriptedHost::typeAtPrompts(std::string_view text, bool decode) {
    // Tick 0 leaves the empty polls as the only condition. pollKey zeroes that run with each key
    // it returns, so "ab" takes twelve polls: five empty, a, five empty, b.
    for (char c : text) keys_.push_back({0, static_cast<uint8_t>(c), decode, PromptPolls});
}

void ScriptedHost::typeBuffered(std::string_view text, bool decode) {
    for (char c : text) keys_.push_back({0, static_cast<uint8_t>(c), decode, 0, true});
}

bool ScriptedHost::due(const PendingKey& key) const {
    return key.tick <= ticks && emptyPollsInARow_ >= key.emptyPollsBefore;
}

void ScriptedHost::line(std::string text) { lines_.push_back(std::move(text)); }
void ScriptedHost::answer(bool yes) { answers_.push_back(yes); }
void ScriptedHost::moreAnswer(bool goOn) { moreAnswers_.push_back(goOn); }

std::string ScriptedHost::takeOutput() {
    std::string taken;
    taken.swap(output);
    return taken;
}

void ScriptedHost::setUserDirectory(std::string dir) {
    userDirectory_ = std::move(dir);
    // The pointer leads into userDirectory_, whose buffer the assignment may have replaced, so it
    // has to be taken anew each time.
    data_.userDirectory = userDirectory_.c_str();
    holdUserDirectory(userDirectory_);
}

void ScriptedHost::runOut(const char* what) {
    // Set first, since endRun does not come back here.
    exhausted_ = true;
    endRun(RunEndedWithFailure, what);
}

void ScriptedHost::print(const char* format, va_list args) { instance->output += formatText(format, args); }

void ScriptedHost::input(char* buffer, int max, int mode) {
    ScriptedHost& host = *instance;
    // runOut never returns, so front() is not reached on an empty queue.
    if (host.lines_.empty()) host.runOut("the script has no more input lines");
    std::string text = host.lines_.front();
    host.lines_.pop_front();
    // max leaves out the terminator: with max 5, "abcdefg" is cut to "abcde" and six bytes are
    // copied, so the buffer needs max + 1 bytes.
    if (max >= 0 && text.size() > static_cast<size_t>(max)) text.resize(static_cast<size_t>(max));
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    host.calls.push_back("Input " + std::to_string(max) + " " + std::to_string(mode) + " -> " + text);
}

uint8_t ScriptedHost::askYesNo(uint8_t defaultAnswer) {
    ScriptedHost& host = *instance;
    if (host.answers_.empty()) host.runOut("the script has no more yes/no answers");
    bool yes = host.answers_.front();
    host.answers_.pop_front();
    host.calls.push_back("AskYesNo " + std::to_string(defaultAnswer) + " -> " + (yes ? "1" : "0"));
    return yes ? 1 : 0;
}

void ScriptedHost::moreReset() { instance->calls.push_back("MoreReset"); }

uint8_t ScriptedHost::moreCheck() {
    ScriptedHost& host = *instance;
    bool goOn = true;
    if (!host.moreAnswers_.empty()) {
        goOn = host.moreAnswers_.front();
        host.moreAnswers_.pop_front();
    }
    host.calls.push_back(goOn ? "MoreCheck -> 1" : "MoreCheck -> 0");
    return goOn ? 1 : 0;
}

void ScriptedHost::showFile(const char* baseName, const void* path) {
    instance->calls.push_back(std::string("ShowFile ") + baseName + (path == nullptr ? "" : " (with path)"));
}

void ScriptedHost::gotoXY(int column, int row) {
    instance->calls.push_back("GotoXY " + std::to_string(column) + " " + std::to_string(row));
}

uint8_t ScriptedHost::pollKey() {
    ScriptedHost& host = *instance;
    ++host.pollCalls;
    // The previous key was never notified: one error, and the debt is dropped so that later polls
    // don't count it again.
    if (host.notifyOwed_) ++host.keyDisciplineErrors;
    host.notifyOwed_ = false;
    // Only the front key is tested, so a key that is not due yet holds back those queued behind
    // it.
    if (!host.keys_.empty() && host.due(host.keys_.front())) {
        PendingKey key = host.keys_.front();
        host.keys_.pop_front();
        host.emptyPollsInARow_ = 0;
        host.lastPolledDecode_ = key.decode;
        host.notifyOwed_ = true;
        return key.character;
    }
    // The run of empty polls is counted while keys wait too, as due() needs it, but it ends the
    // run only when the queue is empty.
    if (++host.emptyPollsInARow_ > EmptyPollLimit && host.keys_.empty()) {
        host.runOut("the script has no more keys");
    }
    // Runs after the due test, so a tick added here can release a key at the next poll at the
    // earliest.
    if (host.onEmptyPoll) host.onEmptyPoll(host);
    return 0;
}

uint8_t ScriptedHost::keyFlag() {
    ++instance->flagCalls;
    // Belongs to the last key returned; empty polls leave it unchanged.
    return instance->lastPolledDecode_ ? 1 : 0;
}

void ScriptedHost::keyNotify() {
    ScriptedHost& host = *instance;
    ++host.notifyCalls;
    // Nothing is owed before the first key or after a first notify, so a second notify for the
    // same key counts as an error.
    if (!host.notifyOwed_) ++host.keyDisciplineErrors;
    host.notifyOwed_ = false;
}

void ScriptedHost::discardInput() {
    ScriptedHost& host = *instance;
    ++host.discardCalls;
    std::erase_if(host.keys_, [](const PendingKey& key) { return key.buffered; });
}

void ScriptedHost::setColor(uint8_t attribute) {
    instance->calls.push_back("SetColor " + std::to_string(attribute));
}
void ScriptedHost::clearEol() { instance->calls.push_back("ClearEol"); }
uint8_t ScriptedHost::cursorUp() {
    instance->calls.push_back("CursorUp");
    return instance->cursorControl ? 1 : 0;
}
void ScriptedHost::boxColor(uint8_t color) { instance->calls.push_back("BoxColor " + std::to_string(color)); }

void* ScriptedHost::allocate(size_t size) {
    ScriptedHost& host = *instance;
    if (host.failAllocation && host.failAllocation(size)) return nullptr;
    ++host.allocations;
    // malloc(0) may return null, which would look like a failed allocation, so at least one byte
    // is requested.
    return std::malloc(size == 0 ? 1 : size);
}

void ScriptedHost::release(void* block) {
    if (block != nullptr) ++instance->frees;
    std::free(block);
}

void* ScriptedHost::resize(void* block, size_t size) {
    ScriptedHost& host = *instance;
    // A refused resize leaves the old block valid and still owned by the caller.
    if (host.failAllocation && host.failAllocation(size)) return nullptr;
    // Growing from null creates a block that release will count later; resizing an existing one
    // changes neither counter.
    if (block == nullptr) ++host.allocations;
    return std::realloc(block, size == 0 ? 1 : size);
}

uint32_t ScriptedHost::currentTime() { return instance->seconds; }

uint32_t ScriptedHost::tickCount() {
    ScriptedHost& host = *instance;
    // The hook runs before the comparison, so a tick it adds already counts as movement.
    if (host.onTickRead) host.onTickRead(host);
    // A wait on a clock that nobody moves would never end: turn it into an
    // ended run that the test can see.
    if (host.ticks == host.lastTickRead_) {
        if (++host.stillTickReads_ > StillTickReadLimit) host.runOut("the tick count stands still");
    } else {
        host.lastTickRead_ = host.ticks;
        host.stillTickReads_ = 0;
    }
    return host.ticks;
}

}  // namespace rosterix
