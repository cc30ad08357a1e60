// enable, disable and set: one pass of the engine over the command's
// selection, its counts as data (or, with --dry-run --show, the rows of the
// records it would change), its problems on standard error. The three
// commands share their run, and so their file, each with a row of its own.
#include <vector>

#include "core/commands/CommandRow.h"
#include "core/commands/CommandText.h"
#include "core/commands/HelpText.h"
#include "core/engine/PassEngine.h"
#include "core/engine/PassText.h"
#include "host/Journal.h"

namespace rosterix::commands {

namespace {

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

}  // namespace

// What the edits share of their help: the dry run and what it shows, and
// where the pass is journalled.
#define EditHelp                                                                        \
    "  --dry-run      only read; print: matched M, would change C (status 1 when\n"     \
    "                 the run without it could not open the file for writing)\n"        \
    "  --show         with --dry-run: first a row for each record that would change:\n" \
    "                 record, name, old value, new value\n"                             \
    "  --format text|csv|json\n"                                                        \
    "                 with --show: the form of the rows, as in list\n"                  \
    "The pass is recorded in the journal before its first record is written, for\n"     \
    "history and undo; --journal DIR puts it elsewhere, --no-journal keeps none.\n"     \
    "\n" GlobalHelp LineHelp ExitHelp(                                                  \
        "a file could not be opened, read or written, records were not\n"               \
        "     written, or the journal could not be kept")

// What enable and disable share of their help.
#define FlagsHelp                                                                     \
    "FLAGS are letters A-Z in either case and digits 1-6, the flags to switch, and\n" \
    "'-' for a flag that is off, as the listing's 32 columns show them ('B-D' is B\n" \
    "and D). FLAGS that begin with '-' go after '--': 'enable access -- --CD--'.\n"   \
    "Prints: matched M, changed C, not written F.\n"                                  \
    "\n" SelectionHelp EditHelp

extern const CommandRow EnableCommand = {
    .word = "enable",
    .kind = CommandKind::Enable,
    // The line of disable, after it, tells what both do.
    .summary = "  enable  access|expiry-on|expiry-off FLAGS [SELECTION] [SHOW]\n",
    .help =
        "Usage: rosterix enable access|expiry-on|expiry-off FLAGS [SELECTION]\n"
        "                       [--dry-run [--show [--format F]]]\n"
        "Switches the flags on for the selected users: access in Users.Bbs,\n"
        "expiry-on and expiry-off in UsersTx.Bbs.\n" FlagsHelp,
    .options = {.selection = true, .dryRun = true, .format = true, .show = true, .fields = FieldArguments::Flags},
    .needs = {.journal = true, .pass = true},
    .run = runEdit,
};

extern const CommandRow DisableCommand = {
    .word = "disable",
    .kind = CommandKind::Disable,
    .summary =
        "  disable access|expiry-on|expiry-off FLAGS [SELECTION] [SHOW]\n"
        "                 switch flags on or off for the selected users\n",
    .help =
        "Usage: rosterix disable access|expiry-on|expiry-off FLAGS [SELECTION]\n"
        "                        [--dry-run [--show [--format F]]]\n"
        "Switches the flags off for the selected users: access in Users.Bbs,\n"
        "expiry-on and expiry-off in UsersTx.Bbs.\n" FlagsHelp,
    .options = {.selection = true, .dryRun = true, .format = true, .show = true, .fields = FieldArguments::Flags},
    .needs = {.journal = true, .pass = true},
    .run = runEdit,
};

extern const CommandRow SetCommand = {
    .word = "set",
    .kind = CommandKind::Set,
    .summary =
        "  set level N [SELECTION] [SHOW]\n"
        "  set log friend|normal|suspicious|extensive [SELECTION] [SHOW]\n"
        "                 give the selected users a security level or a log level\n"
        "  set access|expiry-on|expiry-off FLAGS [SELECTION] [SHOW]\n"
        "                 give the selected users exactly these flags, every other off\n",
    .help =
        "Usage: rosterix set level N [SELECTION] [--dry-run [--show [--format F]]]\n"
        "       rosterix set log friend|normal|suspicious|extensive [SELECTION]\n"
        "                    [--dry-run [--show [--format F]]]\n"
        "       rosterix set access|expiry-on|expiry-off FLAGS [SELECTION]\n"
        "                    [--dry-run [--show [--format F]]]\n"
        "Gives the selected users the security level N (1-65535, in Users.Bbs), the\n"
        "log level (in UsersTx.Bbs; the word in any letter case), or exactly the\n"
        "FLAGS (every other flag of the field off; '-' after '--' for none, and the\n"
        "32 columns of the listing as they are). Prints:\n"
        "matched M, changed C, not written F.\n"
        "\n" SelectionHelp EditHelp,
    .options = {.selection = true, .dryRun = true, .format = true, .show = true, .fields = FieldArguments::Any},
    .needs = {.journal = true, .pass = true},
    .run = runEdit,
};

}  // namespace rosterix::commands
