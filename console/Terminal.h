// Small screen routines around the batch edits: the press-ENTER pause, the
// scan spinner, and user names made fit to show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/HostServices.h"

namespace rosterix {

// Writes the press-ENTER prompt and waits for ENTER; every other key,
// ESC included, is ignored. Row 0 writes no prompt; row -1 writes it at the
// cursor; any other row first moves to column 1 of that row. Nothing is
// written after ENTER.
void pressEnterPause(int16_t row);

// Turns the one-column spinner "|/-\" behind the cursor (its state is the
// run's, RunState), at most once every
// two BIOS ticks however often it is called. The first call only starts the
// clock. The position is kept for the whole run, so a later scan goes on
// where the previous one stopped.
void spinnerStep();

// A text from a user file made fit to show: the first size - 1 of its
// `length` bytes (all of them when fewer) copied to out, which holds size
// bytes, and terminated, with every control byte (NUL, 0x01 to 0x1F, and
// 0x7F) replaced by "?". So each byte takes one column, none moves the
// cursor, ends the line or sets a colour, and a NUL inside a length-prefixed
// name does not cut it short. Returns out.
char* printableCopy(char* out, size_t size, const char* text, size_t length);

// A user name of `length` code page 437 bytes as UTF-8 that is safe on a
// terminal, for the commands' output: every character of the code page as
// itself, a control byte, DEL or NUL (a name has a length of its own, so a
// NUL inside it ends nothing) as "?". Writes at most size bytes with the
// terminator, cut at a whole character; gives the bytes written.
size_t shownName(const char* cp437, size_t length, char* out, size_t size);
// The same text without a copy where it needs none: the name's own bytes
// where shownName would copy them as they are (printable ASCII), else what
// it writes into out. Valid as long as the name's bytes and out are.
struct ShownText {
    const char* bytes;
    size_t length;
};
ShownText shownNameText(const char* cp437, size_t length, char* out, size_t size);
// The 36 columns that a listing line gives a name ("%-36.36s"), and the
// terminator: no more of a name is read than the line shows.
constexpr size_t ListedNameSize = 37;

}  // namespace rosterix
