// The machinery that every batch edit shares: the selection (user level and
// sex) with its prompts, the scan of "Users.Bbs" into a list of record numbers,
// the sub-menu header, the running percentage and the one update pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/edits/EditTable.h"
#include "core/edits/SexFilter.h"
#include "core/engine/Selection.h"
#include "core/engine/UpdatePass.h"
#include "host/String.h"
#include "support/FunctionRef.h"
#include "support/Outcome.h"

namespace rosterix {

class RecordFile;

// The selection of one edit object with its prompts: the criteria asked of
// the sysop and the record numbers that the last scan collected. Each edit
// owns one, created on the heap (the host's) by its constructor and deleted
// by its destructor.
class BatchEdit : public Selection {
public:
    // Heap objects of this class live in the host's heap. A failed allocation
    // ends the run (RunEnd) instead of handing out null.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Prompts. Each gives false when the user aborted; an aborted prompt
    // leaves the earlier criterion in place. A level typed above 65535 is
    // refused and the prompt asked again.
    bool askLevel();
    bool askSex();
    bool confirm();  // true for yes

    // The scan of the menu: "Scanning userlist:" and the spinner while the
    // file is read.
    Result<int16_t> scanOnScreen();

    // The last step before every update pass: scans on screen, and gives
    // true when records were found. Otherwise it writes why (no match, an
    // unreadable user file, no memory for the list) in the alert colour,
    // waits with the press-ENTER pause and gives false.
    bool selectRecords();
};

// The summary texts of the criteria: "ALL" for level 0, else the number (in the
// host's format buffer, valid until its next use); the name of a sex filter,
// empty for a value that names none.
const char* levelFilterText(uint16_t level);
const char* sexFilterText(SexFilter sex);

// Writes the sub-menu title (and " ── subtitle" unless the subtitle is empty)
// centred in 79 columns, with an underline of its visible width.
void printSubMenuHeader(const char* title, const char* subtitle);

// Where the host can keep no journal, says why and waits for Enter, before
// any question of a change that would be refused; true then.
bool journalRefusesChanges();

// The sub-menu of the two level edits, drawn on a fresh screen: the banner,
// the title, the List and Modify lines (each behind `indent`) and the prompt.
// Gives 'L' or 'M', echoed behind the prompt, or 0 when the user leaves with
// Enter or Esc.
char chooseListOrModify(const char* title, const char* indent, const char* listText, const char* modifyText);

// done * 100 / total, truncated; 100 for a total of 0.
int32_t percentDone(uint16_t total, uint16_t done);

// Writes percentDone(total, done) over the last four columns when it differs
// from the percentage shown last (the run's lastPercent, 100 at its start).
void showPercent(uint16_t total, uint16_t done);
// A pass's percentage line is over, whatever it shows: the shown value is left
// where a finished pass leaves it, so that the next pass shows its 0% even
// when this one ended on it (a failed one-record pass).
void endPercentLine();

// Reads a line of at most 5 digits after the prompt "<label>[ENTER to abort<hint>]: "
// and gives its value, or none for an empty line. Text without leading
// digits gives 0; a value above 65535 is refused and the prompt asked again.
std::optional<uint16_t> askLevelNumber(const char* label, const char* hint);

// The menu's update pass of `edit` with `value` over the selected records of
// `batch`, on the pass engine (journal first, then each selected record read
// afresh under its record lock, changed, and written back when it changed),
// showing the running percentage between the spans; then the press-ENTER
// pause. When the journal cannot be kept or the file cannot be opened,
// nothing is written and it says so in the alert colour; when records could
// not be written it says how many, naming the file, and why for the first
// of them. Gives true when every changed record was written.
bool runUpdatePass(const BatchEdit& batch, const EditKind& edit, const EditValue& value);

// The listing pass of every edit: opens `file` read-only and calls show(i)
// for every record i that could be read, until show gives false (the user
// stopped at the more-prompt). A listing that ran to its end waits with the
// press-ENTER pause; one stopped at the more-prompt returns at once. A file
// that cannot be opened ends the pass silently.
using ListRecord = bool (*)(void* context, int16_t number);
void runListingPass(RecordFile& file, ListRecord show, void* context);

template <typename Show>
void runListingPass(RecordFile& file, Show&& show) {
    using Callable = std::remove_reference_t<Show>;
    runListingPass(
        file, [](void* context, int16_t number) -> bool { return (*static_cast<Callable*>(context))(number); },
        const_cast<void*>(static_cast<const void*>(&show)));
}

}  // namespace rosterix
