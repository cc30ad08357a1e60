// The selection, its prompts and scan, the sub-menu header, the percentage and
// the update pass that every batch edit runs.
#include "core/menu/BatchEdit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/Cp437.h"
#include "console/KeyInput.h"
#include "console/RunState.h"
#include "console/Terminal.h"
#include "core/engine/PassEngine.h"
#include "core/engine/PassText.h"
#include "core/menu/MenuBanner.h"
#include "host/ColorCodes.h"
#include "host/Dos.h"
#include "host/HostServices.h"
#include "host/ModuleFrame.h"
#include "host/String.h"
#include "support/Wildcard.h"
#include "userfiles/RecordFile.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

constexpr int LevelDigits = 5;
constexpr uint32_t HighestLevel = 65535;
constexpr int TitleWidth = 79;

constexpr char SexKeys[] = "MFUA\r\x1B";
constexpr char ListOrModifyKeys[] = "LM\r\x1B";

// The press-ENTER pause that ends an update pass. Keys typed while the pass
// ran, or left over from pasted text, are dropped first: only ENTER pressed
// at the prompt goes on.
void pauseAfterPass() {
    keyInput.discardPending();
    pressEnterPause(-1);
}

}  // namespace

void* BatchEdit::operator new(size_t size) {
    void* block = HostAllocate(size);
    if (block == nullptr) endRun(RunEndedWithFailure, "Out of memory for the selection of an edit");
    return block;
}

void BatchEdit::operator delete(void* block) { HostFree(block); }

std::optional<uint16_t> askLevelNumber(const char* label, const char* hint) {
    for (;;) {
        HostPrint("%c%s%c[ENTER to abort%s]: ", ColorPlain, label, ColorText, hint);
        char line[LevelDigits + 1] = {};
        HostInput(line, LevelDigits, InputModeNumber);
        HostPrint("\n");
        if (line[0] == '\0') return std::nullopt;
        // The value of the leading digits; the input mode allows only digits,
        // but a host may hand over anything.
        uint32_t value = 0;
        for (const char* p = line; *p >= '0' && *p <= '9' && value <= HighestLevel; ++p) {
            value = value * 10 + static_cast<uint32_t>(*p - '0');
        }
        if (value <= HighestLevel) return static_cast<uint16_t>(value);
        // Stored in 16 bits it would silently become another level.
        HostPrint("%cThe highest level is 65535!\n", ColorAlert);
    }
}

bool BatchEdit::askLevel() {
    const std::optional<uint16_t> level = askLevelNumber("Apply to user level ", ", 0 for ALL");
    if (!level) return false;
    setLevelFilter(*level);
    return true;
}

bool BatchEdit::askSex() {
    HostPrint("%c(%cM%c)%cale only%c, (%cF%c)%cemale only%c, (%cU%c)%cnknown%c, (%cA%c)%cll%c? ", ColorPlain, ColorKey,
              ColorPlain, ColorText, ColorPlain, ColorKey, ColorPlain, ColorText, ColorPlain, ColorKey, ColorPlain,
              ColorText, ColorPlain, ColorKey, ColorPlain, ColorText, ColorPlain);
    char key = keyInput.choose(SexKeys);
    bool chosen = true;
    switch (key) {
        case 'A': setSexFilter(SexFilter::All); break;
        case 'U': setSexFilter(SexFilter::Unknown); break;
        case 'M': setSexFilter(SexFilter::Male); break;
        case 'F': setSexFilter(SexFilter::Female); break;
        default: chosen = false; break;
    }
    if (chosen) HostPrint("%c%c", ColorKey, key);
    HostPrint("\n");
    return chosen;
}

bool BatchEdit::confirm() {
    keyInput.discardPending();
    HostPrint("%cAre you sure %c(this may take some time!) ", ColorText, ColorPlain);
    bool yes = HostAskYesNo(1) == 1;
    HostPrint("\n");
    return yes;
}

Result<int16_t> BatchEdit::scanOnScreen() {
    return scan([](bool starting) {
        if (starting) {
            HostPrint("%cScanning userlist:  %c", ColorText, ColorPlain);
        } else {
            spinnerStep();
        }
    });
}

bool BatchEdit::selectRecords() {
    const Result<int16_t> found = scanOnScreen();
    if (found.ok() && found.value() > 0) return true;
    switch (found.code()) {
        case ScanUnreadable:
            HostPrint("\n\n%cThe user file %s could not be read!\n\n", ColorAlert, UsersBbsFileName);
            break;
        case ScanIncomplete:
            HostPrint("\n\n%cThe user file %s could not be read whole!\n\n", ColorAlert, UsersBbsFileName);
            break;
        case ScanNoMemory: HostPrint("\n\n%cNot enough memory for the list of selected users!\n\n", ColorAlert); break;
        default: HostPrint("\n\n%cNo records found with this filter!\n\n", ColorAlert); break;
    }
    pressEnterPause(-1);
    return false;
}

