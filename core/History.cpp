// The journal's commands: history lists the passes, undo reverts the newest
// one not yet undone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/BatchEdit.h"
#include "core/Commands.h"
#include "core/Journal.h"
#include "core/PassJournal.h"
#include "core/UpdatePass.h"
#include "host/Dos.h"
#include "host/HostServices.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

// One pass as the journal tells it.
struct PassSummary {
    JournalPass pass;
    unsigned entries = 0;
    bool done = false;  // its D line is there
    unsigned counts[3] = {};
    bool undone = false;
};

// The passes of a journal in the order they began, in the host's heap.
class JournalPasses {
public:
    ~JournalPasses() {
        if (list != nullptr) HostFree(list);
    }
    // False when the journal cannot be read; a journal that is not there
    // yet holds no passes.
    bool read(const char* path) {
        JournalReader reader;
        if (!reader.open(path)) return !exists(path);
        JournalReader::Line line;
        unsigned passes = 0;
        while (reader.next(line)) passes += line.kind == 'P' ? 1 : 0;
        reader.close();
        if (passes == 0) return true;
        list = static_cast<PassSummary*>(HostAllocate(passes * sizeof(PassSummary)));
        if (list == nullptr || !reader.open(path)) return false;
        while (reader.next(line)) {
            if (line.kind == 'P' && count < passes) {
                list[count] = PassSummary{};
                list[count++].pass = line.pass;
                continue;
            }
            PassSummary* summary = find(line.id);
            if (summary == nullptr) continue;
            if (line.kind == 'E') ++summary->entries;
            if (line.kind == 'D') {
                summary->done = true;
                std::copy(line.counts, line.counts + 3, summary->counts);
            }
            if (line.kind == 'U') summary->undone = true;
        }
        return true;
    }

    // Passes begin in the order of their lines, so their ids ascend.
    PassSummary* find(uint32_t id) const {
        PassSummary* end = list + count;
        PassSummary* at =
            std::lower_bound(list, end, id, [](const PassSummary& s, uint32_t v) { return s.pass.id < v; });
        return at != end && at->pass.id == id ? at : nullptr;
    }

    PassSummary* list = nullptr;
    unsigned count = 0;

private:
    static bool exists(const char* path) {
        BinFile probe;
        if (probe.open(path, ModeReadOnly, 0)) return true;
        return probe.lastError() != DosErrorFileNotFound;
    }
};

void when(uint32_t seconds, char* out, size_t size) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    const std::tm* local = std::localtime(&time);
    if (local == nullptr || std::strftime(out, size, "%Y-%m-%d %H:%M:%S", local) == 0) {
        std::snprintf(out, size, "%lu", static_cast<unsigned long>(seconds));
    }
}

const char* journalOrSay(CommandOutput& out) {
    const char* path = hostJournalPath();
    if (path == nullptr) {
        out.message("no journal is kept (--no-journal)");
        return nullptr;
    }
    if (const char* problem = hostJournalProblem()) {
        out.message(problem);
        return nullptr;
    }
    return path;
}

void cannotRead(CommandOutput& out, const char* path) {
    char line[400];
    std::snprintf(line, sizeof line, "the journal %s could not be read", path);
    out.message(line);
}

// The passes of the journal at path; false, having said why, when there is
// no journal to read or it cannot be read.
bool readPasses(const char* path, JournalPasses& passes, CommandOutput& out) {
    if (path == nullptr) return false;
    if (passes.read(path)) return true;
    cannotRead(out, path);
    return false;
}

// The journal's entries of one pass, ascending by record, for its undo.
struct UndoContext {
    JournalEntry* entries = nullptr;
    int16_t count = 0;
    uint16_t offset = 0;
    uint16_t size = 0;
    RecordFile* file = nullptr;
    const UpdatePass* pass = nullptr;
    uint8_t* record = nullptr;  // one record in the file's own byte order
    unsigned left = 0;
};

