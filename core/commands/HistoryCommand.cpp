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
#include "core/engine/Undo.h"
#include "host/HostServices.h"
#include "host/Journal.h"
#include "support/SafeText.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

// When a pass began, in local time: for the eye in text, and in ISO 8601
// with the offset from UTC (2027-01-04T18:23:14+01:00) for programs.
void when(int64_t seconds, ListFormat format, char* out, size_t size) {
    const auto time = static_cast<std::time_t>(seconds);
    const std::tm* local = std::localtime(&time);
    const bool iso = format != ListFormat::Text;
    if (local == nullptr || std::strftime(out, size, iso ? "%Y-%m-%dT%H:%M:%S%z" : "%Y-%m-%d %H:%M:%S", local) == 0) {
        std::snprintf(out, size, "%lld", static_cast<long long>(seconds));
        return;
    }
    // %z gives +hhmm: ISO 8601 writes +hh:mm.
    const size_t length = std::strlen(out);
    if (iso && length >= 5 && length + 2 <= size && (out[length - 5] == '+' || out[length - 5] == '-')) {
        std::memmove(out + length - 1, out + length - 2, 3);
        out[length - 2] = ':';
    }
}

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

int listPasses(Journal& journal, bool all, ListFormat format, CommandOutput& out) {
    std::vector<JournalPass> passes;
    Outcome read = !journal.exists() ? Outcome::success() : journal.passes(all, [&](const JournalPass& pass) {
        passes.push_back(pass);
        return true;
    });
    if (!read) {
        commands::sayOutcome(out, read);
        return 1;
    }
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
    const size_t count = all ? std::size(columns) : std::size(columns) - 1;
    auto rows = [&](commands::Rows& table) {
        for (const JournalPass& pass : passes) {
            char time[40];
            char what[160];
            when(pass.started, format, time, sizeof time);
            commands::describePass(pass, what, sizeof what);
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

// The value of a field's stored bytes as a listing shows it: the bytes go
// into an empty record of the edit's file, whose field the edit table reads.
uint32_t storedFieldValue(const EditKind& edit, RecordFile& file, const uint8_t* bytes) {
    std::vector<uint8_t> record(static_cast<size_t>(file.recordSize()), 0);
    std::memcpy(record.data() + edit.fieldOffset, bytes, edit.fieldSize);
    file.decodeRecord(record.data());
    return edit.field(file);
}

int listPass(Journal& journal, uint32_t id, ListFormat format, CommandOutput& out) {
    JournalPass pass;
    const Outcome found = journal.pass(id, pass);
    JournalledPass journalled;
    if (!commands::readPassOrSay(journal, found, pass, journalled, out)) return 1;
    const EditKind* edit = journalled.edit;
    const std::vector<JournalChange>& changes = journalled.changes;
    const PassKeys& keys = journalled.keys;

    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& file = edit->file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    // Names are read from the user file, where the user the pass changed is
    // now (found as undo finds it): the journal keeps none.
    FileNow now;
    const bool read = readFileNow(*edit, layoutOf(pass), keys, now).ok();
    const std::vector<Whereabouts> where = read ? locateUsers(*edit, pass, changes, now) : std::vector<Whereabouts>();
    const bool open = file.open(ModeReadOnly, 0);
    if (format == ListFormat::Text) {
        char what[160];
        char time[40];
        commands::describePass(pass, what, sizeof what);
        when(pass.started, format, time, sizeof time);
        const std::string line = "pass " + std::to_string(pass.id) + ", " + time + ": " + what + ", " +
                                 safeString(pass.selection).c_str() + ", " + stateText(pass.state) + "\n";
        out.data(line.data(), line.size());
    }
    // The columns and value forms of an edit's --show rows.
    const bool numbers = edit->value == EditValueKind::SecurityLevel;
    const commands::Column columns[] = {{"record", true}, {"name"}, {"old", numbers}, {"new", numbers}};
    auto rows = [&](commands::Rows& table) {
        for (size_t i = 0; i < changes.size(); ++i) {
            const JournalChange& change = changes[i];
            int32_t at = -1;
            if (read) at = where[i].found == UndoFound::Back ? change.record : where[i].record;
            const std::string name = open ? commands::nameAt(*edit, file, at) : std::string("?");
            char before[40];
            char after[40];
            table.add({commands::Cell(change.record + 1), commands::Cell(name.c_str()),
                       commands::changeCell(*edit, storedFieldValue(*edit, file, change.before), format, before),
                       commands::changeCell(*edit, storedFieldValue(*edit, file, change.after), format, after)});
        }
        return true;
    };
    const bool written = commands::writeRows(columns, std::size(columns), format, commands::TextLayout{}, rows, out);
    if (open) file.close();
    return written ? 0 : 1;
}

int runHistory(const Command& command, CommandOutput& out) {
    Journal* journal = commands::journalOrSay(out);
    if (journal == nullptr) return 1;
    if (!journal->exists()) {
        out.message(
            safeString(std::string("no journal at ") + journal->where() + ": no pass has been recorded there").c_str());
        if (command.passId != 0) return 1;
        // No pass, in the form asked for: an empty list, a header.
        return listPasses(*journal, command.all, command.format, out);
    }
    return command.passId != 0 ? listPass(*journal, command.passId, command.format, out)
                               : listPasses(*journal, command.all, command.format, out);
}

}  // namespace

namespace commands {

extern const CommandRow HistoryCommand = {
    .word = "history",
    .kind = CommandKind::History,
    .summary =
        "  history [ID | --all] [--format text|csv|json]\n"
        "                 the update passes, newest first, or the pass ID only\n",
    .help =
        "Usage: rosterix history [ID | --all] [--format FORMAT]\n"
        "Lists the update passes of the directory in the journal, newest first: when,\n"
        "which edit and selection, the users matched, the records it was to change\n"
        "and those changed, and whether the pass is done, cut short, partly undone or\n"
        "undone. With ID (a pass's number, 1 or more), that pass's records, in the\n"
        "forms of the rows a dry run shows; an ID not in the journal is status 1.\n"
        "  --all          the passes of every directory, with the directory (no\n"
        "                 user-file directory needed)\n"
        "  --format F     text (the default), csv or json (times in ISO 8601)\n"
        "The journal read is the one --journal DIR names, else the default one\n"
        "below; with --no-journal there is none to read.\n"
        "\n" GlobalHelp LineHelp ExitHelp("the journal could not be read, or holds no pass ID"),
    .options = {.format = true, .passId = true, .all = true},
    .needs = {.journal = true},
    .run = runHistory,
};

}  // namespace commands

}  // namespace rosterix