const char* levelFilterText(uint16_t level) {
    if (level == 0) return "ALL";
    return HostFormat("%u", static_cast<unsigned>(level));
}

const char* sexFilterText(SexFilter sex) {
    static constexpr const char* names[SexFilterCount] = {"ALL", "Unknown", "Male only", "Female only"};
    const int n = static_cast<int>(sex);
    if (n < 0 || n >= SexFilterCount) return "";
    return names[n];
}

void printSubMenuHeader(const char* title, const char* subtitle) {
    String line;
    line.append(static_cast<char>(ColorPlain)).append(title);
    if (subtitle[0] != '\0') {
        line.append(static_cast<char>(ColorAccent))
            .append(" " CP437_LINE CP437_LINE " ")
            .append(static_cast<char>(ColorText))
            .append(subtitle);
    }
    int visible = line.length() - countColorCodes(line.text());
    String underline(Cp437Line, visible);
    line.justify(JustifyCentre, TitleWidth);
    underline.justify(JustifyCentre, TitleWidth);
    HostPrint("%s\n%c%s\n\n", line.text(), ColorPlain, underline.text());
}

char chooseListOrModify(const char* title, const char* indent, const char* listText, const char* modifyText) {
    showBanner();
    printSubMenuHeader(title, "");
    HostPrint("%s%c[%cL%c]  %c%s\n", indent, ColorPlain, ColorKey, ColorPlain, ColorText, listText);
    HostPrint("%s%c[%cM%c]  %c%s\n", indent, ColorPlain, ColorKey, ColorPlain, ColorText, modifyText);
    HostPrint("\n%c        Select %c(%cL%c, %cM %cor %cESC %cto cancel): %c", ColorText, ColorPlain, ColorKey,
              ColorPlain, ColorKey, ColorPlain, ColorKey, ColorPlain, ColorKey);
    char key = keyInput.choose(ListOrModifyKeys);
    if (key != 'L' && key != 'M') return 0;
    HostPrint("%c%c\n\n", ColorKey, key);
    return key;
}

int32_t percentDone(uint16_t total, uint16_t done) {
    return total == 0 ? 100 : static_cast<int32_t>(uint32_t{done} * 100 / total);
}

void endPercentLine() { runState().lastPercent = 100; }

void showPercent(uint16_t total, uint16_t done) {
    int32_t percent = percentDone(total, done);
    int32_t& shown = runState().lastPercent;
    if (percent == shown) return;
    HostPrint("%c\b\b\b\b%3u%%", ColorPlain, static_cast<unsigned>(percent));
    shown = percent;
}

