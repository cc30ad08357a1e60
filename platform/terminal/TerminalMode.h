// Raw mode and the signals of a run on the terminal: the settings of the
// terminal on standard input saved and made raw, the handlers that restore
// them on every way out (the end signals, the fatal ones and every other that
// ends the process, a suspension), and the self-pipe through which a signal
// wakes a waiting poll(). The handlers touch only this unit's state, with
// async-signal-safe calls alone.
#pragma once

namespace rosterix {

// Installs the handlers of the run and opens the wake-up pipe; when standard
// input is a terminal, saves its settings and puts it into raw mode (the
// signal keys stay: Ctrl-C ends the run, Ctrl-Z suspends it). `color`: the
// run writes colours, which are reset whenever the terminal is handed back.
void enterTerminalMode(bool color);
// The terminal back to the saved settings, every handler of the run back to
// the default action and the wake-up pipe closed.
void leaveTerminalMode();

// SIGINT, SIGTERM or SIGHUP, the last that came, or 0.
int pendingEndSignal();
// Whether the run came back from a suspension (the screen is to be drawn
// again) or the terminal's size changed since the last call.
bool takeRedrawWanted();
bool takeSizeChanged();

// The terminal whose settings are saved (-1: standard input is none), and
// whether this process is in its foreground.
int terminalDescriptor();
bool terminalInForeground();
// The wake-up pipe's reading end (-1: none), and what a signal wrote to it
// dropped.
int wakeDescriptor();
void drainWake();

// The run's reason for ending on one of the end signals.
const char* endSignalReason(int signal);

}  // namespace rosterix
