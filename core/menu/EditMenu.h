// The sub-menu of every batch edit, drawn from the edit's entry in the edit
// table: List with Enable and Disable for a flag edit, List with Modify for
// a level edit, the prompts of the value and the selection, the summary, the
// confirmation, the update pass and the listing of the edit's file.
#pragma once

#include "core/edits/EditTable.h"
#include "core/menu/BatchEdit.h"

namespace rosterix {

class EditMenu {
public:
    // The update pass that a confirmed request runs; the menu's own is
    // runUpdatePass.
    using PassRunner = bool (*)(const BatchEdit& batch, const EditKind& edit, const EditValue& value);

    // Creates the selection (in the host's heap); nothing is opened yet.
    // `kind` outlives the menu.
    explicit EditMenu(const EditKind& kind, PassRunner runner = runUpdatePass);
    ~EditMenu();
    EditMenu(const EditMenu&) = delete;
    EditMenu& operator=(const EditMenu&) = delete;

    // The sub-menu loop; returns when the user presses Enter or Esc.
    void run(const char* title);

    // Lists every record of the edit's file, whatever the selection.
    void list();

    // Asks for the value and the selection (a flag edit the flags first, a
    // level edit the new level last), shows the summary, asks for the
    // confirmation and scans; true when an update pass is to follow.
    // `enable` tells a flag edit to add the flags (Enable) or remove them
    // (Disable); a level edit ignores it. Every abort gives false with
    // nothing written; an empty or failed selection is reported (with the
    // press-ENTER pause) before false.
    bool prepareUpdate(const char* title, bool enable = true);

    // The update pass of what prepareUpdate asked for over its selection;
    // true when every changed record was written.
    bool update();

private:
    bool askValue(const char* verb);
    void showSummary(const char* verb) const;
    // One listing line of record `number` (from 1): the name, of nameLength
    // bytes, and the field as this edit shows it. False when the user
    // stopped the listing at the more-prompt.
    bool listLine(int16_t number, const char* name, size_t nameLength, uint32_t field) const;

    const EditKind& edit;
    PassRunner pass;
    BatchEdit* batch;
    EditValue chosen;
};

// Builds the menu of `edit`, runs it with `title` and destroys it, so that
// nothing of an earlier visit is kept.
void runEditMenu(const EditKind& edit, const char* title);

}  // namespace rosterix