// Puts back the old bytes of a field that still holds what the pass wrote;
// one that holds the old bytes already needs nothing, any other is left.
bool undoChange(void* context) {
    auto& undo = *static_cast<UndoContext*>(context);
    const int16_t number = undo.pass->currentRecord();
    JournalEntry* end = undo.entries + undo.count;
    JournalEntry* entry =
        std::lower_bound(undo.entries, end, number, [](const JournalEntry& e, int16_t r) { return e.record < r; });
    if (entry == end || entry->record != number) return false;
    undo.file->encodeRecord(undo.record);
    uint8_t* field = undo.record + undo.offset;
    if (std::memcmp(field, entry->after, undo.size) == 0) {
        std::memcpy(field, entry->before, undo.size);
        undo.file->decodeRecord(undo.record);
        return true;
    }
    if (std::memcmp(field, entry->before, undo.size) != 0) ++undo.left;
    return false;
}

}  // namespace

namespace {

bool isUndo(const JournalPass& pass) { return std::strcmp(pass.action, "undo") == 0; }

// The columns of one history line.
struct HistoryLine {
    char time[32];
    char what[128];
    char selection[48];
    char counts[64];
};

HistoryLine historyLine(const JournalPasses& passes, const PassSummary& s) {
    HistoryLine h;
    const JournalPass& p = s.pass;
    when(p.time, h.time, sizeof h.time);
    if (isUndo(p)) {
        const PassSummary* undone = passes.find(static_cast<uint32_t>(std::strtoul(p.value, nullptr, 10)));
        if (undone != nullptr) {
            char time[32];
            when(undone->pass.time, time, sizeof time);
            std::snprintf(h.what, sizeof h.what, "undo of %s %s %s (%s)", undone->pass.action, undone->pass.edit,
                          undone->pass.value, time);
        } else {
            std::snprintf(h.what, sizeof h.what, "undo of %s", p.edit);
        }
    } else {
        std::snprintf(h.what, sizeof h.what, "%s %s %s", p.action, p.edit, p.value);
    }
    const int sexNumber = static_cast<int>(p.sex);
    const char* sex = sexNumber >= 0 && sexNumber < SexFilterCount ? SexFilterWords[sexNumber] : "?";
    if (p.level == 0) {
        std::snprintf(h.selection, sizeof h.selection, "all levels, sex %s", sex);
    } else {
        std::snprintf(h.selection, sizeof h.selection, "level %u, sex %s", static_cast<unsigned>(p.level), sex);
    }
    if (s.done) {
        std::snprintf(h.counts, sizeof h.counts, "matched %u, changed %u%s", s.counts[0], s.counts[1],
                      s.undone ? ", undone" : "");
    } else {
        std::snprintf(h.counts, sizeof h.counts, "cut short, changed %u%s", s.entries, s.undone ? ", undone" : "");
    }
    return h;
}

}  // namespace

int runHistory(const Command&, CommandOutput& out) {
    const char* path = journalOrSay(out);
    JournalPasses passes;
    if (!readPasses(path, passes, out)) return 1;
    // Columns as wide as their widest entry.
    int whatWidth = 0;
    int selectionWidth = 0;
    for (unsigned i = 0; i < passes.count; ++i) {
        const HistoryLine h = historyLine(passes, passes.list[i]);
        whatWidth = std::max(whatWidth, static_cast<int>(std::strlen(h.what)));
        selectionWidth = std::max(selectionWidth, static_cast<int>(std::strlen(h.selection)));
    }
    for (unsigned i = passes.count; i-- > 0;) {
        const HistoryLine h = historyLine(passes, passes.list[i]);
        char line[320];
        int n = std::snprintf(line, sizeof line, "%s  %-*s  %-*s  %s\n", h.time, whatWidth, h.what, selectionWidth,
                              h.selection, h.counts);
        if (n > 0) out.data(line, std::min(static_cast<size_t>(n), sizeof line - 1));
    }
    return 0;
}

