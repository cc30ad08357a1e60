/*
 * Turns finished undo runs into one table, a row for each entry, going through the runs in order
 * and each pass's entries in order. The values come from the runs as they were filled; the user
 * files are opened read only, to look up names, and stay open while the rows are written. A file
 * that does not open costs its names, not its rows.
 */
#include "core/commands/UndoRows.h"

#include <string>

#include "core/commands/CommandText.h"
#include "core/commands/RowWriter.h"
#include "core/engine/Undo.h"
#include "host/HostServices.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::commands {

namespace {

// The words of what undo does with an entry.
std::string actionText(UndoFound found) {
    // Without a default, a compiler can warn when a new UndoFound value is not handled here. The
    // cases that break share the "leave: " wording below.
    switch (found) {
        case UndoFound::Restored: return "restore";
        case UndoFound::Back: return "already back";
        case UndoFound::PastEnd:
        case UndoFound::UserGone:
        case UndoFound::UserMoved:
        case UndoFound::Twin:
        case UndoFound::ChangedSince:
        case UndoFound::NotWritten:
        case UndoFound::OutOfReach: break;
    }
    return std::string("leave: ") + leftBecause(found);
}

}  // namespace

bool showUndoRows(const UndoShown* runs, size_t count, ListFormat format, CommandOutput& out) {
    // The values are numbers where every pass's are levels.
    bool numbers = true;
    // One pass of another kind is enough to make this false: two level passes and a flags pass
    // give left-aligned value columns.
    for (size_t k = 0; k < count; ++k)
        numbers = numbers && runs[k].journalled->edit->value == EditValueKind::SecurityLevel;
    const Column columns[] = {{"pass", true},   {"record", true},  {"name"},
                              {"now", numbers}, {"undo", numbers}, {"action"}};
    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    // Both are opened because the runs may mix edits of either file.
    const bool bbsOpen = users.open(ModeReadOnly, 0);
    const bool txOpen = usersTx.open(ModeReadOnly, 0);
    // writeRows may call this a second time, so it starts from the first run again and changes
    // nothing outside itself.
    auto rows = [&](Rows& table) {
        for (size_t k = 0; k < count; ++k) {
            const JournalledPass& journalled = *runs[k].journalled;
            const UndoRun& run = *runs[k].run;
            const EditKind& edit = *journalled.edit;
            RecordFile& file = edit.file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
            const bool open = edit.file == EditFile::UsersBbs ? bbsOpen : txOpen;
            for (size_t i = 0; i < journalled.changes.size() && i < run.entries.size(); ++i) {
                const UndoEntryNow& now = run.entries[i];
                const UndoFound found = now.found;
                const int32_t record = now.record() >= 0 ? now.record() : journalled.changes[i].record;
                const std::string name = open && now.named() >= 0 ? nameAt(edit, file, now.named()) : std::string();
                const std::string action = actionText(found);
                // A Cell points at its text, so the name, the action and these buffers must last
                // until `add` returns. The two values have a buffer each, as both are in the same
                // row.
                char held[40];
                char writes[40];
                // Records count from 0 and are shown from 1. "now" is blank without a current
                // record, and "undo" is filled only where the undo restores.
                table.add(
                    {Cell(journalled.pass.id), Cell(record + 1), name.empty() ? Cell() : Cell(name.c_str()),
                     now.record() >= 0 ? changeCell(edit, storedFieldValue(edit, now.field), format, held) : Cell(),
                     found == UndoFound::Restored
                         ? changeCell(edit, storedFieldValue(edit, undoWrites(edit, journalled.changes[i], now.field)),
                                      format, writes)
                         : Cell(),
                     Cell(action.c_str())});
            }
        }
        return true;
    };
    const bool written = writeRows(columns, std::size(columns), format, TextLayout{}, rows, out);
    // Closed only after writeRows has returned, since the names are read during it.
    if (bbsOpen) users.close();
    if (txOpen) usersTx.close();
    return written;
}

}  // namespace rosterix::commands
