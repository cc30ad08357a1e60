// The pieces the commands share.
#include "core/commands/CommandText.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "console/Terminal.h"
#include "core/engine/PassEngine.h"
#include "core/engine/PassText.h"
#include "core/engine/Undo.h"
#include "host/Dos.h"
#include "host/HostServices.h"
#include "host/Journal.h"
#include "support/SafeText.h"
#include "userfiles/FileFailure.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::commands {

void say(CommandOutput& out, const Line& line) { out.message(line.text()); }

// Makes the selection of the command; false (said why) when it could not be
// made. An empty selection is a selection.
bool select(Selection& batch, const Command& command, CommandOutput& out) {
    batch.setLevelFilter(command.level);
    batch.setSexFilter(command.sex);
    batch.setCriteria(command.criteria);
    const Result<int16_t> found = batch.scan();
    if (!found) out.message(found.why());
    return found.ok();
}

void reportOpenFailure(CommandOutput& out, const char* fileName, const BinFile& file) {
    sayOutcome(out, fileFailure(FileStep::Open, fileName, file));
}

void reportReadFailure(CommandOutput& out, const char* fileName, const BinFile& file) {
    sayOutcome(out, fileFailure(FileStep::Read, fileName, file));
}

void reportDroppedPasses(const PassResult& result, CommandOutput& out) {
    for (const JournalDrop& drop : result.dropped) {
        std::string shown(drop.directory.size() * 4 + 1, '\0');
        shown.resize(safeText(drop.directory.data(), drop.directory.size(), shown.data(), shown.size()));
        say(out, Line()
                     .add("to keep within its bound the journal dropped the oldest ")
                     .number(drop.passes)
                     .add(drop.passes == 1 ? " pass of " : " passes of ")
                     .add(shown.c_str()));
    }
}

void reportPassProblems(const PassResult& result, const EditKind& edit, CommandOutput& out) {
    if (result.missing > 0) {
        say(out, Line()
                     .add(editFileName(edit.file))
                     .add(" holds no record for ")
                     .number(result.missing)
                     .add(" of the selected users"));
    }
    if (!result.problem.ok()) out.message(result.problem.why());
    // The users without a record were counted above, all of them: the lines
    // below are for the other records not written, each counted once.
    const unsigned shown = result.unwrittenKept;
    const unsigned others = result.unwrittenCount > result.missing ? result.unwrittenCount - result.missing : 0;
    unsigned told = 0;
    for (unsigned i = 0; i < shown; ++i) {
        if (result.unwritten[i].reason == NotWrittenReason::Missing) continue;
        // A name of the longest either file holds, three bytes a character.
        char line[1024];
        describeUnwritten(edit, result.unwritten[i], line, sizeof line);
        out.message(line);
        ++told;
    }
    if (others > told) {
        const unsigned more = others - told;
        say(out, Line()
                     .add("and ")
                     .number(more)
                     .add(told > 0 ? " more" : " other")
                     .add(more == 1 ? " record" : " records")
                     .add(" not written"));
    }
}

// The journal of the run, or null having said why there is none to use.
Journal* journalOrSay(CommandOutput& out) {
    if (const Outcome* problem = hostJournalProblem()) {
        out.message(problem->why());
        return nullptr;
    }
    Journal* journal = hostJournal();
    if (journal == nullptr) out.message("no journal is kept (--no-journal)");
    return journal;
}

void sayOutcome(CommandOutput& out, const Outcome& outcome) { out.message(outcome.why()); }

bool readPassOrSay(Journal& journal, const Outcome& found, const JournalPass& pass, JournalledPass& journalled,
                   CommandOutput& out) {
    if (!found) {
        sayOutcome(out, found);
        return false;
    }
    if (Outcome read = readJournalledPass(journal, pass, journalled); !read) {
        sayOutcome(out, read);
        return false;
    }
    return true;
}

