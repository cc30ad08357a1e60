// The rosterix program: reads the command line and runs the module, on the
// terminal host for the menu or on the command host for a command.
#include <cstdio>

#include "host/Version.h"
#include "platform/terminal/CommandHost.h"
#include "platform/terminal/CommandLine.h"
#include "platform/terminal/TerminalHost.h"

int main(int argc, char** argv) {
    rosterix::CommandLine commandLine = rosterix::parseCommandLine(argc, argv);
    switch (commandLine.action) {
        case rosterix::CommandLine::Action::Run:
            if (!rosterix::menuStreamsUsable()) {
                std::fprintf(stderr, "rosterix: %s\n", rosterix::MenuNeedsTerminal);
                return 2;
            }
            return rosterix::runTerminalHost(commandLine.options);
        case rosterix::CommandLine::Action::RunCommand: return rosterix::runCommandHost(commandLine);
        default: return rosterix::reportCommandLine(commandLine, ROSTERIX_VERSION);
    }
}
