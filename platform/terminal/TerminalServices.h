// The terminal host's services and the run of the module on them: the
// module's text translated, counted for the pager and written to standard
// output; keys read from standard input through the input buffer; the line
// input, the yes/no and more prompts and the screens. Every call first turns
// a pending end signal, a hang-up, a change of size or a return from a
// suspension (TerminalMode) into what it asks for.
#pragma once

#include <string>

#include "host/HostServices.h"
#include "platform/journal/SqliteJournal.h"
#include "platform/terminal/OutputTranslator.h"

namespace rosterix {

// How a run on the terminal ended: the main entry's code, and the end signal
// (SIGINT, SIGTERM or SIGHUP) that ended it, or 0.
struct TerminalRun {
    int code = 0;
    int endSignal = 0;
};

// Puts the terminal into raw mode (TerminalMode), installs the terminal
// services, the host data of `directory` and `journal` and the tick source,
// runs the init, main and exit entries and restores all of it.
TerminalRun runModuleOnTerminal(const std::string& directory, OutputStyle style, JournalChoice journal);

// Fills the service table as the terminal host installs it.
void fillTerminalServices(HostServices& table);

}  // namespace rosterix