// What a pass did, in words: "set level 20", "undo of pass 3", and of an
// undo of an undo "redo of pass 2", the pass it does again.
void describePass(const JournalPass& pass, char* out, size_t size) {
    JournalPass undone;
    Journal* journal = hostJournalProblem() == nullptr ? hostJournal() : nullptr;
    if (isUndo(pass) && journal != nullptr && pass.undoOf != 0 && journal->pass(pass.undoOf, undone).ok() &&
        isUndo(undone)) {
        std::snprintf(out, size, "redo of pass %lu", static_cast<unsigned long>(undone.undoOf));
    } else if (isUndo(pass)) {
        std::snprintf(out, size, "undo of pass %lu", static_cast<unsigned long>(pass.undoOf));
    } else {
        // Each as long as the journal's field for it at most.
        std::snprintf(out, size, "%.15s %.15s %.47s", safeString(pass.action).c_str(), safeString(pass.edit).c_str(),
                      safeString(pass.value).c_str());
    }
}

// The name of the user record `record` holds now, made safe (UTF-8), or "?".
std::string nameAt(const EditKind& edit, RecordFile& file, int32_t record) {
    char name[UsersTxNameSize * 3] = "?";
    std::vector<uint8_t> image(static_cast<size_t>(file.recordSize()));
    if (record >= 0 && file.readAt(record * file.recordSize(), image.data(),
                                   static_cast<uint16_t>(file.recordSize())) == file.recordSize()) {
        // Both files keep the name at the start of the record.
        static_assert(UsersBbsNameOffset == 0 && UsersTxNameOffset == 0);
        const UserName held = userNameIn(edit.file, reinterpret_cast<const char*>(image.data()));
        shownName(held.bytes, held.length, name, sizeof name);
    }
    return name;
}

NamesAlong::NamesAlong(const EditKind& edit, RecordFile& file)
    : edit_(edit), file_(file), shown_(UsersTxNameSize * 3, '\0') {}

const char* NamesAlong::shown(int32_t record, int32_t along) {
    if (record < 0) return "?";
    const auto size = static_cast<int32_t>(file_.recordSize());
    // As many whole records as one read takes.
    const int32_t perBlock = std::max<int32_t>(1, 0xFFFF / size);
    if (block_.empty()) block_.resize(static_cast<size_t>((perBlock + 1) * size));
    const char* bytes = nullptr;
    if (first_ >= 0 && record >= first_ && record < first_ + whole_) {
        bytes = block_.data() + static_cast<size_t>((record - first_) * size);
    } else if (record == along) {
        const int32_t got = file_.readAt(record * size, block_.data(), static_cast<uint16_t>(perBlock * size));
        first_ = got >= size ? record : -1;
        whole_ = got >= size ? got / size : 0;
        if (first_ >= 0) bytes = block_.data();
    } else {
        // Off the pass's way (a user who moved): read alone, past the block.
        char* one = block_.data() + static_cast<size_t>(perBlock * size);
        if (file_.readAt(record * size, one, static_cast<uint16_t>(size)) == size) bytes = one;
    }
    if (bytes == nullptr) return "?";
    static_assert(UsersBbsNameOffset == 0 && UsersTxNameOffset == 0);
    const UserName held = userNameIn(edit_.file, bytes);
    shownName(held.bytes, std::min<size_t>(held.length, 255), shown_.data(), shown_.size());
    return shown_.c_str();
}

// The bytes go into an empty record of the edit's file, whose field the
// edit table reads.
uint32_t storedFieldValue(const EditKind& edit, const uint8_t* bytes) {
    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& file = edit.file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    std::vector<uint8_t> record(static_cast<size_t>(file.recordSize()), 0);
    std::memcpy(record.data() + edit.fieldOffset, bytes, edit.fieldSize);
    file.decodeRecord(record.data());
    return edit.field(file);
}

uint32_t storedFieldValue(const EditKind& edit, uint32_t stored) {
    uint8_t bytes[4] = {};
    for (size_t k = 0; k < edit.fieldSize && k < sizeof bytes; ++k) bytes[k] = static_cast<uint8_t>(stored >> (8 * k));
    return storedFieldValue(edit, bytes);
}

void passTime(int64_t seconds, ListFormat format, char* out, size_t size) {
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

}  // namespace rosterix::commands
