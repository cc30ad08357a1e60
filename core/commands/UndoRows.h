// The rows of an undo that has run (or would run, in a dry run): one for
// each entry of a pass, as undo found the user and what it did or would do
// there. Undo's --show writes them; any command that runs undos (a pass, or
// several in a row) can write its runs through the same table.
#pragma once

#include <cstddef>

#include "core/commands/Command.h"

namespace rosterix {

struct JournalledPass;
struct UndoRun;

namespace commands {

// One pass and the undo of it.
struct UndoShown {
    const JournalledPass* journalled;
    const UndoRun* run;
};

// Writes a row for each entry of each run, in the order given and the
// entries' order: pass, record (counted from 1: where the user is now, or
// the pass's record where the file holds the user nowhere it can tell),
// name (as list shows it; nothing where the user is nowhere in the file),
// now (the field's value there), undo (the value undo writes; nothing where
// it writes none) and action ("restore", "already back" or "leave: " and
// why), in the value forms of --show. False (said why) when the rows could
// not be given.
bool showUndoRows(const UndoShown* runs, size_t count, ListFormat format, CommandOutput& out);

}  // namespace commands

}  // namespace rosterix
