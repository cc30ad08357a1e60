// The undo of one pass as the undo command does it and says it, for the
// commands that take passes back (undo, rollback).
#pragma once

#include <utility>
#include <vector>

#include "core/commands/Command.h"
#include "core/engine/Undo.h"
#include "host/Journal.h"

namespace rosterix::commands {

// Takes back `target` (a pass undoTarget accepts): reads and proves its
// journal, undoes it on the engine (with `dryRun`, only finds what it
// would do; with `images` as well, against the files as they hold, which
// then take its restores) and says what it did as undo says it: the line
// "undo of pass N (...): restored R, already back B, left L" on standard
// output, the records left and why on standard error. The exit status: 0
// when every record of the pass is back and the undo is recorded. What it
// did goes to `ran` when given.
// With `show.rows` (a dry run's --show), a row for each entry instead, in
// `show.format`, and the line on standard error.
// With `kept` as well, the pass and its run go there instead of their rows,
// for a command that writes the rows of several undos as one table.
struct UndoShow {
    bool rows = false;
    ListFormat format = ListFormat::Text;
    std::vector<std::pair<JournalledPass, UndoRun>>* kept = nullptr;
};
int undoOnePass(Journal& journal, const JournalPass& target, bool dryRun, FileImages* images, CommandOutput& out,
                UndoRun* ran = nullptr, UndoShow show = {});

}  // namespace rosterix::commands
