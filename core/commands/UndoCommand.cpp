// undo: takes back a pass of the journal on the engine's undo, and says
// what it did, entry by entry where it left records, and whether undoing
// again can help.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/commands/UndoCommand.h"

#include "core/commands/CommandRow.h"
#include "core/commands/CommandText.h"
#include "core/commands/HelpText.h"
#include "core/commands/UndoRows.h"
#include "core/engine/PassText.h"
#include "core/engine/Undo.h"
#include "host/HostServices.h"
#include "host/Journal.h"
#include "support/SafeText.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

// Stops with status 1 at the first step that fails, each having said why on `out`: no journal, no
// journal at its place, no pass to undo. `target` is used only once undoTarget succeeded. From
// there the status is undoOnePass's.
int runUndo(const Command& command, CommandOutput& out) {
    Journal* journal = commands::journalOrSay(out);
    if (journal == nullptr) return 1;
    if (!journal->exists()) {
        out.message(safeString(std::string("nothing to undo: no journal at ") + journal->where()).c_str());
        return 1;
    }
    JournalPass target;
    if (Outcome found = undoTarget(*journal, command.passId, target); !found) {
        commands::sayOutcome(out, found);
        return 1;
    }
    commands::UndoShow show;
    show.rows = command.show;
    show.format = command.format;
    // The first null, for `images`, sends a dry run through undoPass as well, not through
    // simulateUndo. The second leaves the run inside undoOnePass, and `show.kept` stays null, so
    // any rows are written at once.
    return commands::undoOnePass(*journal, target, command.dryRun, nullptr, out, nullptr, show);
}

}  // namespace

