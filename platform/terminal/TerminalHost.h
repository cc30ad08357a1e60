// The native stand-in for the BBS host: runs the module on this process's
// terminal, or, when standard input is not a terminal (a door over a pipe or
// a socket), on standard input and output as they are. Its start-up is
// HostStartUp's, its raw mode and signals TerminalMode's, its services
// TerminalServices'.
#pragma once

#include "platform/terminal/CommandLine.h"

namespace rosterix {

// Runs the module once. First gives /dev/null to any of standard input,
// output and error that is closed (see below), then resolves the user-file
// directory and holds it open for the run (holdUserDirectory: a directory
// renamed or moved into its place meanwhile changes no file the run uses)
// and checks it (userDirectoryUsable), refused with a message on standard
// error before anything is set up.
// Then it puts the terminal into raw mode, installs the host services, the
// host data and the tick source, runs the init, main and exit entries,
// restores the terminal and says on standard error why a run ended early.
//
// The terminal settings are restored on every way out: a normal end,
// SIGINT, SIGTERM and SIGHUP (which end the run at the next host service
// call or read of the tick count, so also during the retries of a denied
// open), a hang-up of the terminal or the end of standard input (which end it
// at once), and SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and every other
// signal whose default action ends the process, SIGQUIT (Ctrl-\), SIGUSR1,
// SIGALRM and the real-time signals among them (restored in the handler, then
// the signal is raised again and takes its default action). Only SIGKILL
// leaves the terminal as it is. SIGTSTP suspends with the terminal restored;
// on SIGCONT raw mode comes back and the screen is drawn again.
//
// Returns the exit status: 0 after a normal end; 1 when the directory cannot
// be used, the terminal went away or the run failed; 128 + the signal's
// number when SIGINT, SIGTERM or SIGHUP ended it.
int runTerminalHost(const TerminalOptions& options);

}  // namespace rosterix
