// list, enable, disable, set and check on the engine of the menu.
#include "core/Commands.h"

#include "core/BatchEdit.h"
#include "core/CommandText.h"
#include "core/PassJournal.h"
#include "core/UpdatePass.h"
#include "host/Dos.h"
#include "host/HostServices.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

const char* const SexFilterWords[SexFilterCount] = {"all", "unknown", "male", "female"};
const char* const LogLevelWords[4] = {"friend", "normal", "suspicious", "extensive"};

namespace {

using namespace commands;

// What one edit needs for each record, handed to the pass as its untyped context. It points at
// locals of runEdit, so it must not outlive that call.
struct PassChange {
    const EditKind* edit;
    RecordFile* file;
    EditValue value;
};

// Casts the context back; it must be the PassChange that runEdit gave the UpdatePass constructor.
bool changeForPass(void* context) {
    auto* change = static_cast<PassChange*>(context);
    return change->edit->change(*change->file, change->value);
}

// Selects, runs the pass over the selected records and prints one line of counts. A return before
// that line leaves standard data empty and gives only a message and status 1.
int runEdit(const Command& command, CommandOutput& out) {
    const EditKind& edit = *command.edit;
    const char* fileName = editFileName(edit.file);
    BatchEdit batch;
    if (!select(batch, command, out)) return 1;
    const unsigned matched = static_cast<unsigned>(batch.selectedCount());

    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    // The cast gives both branches the common type RecordFile&; the two file classes alone would
    // not combine.
    RecordFile& file = edit.file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    PassChange change{&edit, &file, command.value};
    // Overrides whatever enable the command's value carried: false for Disable, true for Enable
    // and for Set.
    change.value.enable = command.kind != CommandKind::Disable;

    unsigned changed = 0;
    unsigned failed = 0;
    unsigned missing = 0;
    bool journalFailed = false;
    // With an empty selection neither file nor journal is opened, yet the counts are still
    // printed, all 0, with status 0.
    if (matched > 0) {
        UpdatePass pass(batch, file, changeForPass, &change);
        if (!pass.ready()) {
            say(out, Line().add("not enough memory for the update pass"));
            return 1;
        }
        // A pass that writes keeps the journal first, or writes nothing.
        PassJournal journal;
        if (!command.dryRun) {
            if (!journal.open(PassAction{&edit, change.value}, batch)) {
                say(out, Line().add(journal.problem()));
                return 1;
            }
            journal.attach(pass);
        }
        // The pass reads and writes the records itself: no I/O buffer.
        if (!file.open(command.dryRun ? ModeReadOnly : ModeReadWrite, 0)) {
            reportOpenFailure(out, fileName, command.dryRun ? "" : " for writing");
            return 1;
        }
        // A dry run takes the same steps with writing off, so changed() then counts the records
        // that would change.
        pass.setWriting(!command.dryRun);
        while (!pass.done()) pass.step();
        changed = pass.changed();
        failed = pass.notWritten();
        missing = pass.missing();
        // close() stands first so that it runs in every case. Its failure adds one only when
        // nothing else failed: 0 becomes 1, but 3 stays 3.
        if (!file.close() && failed == 0 && !command.dryRun) ++failed;
        // Comes after the file's close, so that the journal gets the final failed count.
        if (!command.dryRun && !journal.close(matched, changed, failed)) {
            say(out, Line().add(journal.problem()));
            journalFailed = true;
        }
    }

    Line result;
    result.add("matched ").number(matched);
    if (command.dryRun) {
        result.add(", would change ").number(changed);
    } else {
        result.add(", changed ").number(changed).add(", not written ").number(failed);
    }
    result.add('\n');
    out.data(result.text(), result.length());
    // Missing records are reported but leave the exit status alone.
    if (missing > 0) {
        say(out, Line().add(fileName).add(" holds no record for ").number(missing).add(" of the selected users"));
    }
    return failed > 0 || journalFailed ? 1 : 0;
}

}  // namespace

using commands::runCheck;
using commands::runList;

int runCommand(const Command& command, CommandOutput& out) {
    switch (command.kind) {
        case CommandKind::List: return runList(command, out);
        case CommandKind::Enable:
        case CommandKind::Disable:
        case CommandKind::Set: return runEdit(command, out);
        case CommandKind::Check: return runCheck(out);
        case CommandKind::History: return runHistory(command, out);
        case CommandKind::Undo: return runUndo(command, out);
    }
    // Reached only by a kind outside the enumerators, since every case returns.
    return 1;
}

}  // namespace rosterix