// Works in two halves: first it reads, checks and runs the undo, where a failure returns 1 before
// any counts are printed; then it reports from the filled `run`, where trouble is said but the
// report goes on, and the status is settled at the end.
int commands::undoOnePass(Journal& journal, const JournalPass& target, bool dryRun, FileImages* images,
                          CommandOutput& out, UndoRun* ran, UndoShow show) {
    JournalledPass journalled;
    if (!commands::readPassOrSay(journal, Outcome::success(), target, journalled, out)) return 1;
    const EditKind* edit = journalled.edit;
    const PassEntries& changes = journalled.changes;
    const PassKeys& keys = journalled.keys;
    const unsigned long id = target.id;
    // This has to come before the undo runs, since the message promises that nothing was written.
    if (const char* damage = damageIn(journalled)) {
        char text[200];
        std::snprintf(text, sizeof text, "pass %lu's journal is damaged: %s; nothing was written", id, damage);
        out.message(text);
        return 1;
    }
    // `own` stands in when the caller wants no result, so the code below reads one `run` either
    // way.
    UndoRun own;
    UndoRun& run = ran != nullptr ? *ran : own;
    // `images` counts only together with `dryRun`; a real undo goes to undoPass even when images
    // are given.
    if (Outcome undone = images != nullptr && dryRun ? simulateUndo(journalled, *images, run)
                                                     : undoPass(journal, journalled, dryRun, run);
        !undone) {
        commands::sayOutcome(out, undone);
        return 1;
    }
    const PassResult& result = run.result;
    const std::vector<UndoEntryNow>& entries = run.entries;
    const unsigned restored = run.restored;
    const unsigned back = run.back;
    const unsigned left = run.left;
    const bool complete = run.complete;
    const bool recorded = run.recorded.ok();
    // A failed recording does not end the report: the records may be changed already, so the
    // counts and the records left are still said, and the status becomes 1 on the last line.
    if (!recorded) commands::sayOutcome(out, run.recorded);

    char what[160];
    commands::describePass(target, what, sizeof what);
    char counts[120];
    // With 3 restored, 1 back and 2 left, a dry run says "would restore 3, already back 1, leave
    // 2" and a real one "restored 3, already back 1, left 2".
    if (dryRun) {
        std::snprintf(counts, sizeof counts, "would restore %u, already back %u, leave %u", restored, back, left);
    } else {
        std::snprintf(counts, sizeof counts, "restored %u, already back %u, left %u", restored, back, left);
    }
    // Kept without a line end, because `message` takes the line as it is and only the `data`
    // branch below adds one.
    const std::string line = "undo of pass " + std::to_string(id) + " (" + what + ", " +
                             safeString(target.selection).c_str() + "): " + counts;
    // With --show the rows are the data and the counts a message, as an
    // edit's --show has them.
    bool rowsShown = true;
    if (show.rows && show.kept != nullptr) {
        // Both are copied into the pair, so `journalled` and `run` stay whole for the loop over
        // the records left, and the caller's list outlives this call.
        show.kept->emplace_back(journalled, run);
        out.message(line.c_str());
    } else if (show.rows) {
        // `shown` only points at this call's pass and run, which is enough because the rows are
        // written before showUndoRows returns.
        const commands::UndoShown shown = {&journalled, &run};
        rowsShown = commands::showUndoRows(&shown, 1, show.format, out);
        out.message(line.c_str());
    } else {
        // The added 1 is the line end: a line of 60 bytes is handed over as 61.
        out.data((line + "\n").data(), line.size() + 1);
    }
    // When the flush fails the counts line may not have reached its reader, though the undo has
    // been done. The result is then repeated as a message, with the number of the new pass if
    // there is one. A dry run changed nothing and needs no such notice.
    if (!dryRun && !out.flush()) {
        std::string done = std::string("the undo was done: ") + counts;
        if (result.passId != 0) done += "; pass " + std::to_string(result.passId);
        out.message(done.c_str());
    }
    commands::reportDroppedPasses(result, out);
    if (!result.problem.ok()) out.message(result.problem.why());

    // The records left, by number and name as the file holds them now, and
    // why; and whether undoing again can help.
    char text[400];
    unsigned named = 0;
    bool locked = false;
    bool faulty = false;
    uint32_t laterPass = 0;
    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    // The cast gives both arms of the choice the common base type. Only the chosen file is opened;
    // if that fails, the report still runs, with "?" for the names.
    RecordFile& file = edit->file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    const bool open = file.open(ModeReadOnly, 0);
    // `entries` runs parallel to `changes`: entry i is what the undo found for change i. The
    // causes noted here (`locked`, `faulty`, `laterPass`) feed the advice at the end, so they are
    // gathered before the `continue` that limits the lines shown.
    for (size_t i = 0; i < changes.size(); ++i) {
        const UndoFound f = entries[i].found;
        if (f == UndoFound::Restored || f == UndoFound::Back) continue;
        // Where the user is now, or the pass's own record when no current one is known (negative).
        // Both count from 0, and the messages add 1.
        const int32_t at = entries[i].record() >= 0 ? entries[i].record() : changes[i].record;
        uint32_t later = 0;
        if (f == UndoFound::NotWritten) {
            const NotWrittenReason why = entries[i].whyNot();
            locked = locked || why == NotWrittenReason::Locked || why == NotWrittenReason::LockFailed;
            faulty = faulty || why == NotWrittenReason::Unreadable || why == NotWrittenReason::WriteFailed;
        } else if (f == UndoFound::UserMoved) {
            locked = true;  // another undo may find the user where it went
        } else if (f == UndoFound::ChangedSince) {
            later = laterPassOf(journal, target, *edit, keys, changes[i], at);
            // The advice names just the first later pass found, while each record's own line names
            // the one that changed it.
            if (later != 0 && laterPass == 0) laterPass = later;
        }
        // The rows of --show name each of them already.
        if (show.rows || ++named > static_cast<unsigned>(PassResult::UnwrittenShown)) continue;
        if (f == UndoFound::NotWritten) {
            describeUnwritten(*edit, PassResult::Unwritten{static_cast<int16_t>(at), entries[i].whyNot()}, text,
                              sizeof text);
            out.message((std::string("left ") + text).c_str());
            continue;
        }
        std::string where_;
        // For these the number is the one in the pass, and no name is read from the file.
        if (f == UndoFound::PastEnd || f == UndoFound::UserGone || f == UndoFound::OutOfReach) {
            where_ = "left record " + std::to_string(changes[i].record + 1);
        } else {
            where_ =
                "left record " + std::to_string(at + 1) + " (" + (open ? commands::nameAt(*edit, file, at) : "?") + ")";
            // A user in record 12 of the pass and now in 15 (`at` is 14) reads "left record 15
            // (NAME), record 12 in the pass: ...".
            if (at != changes[i].record) where_ += ", record " + std::to_string(changes[i].record + 1) + " in the pass";
        }
        std::string why = leftBecause(f);
        if (later != 0) why += ": pass " + std::to_string(later) + " changed it, which is not undone";
        out.message((where_ + ": " + why).c_str());
    }
    if (open) file.close();
    if (named > static_cast<unsigned>(PassResult::UnwrittenShown)) {
        const unsigned more = named - static_cast<unsigned>(PassResult::UnwrittenShown);
        std::snprintf(text, sizeof text, "and %u more record%s left", more, more == 1 ? "" : "s");
        out.message(text);
    }
    if (left > 0 && !dryRun) {
        std::string advice = "pass " + std::to_string(id) + " is partly undone";
        std::vector<std::string> cures;
        if (laterPass != 0) cures.push_back("pass " + std::to_string(laterPass) + " is undone");
        if (locked) cures.push_back("the records another program holds are free");
        if (faulty) cures.push_back("the records that could not be read or written can be");
        if (cures.empty()) {
            advice += ": undo cannot put back the records left";
        } else {
            // With all three cures for pass 9 and a later pass 12: "undo 9 again once pass 12 is
            // undone, the records another program holds are free and the records that could not be
            // read or written can be". Commas join all but the last, which gets "and".
            advice += ": undo " + std::to_string(id) + " again once " + cures[0];
            for (size_t k = 1; k < cures.size(); ++k) advice += (k + 1 == cures.size() ? " and " : ", ") + cures[k];
        }
        out.message(advice.c_str());
    }
    // Checked last so that the whole report is out before the refusal; it gives status 1 for a dry
    // run too.
    if (!result.writeRefused.ok()) {
        out.message(result.writeRefused.why());
        return 1;
    }
    return complete && recorded && rowsShown ? 0 : 1;
}

