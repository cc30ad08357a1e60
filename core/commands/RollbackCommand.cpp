// rollback: takes the board back to how it stood after a pass, by taking
// back every pass of the directory newer than it that is in effect, newest
// first, each as an undo of its own (undo's own single pass, UndoCommand.h).
//
// Which passes newer than ID are taken back: an edit not undone; an undo of
// a pass at or before ID, which is then undone itself (a redo of that pass,
// which the board held after ID); not an undo of a pass newer than ID,
// which goes back with that pass (the pass, as far as the undo left it in
// effect, shows so in its state and is taken back in its turn).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/commands/CommandRow.h"
#include "core/commands/CommandText.h"
#include "core/commands/HelpText.h"
#include "core/commands/UndoCommand.h"
#include "core/commands/UndoRows.h"
#include "core/engine/Undo.h"
#include "host/Journal.h"
#include "support/SafeText.h"

namespace rosterix {

using commands::journalOrSay;
using commands::sayOutcome;

namespace {

// Whether the board held the pass's changes after pass `to`, and still does
// in part or whole: the passes rollback takes back.
bool takenBack(const JournalPass& pass, uint32_t to) {
    if (pass.state == JournalPass::State::Undone) return false;
    return !isUndo(pass) || pass.undoOf <= to;
}

int runRollback(const Command& command, CommandOutput& out) {
    Journal* journal = journalOrSay(out);
    if (journal == nullptr) return 1;
    if (!journal->exists()) {
        out.message(safeString(std::string("nothing to roll back: no journal at ") + journal->where()).c_str());
        return 1;
    }
    JournalPass to;
    if (Outcome found = journal->pass(command.passId, to); !found) {
        sayOutcome(out, found);
        return 1;
    }
    // The passes newer than it, newest first, as the journal lists them
    // now; each is read again before it is taken back.
    std::vector<uint32_t> newer;
    Outcome listed = journal->passes(false, [&](const JournalPass& pass) {
        if (pass.id <= to.id) return false;
        newer.push_back(pass.id);
        return true;
    });
    if (!listed) {
        sayOutcome(out, listed);
        return 1;
    }
    const bool dryRun = command.dryRun;
    // --show: every pass's rows in one table, the lines on standard error.
    std::vector<std::pair<JournalledPass, UndoRun>> kept;
    commands::UndoShow show;
    show.rows = command.show;
    show.format = command.format;
    show.kept = &kept;
    FileImages images;  // a dry run's files, holding what the undos before it would put back
    unsigned done = 0;
    unsigned leftIn = 0;
    unsigned untried = 0;
    for (size_t k = 0; k < newer.size(); ++k) {
        JournalPass pass;
        if (Outcome read = journal->pass(newer[k], pass); !read) {
            sayOutcome(out, read);
            ++leftIn;
        } else if (!takenBack(pass, to.id)) {
            continue;
        } else if (Outcome target = undoTarget(*journal, pass.id, pass); !target) {
            sayOutcome(out, target);
            ++leftIn;
        } else if (commands::undoOnePass(*journal, pass, dryRun, dryRun ? &images : nullptr, out, nullptr, show) == 0) {
            ++done;
            continue;
        } else {
            ++leftIn;
        }
        if (command.keepGoing) continue;
        for (size_t rest = k + 1; rest < newer.size(); ++rest) {
            JournalPass later;
            if (!journal->pass(newer[rest], later).ok() || takenBack(later, to.id)) ++untried;
        }
        break;
    }
    const auto id = static_cast<unsigned long>(to.id);
    auto passes = [](unsigned n) { return std::to_string(n) + (n == 1 ? " pass" : " passes"); };
    std::string total = "rollback to pass " + std::to_string(id) + ": ";
    if (dryRun) {
        total += "would take back " + passes(done) + ", leave records in " + std::to_string(leftIn);
    } else {
        total += "took back " + passes(done) + ", left records in " + std::to_string(leftIn);
    }
    if (untried > 0) total += ", stopped before " + passes(untried);
    bool rowsShown = true;
    if (command.show) {
        std::vector<commands::UndoShown> shown;
        for (const auto& one : kept) shown.push_back({&one.first, &one.second});
        rowsShown = commands::showUndoRows(shown.data(), shown.size(), command.format, out);
        out.message(total.c_str());
        return leftIn == 0 && untried == 0 && rowsShown ? 0 : 1;
    }
    total += "\n";
    out.data(total.data(), total.size());
    if (!dryRun && !out.flush()) out.message(total.substr(0, total.size() - 1).c_str());
    if (leftIn > 0 && !dryRun) {
        out.message(("pass " + std::to_string(id) + " is not rolled back to: rollback " + std::to_string(id) +
                     " again once the records left can be put back" +
                     (command.keepGoing || untried == 0 ? "" : ", or with --keep-going to go past them"))
                        .c_str());
    }
    return leftIn == 0 && untried == 0 ? 0 : 1;
}

}  // namespace

namespace commands {

extern const CommandRow RollbackCommand = {
    .word = "rollback",
    .kind = CommandKind::Rollback,
    .summary =
        "  rollback ID [--keep-going] [--dry-run [--show [--format F]]]\n"
        "                 take back every pass newer than pass ID, newest first\n",
    .help =
        "Usage: rosterix rollback ID [--keep-going] [--dry-run [--show [--format F]]]\n"
        "Takes the user files back to how they stood after pass ID (a pass's number,\n"
        "1 or more, in the journal): takes back every pass of the directory newer\n"
        "than it that is in effect, newest first, each as undo does and as an undo\n"
        "of its own in history, and prints undo's line for each, 'undo of pass N\n"
        "(...): restored R, already back B, left L', then a total. An undo newer\n"
        "than ID of a pass at or before ID is itself undone (its pass is done again,\n"
        "as the board held it after ID); an undo of a newer pass goes back with\n"
        "that pass. Stops at the first pass that leaves records.\n"
        "  --keep-going   go on past passes that leave records\n"
        "  --dry-run      only read; print what each undo would do ('... would\n"
        "                 restore R, already back B, leave L'), each as the files\n"
        "                 would stand after the undos before it\n"
        "  --show         with --dry-run: a row for each entry of every pass, as\n"
        "                 undo --dry-run --show gives them, in one table; the lines\n"
        "                 and the total then go to standard error\n"
        "  --format text|csv|json\n"
        "                 with --show: the form of the rows, as in list\n"
        "The passes are taken from the journal --journal DIR names, else the default\n"
        "one below; with --no-journal there is nothing to take back.\n"
        "\n" GlobalHelp LineHelp ExitHelp("a pass newer than ID is not taken back whole (records left,\n"
                                          "     a pass still running or damaged), or no pass ID"),
    .options = {.dryRun = true, .format = true, .show = true, .passId = true, .passIdNeeded = true, .keepGoing = true},
    .needs = {.journal = true, .pass = true},
    .run = runRollback,
};

}  // namespace commands

}  // namespace rosterix
