// The host for the commands of the command line: no terminal and nothing
// that prompts. The engine's screen output (the scan's spinner and the like)
// goes nowhere; the command's data goes to standard output and its messages
// to standard error.
#pragma once

#include "host/HostServices.h"
#include "platform/terminal/CommandLine.h"

namespace rosterix {

// Runs the command of a RunCommand command line once: gives /dev/null to a
// closed standard descriptor, resolves the user-file directory and holds it
// open for the run (holdUserDirectory), checks it as the menu does
// (userDirectoryUsable), installs the host services, the host data and the
// tick source, runs the init entry, the command entry and the exit entry, and
// removes them and the held directory again. Returns the exit status: the
// command's (0 or 1), or 1 when the directory cannot be used, the run ended
// early or standard output could not be written.
int runCommandHost(const CommandLine& commandLine);

// Fills the service table as the command host installs it.
void fillCommandServices(HostServices& table);

}  // namespace rosterix
