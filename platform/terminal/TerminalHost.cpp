// The terminal host: the run of the menu on this process's terminal, from the
// start-up to the message that says why a run ended early.
#include "platform/terminal/TerminalHost.h"

#include <cstdlib>
#include <string>

#include "host/ModuleFrame.h"
#include "platform/common/StandardRoutines.h"
#include "platform/terminal/HostStartUp.h"
#include "platform/terminal/OutputTranslator.h"
#include "platform/terminal/StandardError.h"
#include "platform/terminal/TerminalServices.h"

namespace rosterix {

// Refuses a bad start before the terminal is touched, derives the output style from options and
// environment, runs the module once, then turns its end code and signal into a message and an exit
// status.
int runTerminalHost(const TerminalOptions& options) {
    if (!standardDescriptorsOpen()) return 1;
    // Must outlive the run, since it keeps the directory open until this function returns.
    const HeldDirectory held(options.directory);
    const std::string& directory = held.path();
    if (!userDirectoryUsable(options.directory, directory)) return 1;

    OutputStyle style;
    const bool dumb = terminalIsDumb(std::getenv("TERM"));
    style.color = !dumb && colorWanted(options.noColor, std::getenv("NO_COLOR"));
    style.cursor = !dumb;
    // The first non-empty variable decides: LC_ALL=C with LANG=en_US.UTF-8 sends code page 437
    // bytes unchanged.
    style.utf8 = !options.cp437 && localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));

    // Raw mode is already left when this returns, so the messages below print normally.
    const TerminalRun run = runModuleOnTerminal(directory, style, journalOfRun(directory, options));
    if (run.code == RunEndedNormally) return 0;
    const char* reason = moduleEndReason();
    if (reason == nullptr) reason = "the run ended early";
    if (const PassProgress* pass = modulePassProgress()) {
        sayOnStandardError(
            formattedText("%s in the middle of updating %s: %u of the %u selected records written, "
                          "the others left as they were",
                          reason, pass->fileName, pass->written, pass->selected));
    } else {
        sayOnStandardError(reason);
    }
    // SIGINT (2) gives 130; a hang-up noticed without a signal leaves endSignal 0 and gives 1.
    return run.endSignal != 0 ? 128 + run.endSignal : 1;
}

}  // namespace rosterix
