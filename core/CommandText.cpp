// The pieces the commands share.
#include "core/CommandText.h"

#include "core/BatchEdit.h"
#include "core/PassEngine.h"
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
bool select(BatchEdit& batch, const Command& command, CommandOutput& out) {
    batch.setLevelFilter(command.level);
    batch.setSexFilter(command.sex);
    batch.setCriteria(command.criteria);
    const Result<int16_t> found = batch.scan();
    if (!found) out.message(found.why());
    return found.ok();
}

void reportOpenFailure(CommandOutput& out, const char* fileName, const char* purpose) {
    Line line;
    line.add("could not open ").add(fileName).add(purpose);
    say(out, line);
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
    const unsigned shown =
        result.unwrittenCount < PassResult::UnwrittenShown ? result.unwrittenCount : PassResult::UnwrittenShown;
    for (unsigned i = 0; i < shown; ++i) {
        if (result.unwritten[i].reason == NotWrittenReason::Missing) continue;
        char line[160];
        describeUnwritten(edit, result.unwritten[i], line, sizeof line);
        out.message(line);
    }
    if (result.unwrittenCount > shown) {
        say(out, Line().add("and ").number(result.unwrittenCount - shown).add(" more records not written"));
    }
}

}  // namespace rosterix::commands
