// Small screen routines around the batch edits: the press-ENTER pause, the
// scan spinner, length-prefixed name conversion, and a few positioning,
// colour, box and host-state helpers.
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

// Converts, in place, a length-prefixed text (a count byte, then that many
// characters, no terminator) to a zero-terminated one and returns buffer.
// REQUIRES: buffer holds at least count + 1 bytes.
char* lengthPrefixedToText(char* buffer);
// The reverse conversion, in place; no terminator is written. A count byte
// holds at most 255, so a longer text keeps only its first 255 characters.
// Returns buffer.
char* textToLengthPrefixed(char* buffer);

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
// The 36 columns that a listing line gives a name ("%-36.36s"), and the
// terminator: no more of a name is read than the line shows.
constexpr size_t ListedNameSize = 37;

// Formats a line (at most 127 bytes; the rest is cut) and writes it centred
// on an 80-column row, colour codes taking no column. A line too wide for the
// row starts in column 1.
void printCentred(int16_t row, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Sets the PC text attribute: background in the high nibble, foreground in
// the low one.
void setColor(uint8_t foreground, uint8_t background);

// Clears the rows first to last inclusive in colour 1.
void clearRows(int16_t first, int16_t last);

// Box line sets, chosen by the low nibble of the style; any other value draws
// single lines. BoxFill in the style fills the inside with spaces.
constexpr uint8_t BoxSingle = 1;
constexpr uint8_t BoxDouble = 2;
constexpr uint8_t BoxDoubleHorizontal = 4;  // double horizontal, single vertical
constexpr uint8_t BoxDoubleVertical = 8;    // single horizontal, double vertical
constexpr uint8_t BoxFill = 0x80;

// Draws a box with corners (x1, y1) and (x2, y2), after passing color to the
// host's box colour.
void drawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color, uint8_t style);

// True when the BIOS keyboard status has Insert, Caps Lock, Num Lock and
// Scroll Lock all active.
bool allToggleKeysActive();

// Session bits tested by sessionBitsSet().
constexpr uint32_t SessionBitsMask = 0x6002;
// True when any of SessionBitsMask is set in the little-endian 32-bit field at
// byte 608 of data.sessionBlock; false when the host gives no block.
bool sessionBitsSet(const HostData& data);

// Size of one entry of data.entryTable, whose first field is a little-endian
// 16-bit key.
constexpr int EntryTableEntrySize = 28;
// The entry whose key equals key; otherwise the one with the largest key below
// it (the first such in table order); otherwise null.
const uint8_t* findEntry(const HostData& data, uint16_t key);

}  // namespace rosterix
