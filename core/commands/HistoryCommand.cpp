// history: the journal's passes, newest first, or one pass's records with
// the users the pass changed, found where they are now.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/commands/CommandRow.h"
#include "core/commands/CommandText.h"
#include "core/commands/HelpText.h"
#include "core/commands/RowWriter.h"
#include "core/engine/Selection.h"
#include "core/engine/Undo.h"
#include "core/engine/UserHistory.h"
#include "host/HostServices.h"
#include "host/Journal.h"
#include "support/SafeText.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

// Prints the journal in one of three forms: a table of passes, the records of one pass, or the
// passes that changed the selected users. runHistory picks the form, and the three listing
// functions share the same order of work. They read what they need from the journal into vectors
// first, then hand writeRows a callback that turns those vectors into rows, so a journal error is
// reported before the first row is written. User files are opened read-only and serve to find
// where a changed user is now and to look up the name. The value returned is the exit status, 0 or
// 1.
const char* stateText(JournalPass::State state) {
    switch (state) {
        case JournalPass::State::Running: return "running";
        case JournalPass::State::Done: return "done";
        case JournalPass::State::CutShort: return "cut short";
        case JournalPass::State::PartlyUndone: return "partly undone";
        case JournalPass::State::Undone: return "undone";
    }
    return "?";
}

// Collects the passes before writing anything, so a read that fails halfway leaves no partial
// table. An empty list still goes through writeRows, which keeps the output in the form asked for,
// and the status is then 0.
int listPasses(Journal& journal, bool all, ListFormat format, CommandOutput& out) {
    std::vector<JournalPass> passes;
    // A journal that does not exist counts as a successful read of no passes. The callback returns
    // true to be given the next pass; rollback returns false from its own to stop early.
    Outcome read = !journal.exists() ? Outcome::success() : journal.passes(all, [&](const JournalPass& pass) {
        passes.push_back(pass);
        return true;
    });
    if (!read) {
        commands::sayOutcome(out, read);
        return 1;
    }
    // Asks exists() again because runHistory has already told the user about a missing journal;
    // this message is for one that is there but has nothing to list.
    if (passes.empty() && journal.exists()) {
        out.message(safeString(std::string("the journal ") + journal.where() + " holds no pass" +
                               (all ? "" : " of this directory"))
                        .c_str());
    }
    // This directory's passes all say how the journal knows it.
    if (!all && !passes.empty() && passes.front().knownByPathOnly) {
        out.message(
            safeString("this directory is known by path only: its file system keeps neither an extended attribute "
                       "nor a birth time, so a directory made anew at " +
                       passes.front().directory + " would take its history over")
                .c_str());
    }
    // A pass cut short shows what it planned; how much of it was written is
    // not known, and shows as nothing.
    const commands::Column columns[] = {
        {"id", true},      {"time"},
        {"edit"},          {"selection"},
        {"matched", true}, {"to-change", true},
        {"changed", true}, {"not-written", true},
        {"state"},         {"directory"},
    };
    // The directory column must stay last: without --all the count drops from 10 to 9 and so
    // leaves out that one. The rows below supply all ten cells in either case, so a new column
    // belongs before it, with its cell at the same place.
    const size_t count = all ? std::size(columns) : std::size(columns) - 1;
    auto rows = [&](commands::Rows& table) {
        for (const JournalPass& pass : passes) {
            char time[40];
            char what[160];
            commands::passTime(pass.started, format, time, sizeof time);
            commands::describePass(pass, what, sizeof what);
            // Decides between a number and an empty cell. An uncounted pass that planned 12
            // records shows 12 under to-change and nothing under changed and not-written, since a
            // 0 there would claim that nothing was written.
            const bool known = pass.counted;
            const std::string selection = safeString(pass.selection);
            const std::string directory = safeString(pass.directory);
            table.add({commands::Cell(pass.id), commands::Cell(time), commands::Cell(what),
                       commands::Cell(selection.c_str()), commands::Cell(pass.matched), commands::Cell(pass.planned),
                       known ? commands::Cell(pass.changed) : commands::Cell(),
                       known ? commands::Cell(pass.notWritten) : commands::Cell(),
                       commands::Cell(stateText(pass.state)), commands::Cell(directory.c_str())});
        }
        return true;
    };
    return commands::writeRows(columns, count, format, commands::TextLayout{}, rows, out) ? 0 : 1;
}