namespace commands {

// A const at namespace scope is private to its source file by default; `extern` lets other files
// link to this row.
extern const CommandRow UndoCommand = {
    .word = "undo",
    .kind = CommandKind::Undo,
    .summary =
        "  undo [ID] [--dry-run [--show [--format text|csv|json]]]\n"
        "                 take back the newest update pass not yet undone, or pass ID\n",
    .help =
        "Usage: rosterix undo [ID] [--dry-run [--show [--format F]]]\n"
        "Takes back the newest update pass not yet undone, or with ID (a pass's\n"
        "number, 1 or more) that pass, once its journal proves it whole and made\n"
        "for this journal and directory: finds each user it changed wherever the\n"
        "user is now, and puts back the flags the pass changed, or the level,\n"
        "where they are still as it left them; names the records it leaves and\n"
        "why. Prints 'undo of pass N (EDIT, SELECTION): restored R, already back\n"
        "B, left L'; with records left the pass is partly undone, and undo of it\n"
        "again takes back what it can. ID may name an undo: its pass's values go\n"
        "back where the records hold what the undo left (a redo).\n"
        "  --dry-run      only read; print '... would restore R, already back B,\n"
        "                 leave L' (status 1 when the undo could not write)\n"
        "  --show         with --dry-run: first a row for each entry of the pass:\n"
        "                 pass, record (where its user is now, else the pass's),\n"
        "                 name, now (the value there), undo (the value undo would\n"
        "                 write) and action: restore, already back, or leave: and\n"
        "                 why; the counts line then goes to standard error\n"
        "  --format text|csv|json\n"
        "                 with --show: the form of the rows, as in list\n"
        "The pass is taken from the journal --journal DIR names, else the default\n"
        "one below, and the undo is recorded there as a pass of its own; with\n"
        "--no-journal there is nothing to undo.\n"
        "\n" GlobalHelp LineHelp ExitHelp("nothing to undo, a pass still running or damaged, or records\n"
                                          "     left"),
    .options = {.dryRun = true, .format = true, .show = true, .passId = true},
    .needs = {.journal = true, .pass = true},
    .run = runUndo,
};

}  // namespace commands

}  // namespace rosterix
