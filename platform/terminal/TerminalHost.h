// The native stand-in for the BBS host: runs the module on this process's
// terminal, or, when standard input is not a terminal (a door over a pipe or
// a socket), on standard input and output as they are.
#pragma once

#include <cstdint>
#include <string>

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

// Whether the module can be run on the user files of `directory` (as the
// sysop gave it, for the messages), found at `resolved` (its nativePath, the
// string the host holds it under): false, said why on standard error, for a
// directory that does not exist or is no directory, one without a Users.Bbs
// (in any letter case), and a Users.Bbs of more than MaxUserRecords records
// (unless `oversizedIsFinding`: check reports that itself).
bool userDirectoryUsable(const std::string& directory, const std::string& resolved, bool oversizedIsFinding = false);

// Opens /dev/null in each of descriptors 0 to 2 that is closed, so that no
// file or pipe the program opens later takes one of them: the wake-up pipe in
// descriptor 0 would be read as the keyboard, a user file in descriptor 1
// would receive the screen. False when /dev/null cannot be opened.
bool openNullOnClosedStandardDescriptors();

// The tick source: a 32-bit count advancing 18.2 times a second on the
// monotonic clock, wrapping as the BIOS count does. (The host installs it
// wrapped in the check for a pending end of the run.)
uint32_t monotonicTickCount();

}  // namespace rosterix