// Works in three steps: read the pass and its entries, find where the users are now, then write
// the rows. Only the first can end the listing early; user files that cannot be read cost the
// names, not the rows.
int listPass(Journal& journal, uint32_t id, ListFormat format, CommandOutput& out) {
    JournalPass pass;
    const Outcome found = journal.pass(id, pass);
    JournalledPass journalled;
    // Takes the outcome of the lookup as well, so an ID that is not found and entries that cannot
    // be read are both reported in this one place.
    if (!commands::readPassOrSay(journal, found, pass, journalled, out)) return 1;
    const EditKind* edit = journalled.edit;
    // A reference into journalled, so journalled must stay in place while the users are being
    // located. Later only its changes are released, not the whole object.
    const PassKeys& keys = journalled.keys;

    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    // The cast gives both arms of the conditional a common base type; without it the two file
    // classes would not combine into one reference. Both objects exist, but only the one chosen
    // here is opened.
    RecordFile& file = edit->file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    // Names are read from the user file, where the user the pass changed is
    // now (found as undo finds it; nowhere where the file could not be
    // read): the journal keeps none. What told the users apart, and what the
    // rows do not show of the entries, is let go before the rows are written.
    struct Shown {
        int32_t now;  // where the user is now, -1 for nowhere
        // The 0-based record the pass wrote to. It is the number shown in the row, while now
        // serves only to find the name.
        int16_t record;
        uint32_t before;
        uint32_t after;
    };
    std::vector<Shown> changes;
    {
        std::vector<Whereabouts> where;
        {
            FileNow now;
            // On failure nothing is said and where stays empty, which the loop below takes as
            // nowhere for all the entries.
            if (readFileNow(*edit, layoutOf(pass), keys, now).ok()) {
                where = locateUsers(*edit, pass, journalled.changes, now);
            }
        }
        changes.reserve(journalled.changes.size());
        for (size_t i = 0; i < journalled.changes.size(); ++i) {
            const PassEntry& c = journalled.changes[i];
            // where runs parallel to the changes, index for index. No locations at all gives -1; a
            // user found as Back is taken at the entry's own record; otherwise the located record
            // counts. An entry for record 4 that is Back gives 4, and its row shows record 5.
            const int32_t at = where.empty() ? -1 : where[i].found == UndoFound::Back ? c.record : where[i].record;
            changes.push_back(Shown{at, c.record, c.before, c.after});
        }
    }
    journalled.changes.release();
    // A failed open is not an error here: the names become "?" and the status still depends on the
    // writing alone.
    const bool open = file.open(ModeReadOnly, 0);
    commands::NamesAlong names(*edit, file);
    // The values as the rows show them: few differ, so each is worked out once.
    std::vector<std::pair<uint32_t, uint32_t>> values;  // stored, shown
    // Looks a stored value up among those already converted and converts it only when it is new.
    // At most 64 pairs are kept, which bounds the linear search; values beyond that are converted
    // again whenever they occur, with the same result.
    auto value = [&](uint32_t stored) {
        for (const auto& [known, shown] : values) {
            if (known == stored) return shown;
        }
        const uint32_t shown = commands::storedFieldValue(*edit, stored);
        if (values.size() < 64) values.emplace_back(stored, shown);
        return shown;
    };
    // The title line is for the text form only, since in csv or json it would break the format. It
    // goes out before writeRows so that it stands above the table.
    if (format == ListFormat::Text) {
        char what[160];
        char time[40];
        commands::describePass(pass, what, sizeof what);
        commands::passTime(pass.started, format, time, sizeof time);
        const std::string line = "pass " + std::to_string(pass.id) + ", " + time + ": " + what + ", " +
                                 safeString(pass.selection).c_str() + ", " + stateText(pass.state) + "\n";
        out.data(line.data(), line.size());
    }
    // The columns and value forms of an edit's --show rows.
    const bool numbers = edit->value == EditValueKind::SecurityLevel;
    const commands::Column columns[] = {{"record", true}, {"name"}, {"old", numbers}, {"new", numbers}};
    auto rows = [&](commands::Rows& table) {
        for (size_t i = 0; i < changes.size(); ++i) {
            const Shown& change = changes[i];
            const char* name = open ? names.shown(change.now, change.record) : "?";
            // changeCell puts its text into the buffer it is given, so the old and the new value
            // need one each.
            char before[40];
            char after[40];
            table.add({commands::Cell(change.record + 1), commands::Cell(name),
                       commands::changeCell(*edit, value(change.before), format, before),
                       commands::changeCell(*edit, value(change.after), format, after)});
        }
        return true;
    };
    const bool written = commands::writeRows(columns, std::size(columns), format, commands::TextLayout{}, rows, out);
    // Closed only after writeRows, because the rows callback reads names from the file while the
    // table is being written.
    if (open) file.close();
    return written ? 0 : 1;
}