namespace {

// A message of the engine as a sentence of the menu, in the alert colour:
// capital first, then "!" and `after` behind it.
// The sentence begins a line, with its first letter in capitals, and is
// broken between words so that no line of it reaches the 80th column.
void printAlertSentence(const char* text, const char* after = "\n") {
    char line[1024];
    std::snprintf(line, sizeof line, "%s!%s", text, after);
    if (line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
    constexpr size_t Widest = 79;
    size_t column = 0;
    char* space = nullptr;
    for (char* at = line; *at != '\0'; ++at) {
        if (*at == '\n') {
            column = 0;
            space = nullptr;
            continue;
        }
        if (*at == ' ') space = at;
        if (++column > Widest && space != nullptr) {
            *space = '\n';
            column = static_cast<size_t>(at - space);
            space = nullptr;
        }
    }
    HostPrint("%c%s", ColorAlert, line);
}

}  // namespace

bool journalRefusesChanges() {
    const Outcome* problem = hostJournalProblem();
    if (problem == nullptr) return false;
    HostPrint("\r");
    printAlertSentence(problem->why(), " Nothing can be changed.\n\n");
    pauseAfterPass();
    return true;
}

bool runUpdatePass(const BatchEdit& batch, const EditKind& edit, const EditValue& value) {
    const char* fileName = editFileName(edit.file);
    const int16_t n = batch.selectedCount();
    const unsigned selected = n > 0 ? static_cast<unsigned>(n) : 0;
    char selection[64];
    selectionText(batch, selection, sizeof selection);

    // A run ended between two spans (a signal, a hang-up) leaves this to
    // tell how far the pass got.
    PassProgress progress{fileName, selected, 0};
    bool started = false;
    uint16_t shownUpTo = 0;
    PassRequest request;
    request.edit = &edit;
    request.value = value;
    request.selection = &batch;
    request.selectionText = selection;
    auto startLine = [&] {
        HostPrint("\r%cUpdating userlist (%u records):     %c", ColorAccent, selected, ColorPlain);
    };
    auto onProgress = [&](uint16_t done, uint16_t total, unsigned) {
        if (!started) {
            startLine();
            started = true;
            notePassProgress(progress);
        }
        // Every percentage the entries up to here reach, each once: the
        // line shows the same whatever the size of the spans.
        for (; shownUpTo < done; ++shownUpTo) showPercent(total, shownUpTo);
        showPercent(total, done);
    };
    request.progress = onProgress;
    // What a run ended part way says it wrote.
    auto onWrite = [&](unsigned written) {
        progress.written = written;
        notePassProgress(progress);
    };
    request.wrote = onWrite;
    // While the pass waits for a record that another program holds locked,
    // the line under the percentage says so. The percentage line is drawn
    // again where the cursor comes back to it; a terminal that cannot move
    // the cursor up goes on with it on the cleared wait line.
    int16_t waitColumns = 0;  // of the wait line on screen; 0 when there is none
    bool backUp = false;      // the cursor went back up to the percentage line
    auto drawLineAgain = [&] {
        startLine();
        HostPrint("%c\b\b\b\b%3u%%", ColorPlain, static_cast<unsigned>(runState().lastPercent));
    };
    auto onWaiting = [&](int16_t record, bool on) {
        if (on && waitColumns == 0) {
            // The percentages of the entries before the one waited for.
            int16_t low = 0;
            int16_t high = n;
            while (low < high) {
                const auto mid = static_cast<int16_t>((low + high) / 2);
                if (batch.recordAt(mid) < record) {
                    low = static_cast<int16_t>(mid + 1);
                } else {
                    high = mid;
                }
            }
            for (; shownUpTo <= low && shownUpTo < selected; ++shownUpTo) {
                showPercent(static_cast<uint16_t>(selected), shownUpTo);
            }
            const String text = lockWaitText(edit, record, NamesFor::Menu);
            HostPrint("\n%c%s", ColorText, text.text());
            waitColumns = std::max<int16_t>(text.length(), 1);
            backUp = HostCursorUp() != 0;
            if (backUp) drawLineAgain();
        } else if (!on && waitColumns > 0) {
            if (backUp) HostPrint("\n");
            HostPrint("\r%*s", static_cast<int>(waitColumns), "");
            if (backUp) HostCursorUp();
            drawLineAgain();
            waitColumns = 0;
        }
    };
    request.waiting = onWaiting;
    const PassResult result = runPass(request);
    clearPassProgress();
    // The percentages of the last span's entries, once the pass went
    // through them all.
    if (started && result.problem.ok()) {
        for (; shownUpTo < selected; ++shownUpTo) showPercent(static_cast<uint16_t>(selected), shownUpTo);
    }

    switch (result.stop()) {
        case PassStop::None: break;
        case PassStop::Journal:
            // Nothing is written without the journal that is to be kept.
            HostPrint("\r");
            printAlertSentence(result.problem.why(), HostFormat(" Selected records not written: %u\n\n", selected));
            pauseAfterPass();
            return false;
        case PassStop::Open:
        case PassStop::Memory:
            // Why, in the pass's own words (the file and the system's reason).
            HostPrint("\r");
            printAlertSentence(result.problem.why(), HostFormat(" Selected records not written: %u\n\n", selected));
            pauseAfterPass();
            return false;
    }
    if (!result.complete()) {
        HostPrint("\n\n%cNot every selected record could be written to %s! Selected records not written: %u of %u\n",
                  ColorAlert, fileName, result.notWritten, selected);
        if (result.missing > 0) {
            HostPrint("%c%s holds no record for %u of the selected users!\n", ColorAlert, fileName, result.missing);
        }
        if (!result.problem.ok()) printAlertSentence(result.problem.why());
        const unsigned shown = result.unwrittenKept;
        for (unsigned i = 0; i < shown; ++i) {
            if (result.unwritten[i].reason == NotWrittenReason::Missing) continue;
            char line[3 * UsersTxNameSize + 80];  // a whole name of either file
            describeUnwritten(edit, result.unwritten[i], line, sizeof line, NamesFor::Menu);
            printAlertSentence(line);
        }
        HostPrint("\n");
        // No 100% closes this pass.
        endPercentLine();
        pauseAfterPass();
        return false;
    }
    showPercent(1, 1);
    HostPrint("\n\n");
    pauseAfterPass();
    return true;
}

void runListingPass(RecordFile& file, ListRecord show, void* context) {
    if (!file.open(ModeReadOnly, RecordBufferSize)) return;
    int16_t n = file.count();
    bool stopped = false;
    for (int16_t i = 0; i < n && !stopped; ++i) {
        if (file.read(i)) stopped = !show(context, i);
    }
    file.close();
    if (!stopped) pressEnterPause(-1);
}

}  // namespace rosterix
