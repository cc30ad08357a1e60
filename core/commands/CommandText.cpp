// The pieces the commands share.
#include "core/commands/CommandText.h"

#include "core/engine/PassEngine.h"
#include "core/engine/PassText.h"
#include "host/Dos.h"
#include "support/SafeText.h"
#include "userfiles/UsersBbs.h"

namespace rosterix::commands {

// The decimal digits of value into out (24 bytes), which it gives back.
char* decimal(unsigned long value, char* out) {
    char reversed[24];
    int n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    out[n] = '\0';
    return out;
}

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

const char* dosReason(uint16_t code) {
    switch (code) {
        case DosErrorNone: return "";
        case DosErrorFileNotFound: return "no such file";
        case DosErrorPathNotFound: return "no such directory";
        case DosErrorTooManyOpenFiles: return "too many open files";
        case DosErrorAccessDenied: return "permission denied, or not a regular file";
        case DosErrorInsufficientMemory: return "not enough memory";
        case DosErrorSharingViolation: return "held open by another program";
        case DosErrorLockViolation: return "locked by another program";
        case DosErrorDiskFull: return "no space left on the device";
        default: return "input/output error";
    }
}

void reportOpenFailure(CommandOutput& out, const char* fileName, const char* purpose, uint16_t dosCode) {
    Line line;
    line.add("could not open ").add(fileName).add(purpose);
    if (dosCode != DosErrorNone) line.add(": ").add(dosReason(dosCode));
    say(out, line);
}

void reportReadFailure(CommandOutput& out, const char* fileName, uint16_t dosCode) {
    Line line;
    line.add(fileName).add(" could not be read whole");
    if (dosCode != DosErrorNone) line.add(": ").add(dosReason(dosCode));
    say(out, line);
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

}  // namespace rosterix::commands