// The passes of this directory that changed the selected users, newest
// first, a row for each user and pass: found where they are now as undo
// finds them, by the fingerprint of each pass's layout.
int listUserPasses(Journal& journal, const Command& command, CommandOutput& out) {
    Selection batch;
    if (!commands::select(batch, command, out)) return 1;
    std::vector<int32_t> users;
    for (int16_t i = 0; i < batch.selectedCount(); ++i) {
        // A negative record number marks a place in the selection without a record and is passed
        // over, as list does.
        if (batch.recordAt(i) >= 0) users.push_back(batch.recordAt(i));
    }
    std::sort(users.begin(), users.end());
    std::vector<JournalPass> passes;
    // With no users selected the journal is not read, and the output is an empty table with status
    // 0.
    if (journal.exists() && !users.empty()) {
        Outcome read = journal.passes(false, [&](const JournalPass& pass) {
            passes.push_back(pass);
            return true;
        });
        if (!read) {
            commands::sayOutcome(out, read);
            return 1;
        }
    }
    // Unlike Shown, a Row holds values already converted by storedFieldValue. The edit pointer is
    // kept after the JournalledPass it came from is gone, so it must point to an EditKind that
    // outlives the loop. The record field is the number shown, and named is the record whose name
    // is looked up.
    struct Row {
        uint32_t pass;
        int64_t started;
        const EditKind* edit;
        int32_t record;
        int32_t named;
        uint32_t before;
        uint32_t after;
    };
    std::vector<Row> found;
    // Turns false when a pass cannot be read. That pass is reported and skipped, the others are
    // still listed, and the status becomes 1.
    bool whole = true;
    FilesNow files;
    for (const JournalPass& pass : passes) {
        // A pass still running has written what it planned, or is about to.
        JournalledPass journalled;
        if (Outcome read = readJournalledPass(journal, pass, journalled); !read) {
            commands::sayOutcome(out, read);
            whole = false;
            continue;
        }
        Outcome problem;
        const FileNow* now = files.forPass(journalled, problem);
        // User files that cannot be read end the command, unlike an unreadable pass, and before
        // any row is written.
        if (now == nullptr) {
            commands::sayOutcome(out, problem);
            return 1;
        }
        // entry.entry is an index into this pass's changes. Rows are appended in the order of
        // passes, which keeps the table newest first without a sort.
        for (const UserEntry& entry : entriesOfUsers(journalled, *now, users)) {
            const PassEntry& change = journalled.changes[entry.entry];
            found.push_back(Row{pass.id, pass.started, journalled.edit, entry.record, entry.named,
                                commands::storedFieldValue(*journalled.edit, change.before),
                                commands::storedFieldValue(*journalled.edit, change.after)});
        }
    }
    UsersBbsFile users_(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    // Both files are opened because the rows can mix edits of either one. If one fails to open,
    // only the rows of its edits show "?" as the name.
    const bool bbsOpen = users_.open(ModeReadOnly, 0);
    const bool txOpen = usersTx.open(ModeReadOnly, 0);
    const commands::Column columns[] = {{"pass", true}, {"time"}, {"record", true}, {"name"},
                                        {"field"},      {"old"},  {"new"}};
    const ListFormat format = command.format;
    auto rows = [&](commands::Rows& table) {
        for (const Row& row : found) {
            const EditKind& edit = *row.edit;
            const bool inBbs = edit.file == EditFile::UsersBbs;
            RecordFile& file = inBbs ? static_cast<RecordFile&>(users_) : usersTx;
            const std::string name =
                (inBbs ? bbsOpen : txOpen) ? commands::nameAt(edit, file, row.named) : std::string("?");
            char time[40];
            char before[40];
            char after[40];
            commands::passTime(row.started, format, time, sizeof time);
            table.add({commands::Cell(row.pass), commands::Cell(time), commands::Cell(row.record + 1),
                       commands::Cell(name.c_str()), commands::Cell(edit.fieldName),
                       commands::changeCell(edit, row.before, format, before),
                       commands::changeCell(edit, row.after, format, after)});
        }
        return true;
    };
    const bool written = commands::writeRows(columns, std::size(columns), format, commands::TextLayout{}, rows, out);
    if (bbsOpen) users_.close();
    if (txOpen) usersTx.close();
    // Reads as (written && whole) ? 0 : 1, so a complete table still gives status 1 if a pass had
    // to be skipped.
    return written && whole ? 0 : 1;
}

// A selection is dealt with first, so listUserPasses makes its own check for a missing journal. A
// passId of 0 means that no ID was given, since the numbers start at 1.
int runHistory(const Command& command, CommandOutput& out) {
    Journal* journal = commands::journalOrSay(out);
    if (journal == nullptr) return 1;
    if (command.selectionGiven) return listUserPasses(*journal, command, out);
    if (!journal->exists()) {
        out.message(
            safeString(std::string("no journal at ") + journal->where() + ": no pass has been recorded there").c_str());
        // An ID cannot be found in a journal that does not exist, so this is a failure, while a
        // plain listing goes on to an empty table.
        if (command.passId != 0) return 1;
        // No pass, in the form asked for: an empty list, a header.
        return listPasses(*journal, command.all, command.format, out);
    }
    return command.passId != 0 ? listPass(*journal, command.passId, command.format, out)
                               : listPasses(*journal, command.all, command.format, out);
}

}  // namespace

