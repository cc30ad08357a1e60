// enable, disable and set: one pass of the engine over the command's
// selection, its counts as data (or, with --dry-run --show, the rows of the
// records it would change), its problems on standard error.
#include <vector>

#include "core/commands/CommandText.h"
#include "core/engine/PassEngine.h"
#include "core/engine/PassText.h"
#include "host/Journal.h"

namespace rosterix::commands {

int runEdit(const Command& command, CommandOutput& out) {
    const EditKind& edit = *command.edit;
    Selection batch;
    // The scan keeps what the pass's plan needs of a field of Users.Bbs.
    if (SipKey key; edit.file == EditFile::UsersBbs && hostFingerprintKey(key)) {
        batch.keepField(edit.fieldOffset, edit.fieldSize, key);
    }
    if (!select(batch, command, out)) return 1;
    char selection[sizeof JournalPass::selection];
    selectionText(batch, selection, sizeof selection);

    PassRequest request;
    request.edit = &edit;
    request.value = command.value;
    request.value.enable = command.kind != CommandKind::Disable;
    request.value.exact = command.kind == CommandKind::Set && edit.value == EditValueKind::Flags;
    request.selection = &batch;
    request.selectionText = selection;
    request.dryRun = command.dryRun;
    // --show: the changes the pass would make, kept for their rows. Only a
    // dry run is shown, and it locks nothing: the rows are read at leisure.
    std::vector<ShownChange> shown;
    auto keep = [&shown](int16_t record, uint32_t before, uint32_t after) {
        shown.push_back(ShownChange{record, before, after});
    };
    if (command.show) request.changed = keep;
    auto waiting = [&out, &edit](int16_t record, bool on) {
        if (on) out.message(lockWaitText(edit, record, NamesFor::Command).text());
    };
    request.waiting = waiting;
    const PassResult result = runPass(request);
    const bool failed = result.stopped();
    if (failed) out.message(result.problem.why());
    const bool rowsShown =
        failed || !command.show || showChanges(edit, shown.data(), shown.size(), command.format, out);

    // With --show the rows are the data and the counts a message, so that
    // standard output holds only rows of the chosen format. A pass that
    // failed before its first record wrote none of those it matched.
    Line counts;
    counts.add("matched ").number(result.selected);
    if (command.dryRun) {
        counts.add(", would change ").number(result.changed);
    } else {
        const unsigned notWritten = failed ? result.selected - result.changed : result.notWritten;
        // Only what the file now holds counts as changed.
        counts.add(", changed ").number(result.written).add(", not written ").number(notWritten);
    }
    if (command.show) {
        say(out, counts);
    } else {
        counts.add('\n');
        out.data(counts.text(), counts.length());
    }
    // A script that reads no count must not take the pass for one that
    // never ran, and run it again.
    if (!command.dryRun && !failed && !out.flush()) {
        Line done;
        done.add("the pass was done: matched ")
            .number(result.selected)
            .add(", changed ")
            .number(result.written)
            .add(", not written ")
            .number(result.notWritten);
        if (result.passId != 0) done.add("; pass ").number(result.passId);
        say(out, done);
        return 1;
    }
    if (failed) return 1;
    reportDroppedPasses(result, out);
    reportPassProblems(result, edit, out);
    if (!result.writeRefused.ok()) {
        out.message(result.writeRefused.why());
        return 1;
    }
    return result.complete() && rowsShown ? 0 : 1;
}

}  // namespace rosterix::commands
