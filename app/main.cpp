// The rosterix program: reads the command line and runs the module on the
// terminal host.
#include "platform/terminal/CommandLine.h"
#include "platform/terminal/TerminalHost.h"

int main(int argc, char** argv) {
    rosterix::CommandLine commandLine = rosterix::parseCommandLine(argc, argv);
    if (commandLine.action != rosterix::CommandLine::Action::Run) {
        return rosterix::reportCommandLine(commandLine, ROSTERIX_VERSION);
    }
    return rosterix::runTerminalHost(commandLine.options);
}