int runUndo(const Command& command, CommandOutput& out) {
    const char* path = journalOrSay(out);
    JournalPasses passes;
    if (!readPasses(path, passes, out)) return 1;
    // The undos themselves are no edits to revert: an undo run again (one
    // cut short, say) goes back to the same pass.
    const PassSummary* target = nullptr;
    for (unsigned i = passes.count; i-- > 0 && target == nullptr;) {
        if (!passes.list[i].undone && !isUndo(passes.list[i].pass)) target = &passes.list[i];
    }
    if (target == nullptr) {
        out.message("nothing to undo: the journal holds no pass that is not undone");
        return 1;
    }
    const JournalPass& done = target->pass;
    const bool onUsersTx = std::strcmp(done.file, UsersTxFileName) == 0;
    const size_t recordSize = onUsersTx ? UsersTxRecordSize : UsersBbsRecordSize;
    if ((!onUsersTx && std::strcmp(done.file, UsersBbsFileName) != 0) || done.offset + done.size > recordSize ||
        target->entries > static_cast<unsigned>(MaxRecordCount)) {
        cannotRead(out, path);
        return 1;
    }

    // The pass's entries, and the records they name as the selection.
    UndoContext undo;
    undo.count = static_cast<int16_t>(target->entries);
    undo.offset = done.offset;
    undo.size = done.size;
    const size_t entryBytes = sizeof(JournalEntry) * (target->entries > 0 ? target->entries : 1);
    void* block = HostAllocate(entryBytes + recordSize + sizeof(int16_t) * (target->entries + 1));
    if (block == nullptr) {
        out.message("not enough memory for the undo");
        return 1;
    }
    // The entries, the record numbers (both 2-byte aligned), then one record.
    undo.entries = static_cast<JournalEntry*>(block);
    auto* numbers = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(block) + entryBytes);
    undo.record = reinterpret_cast<uint8_t*>(numbers + target->entries + 1);
    struct Freed {
        void* block;
        ~Freed() { HostFree(block); }
    } freed{block};
    {
        JournalReader reader;
        JournalReader::Line line;
        int16_t filled = 0;
        if (reader.open(path)) {
            while (reader.next(line)) {
                if (line.kind == 'E' && line.id == done.id && filled < undo.count) undo.entries[filled++] = line.entry;
            }
        }
        if (filled != undo.count) {
            cannotRead(out, path);
            return 1;
        }
    }
    std::stable_sort(undo.entries, undo.entries + undo.count,
                     [](const JournalEntry& a, const JournalEntry& b) { return a.record < b.record; });
    for (int16_t i = 0; i < undo.count; ++i) numbers[i] = undo.entries[i].record;

    BatchEdit batch;
    if (!batch.selectNumbers(numbers, undo.count)) {
        out.message("not enough memory for the undo");
        return 1;
    }
    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& file = onUsersTx ? static_cast<RecordFile&>(usersTx) : users;
    undo.file = &file;
    UpdatePass pass(batch, file, undoChange, &undo);
    undo.pass = &pass;
    if (!pass.ready()) {
        out.message("not enough memory for the undo");
        return 1;
    }
    // The undo is a pass of its own in the journal, so that it can be undone
    // in turn, and one killed half way can be.
    PassJournal journal;
    if (!command.dryRun) {
        JournalPass header = done;
        std::snprintf(header.action, sizeof header.action, "undo");
        std::snprintf(header.value, sizeof header.value, "%lu", static_cast<unsigned long>(done.id));
        if (!journal.open(header)) {
            out.message(journal.problem());
            return 1;
        }
        journal.attach(pass);
    }
    if (!file.open(command.dryRun ? ModeReadOnly : ModeReadWrite, 0)) {
        char line[160];
        std::snprintf(line, sizeof line, "could not open %s%s", done.file, command.dryRun ? "" : " for writing");
        out.message(line);
        return 1;
    }
    pass.setWriting(!command.dryRun);
    while (!pass.done()) pass.step();
    unsigned failed = pass.notWritten();
    if (!file.close() && failed == 0 && !command.dryRun) ++failed;
    const unsigned restored = static_cast<unsigned>(undo.count) - undo.left - failed;
    bool journalled = true;
    if (!command.dryRun) {
        journalled = journal.close(static_cast<unsigned>(undo.count), pass.changed(), failed);
        if (!journalled) out.message(journal.problem());
        // Marked undone only when every record is as the undo wants it, so
        // that an undo cut short can be run again.
        if (failed == 0 && !journalUndone(path, done.id, HostCurrentTime(), restored, undo.left)) {
            cannotRead(out, path);
            journalled = false;
        }
    }

    char line[96];
    int n = command.dryRun ? std::snprintf(line, sizeof line, "would restore %u, leave %u\n", restored, undo.left)
                           : std::snprintf(line, sizeof line, "restored %u, left %u\n", restored, undo.left);
    if (n > 0) out.data(line, static_cast<size_t>(n));
    if (failed > 0) {
        std::snprintf(line, sizeof line, "%u records of %s could not be restored", failed, done.file);
        out.message(line);
    }
    return failed > 0 || !journalled ? 1 : 0;
}

}  // namespace rosterix
