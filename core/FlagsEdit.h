// The common sub-menu of the three edits of a 32-flag field: List, Enable and
// Disable, the flags prompt, the summary of the choices and the listing line.
#pragma once

#include <cstdint>

#include "support/FlagSet.h"

namespace rosterix {

class BatchEdit;
class RecordFile;

// A subclass binds the edit to one user file and one flag field: apply runs
// the update pass that adds or removes `flags` in the selected records, list
// lists every record of its file with listLine.
class FlagsEdit {
public:
    // Creates the BatchEdit (in the host's heap); flags start empty.
    FlagsEdit();
    // Not virtual: the edits are locals of the main menu, never deleted
    // through this class.
    ~FlagsEdit();
    FlagsEdit(const FlagsEdit&) = delete;
    FlagsEdit& operator=(const FlagsEdit&) = delete;

    // The sub-menu loop; returns when the user presses Enter or Esc.
    void run(const char* title);

    // The update pass over the selected records: adds (enable) or removes the
    // flags of `flags`. Does nothing here.
    virtual void apply(bool enable);
    // The listing pass over every record of the subclass's file. Does nothing
    // here.
    virtual void list();

    // Asks for the flags and the selection, shows the summary, asks for the
    // confirmation and scans; true when an update pass is to follow. Every
    // abort gives false with nothing written; an empty or failed selection is
    // reported (with the press-ENTER pause) before false.
    bool prepareUpdate(const char* title, bool enable);
    // The flags typed at the prompt; the empty set for Enter alone or a line
    // without any flag letter.
    FlagSet askFlags(const char* verb);
    // The block of the chosen flags, level and sex.
    void showSummary(const char* verb);
    // Writes one listing line and gives false when the user stopped the
    // listing at the more-prompt. `name` is written as text, never as a format.
    bool listLine(int16_t number, const char* name, FlagSet flagSet);

protected:
    BatchEdit* batch;
    FlagSet flags;
};

}  // namespace rosterix