namespace commands {

// The extern is needed: a const object at namespace scope is otherwise local to its source file,
// and code elsewhere could not link to this row.
extern const CommandRow HistoryCommand = {
    .word = "history",
    .kind = CommandKind::History,
    .summary =
        "  history [ID | --all | SELECTION] [--format text|csv|json]\n"
        "                 the update passes, newest first, the pass ID only, or\n"
        "                 those that changed the selected users\n",
    .help =
        "Usage: rosterix history [ID | --all | SELECTION] [--format FORMAT]\n"
        "Lists the update passes of the directory in the journal, newest first: when,\n"
        "which edit and selection, the users matched, the records it was to change\n"
        "and those changed, and whether the pass is done, cut short, partly undone or\n"
        "undone. With ID (a pass's number, 1 or more), that pass's records, in the\n"
        "forms of the rows a dry run shows; an ID not in the journal is status 1.\n"
        "  --all          the passes of every directory, with the directory (no\n"
        "                 user-file directory needed)\n"
        "  --format F     text (the default), csv or json (times in ISO 8601)\n"
        "With SELECTION, the passes of the directory that changed the selected users,\n"
        "newest first, a row for each user and pass: pass, time, record, name,\n"
        "field, old and new value. Each user is found where the user is now, by\n"
        "name (and sex) as undo finds users; one who cannot be told from another\n"
        "of the same name has the pass's record. Undos are passes too.\n"
        "\n" SelectionHelp
        "The journal read is the one --journal DIR names, else the default one\n"
        "below; with --no-journal there is none to read.\n"
        "\n" GlobalHelp LineHelp ExitHelp("the journal could not be read, or holds no pass ID"),
    .options = {.selection = true, .format = true, .passId = true, .all = true},
    .needs = {.journal = true},
    .run = runHistory,
};

}  // namespace commands

}  // namespace rosterix
