// The pass's own things in words: the selection as the journal keeps it, a
// record not written and why, and the wait for a locked record. Each names
// the user as the file holds him now, for a command's output or the menu's
// terminal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/edits/EditTable.h"
#include "core/engine/PassEngine.h"
#include "host/String.h"

namespace rosterix {

class Selection;

// "record 5 (Jo Bloggs) stayed locked by another program": one record not
// written and why, with the user's name as the file holds it now (made safe
// for a terminal), into out.
// For whom a name is shown: the menu's terminal (code page 437) or the
// commands' output (UTF-8).
enum class NamesFor : uint8_t { Command, Menu };
void describeUnwritten(const EditKind& edit, const PassResult::Unwritten& unwritten, char* out, size_t size,
                       NamesFor form = NamesFor::Command);

// "waiting for record 5 (Alice Lindqvist), locked by another program": a
// record of the edit's file that another program holds locked, numbered as
// the listings number it, with the user's name as the file holds it now
// (read without a lock: it is only shown), made safe for a terminal. For the
// commands the name is UTF-8; for the menu it stays in code page 437, cut
// (ending in "...") so that the line fits 79 columns.
String lockWaitText(const EditKind& edit, int16_t record, NamesFor form);

// The selection of `batch` in words, for the journal: "all levels, sex all",
// "level 10, sex male", and the criteria beyond them: "has AB",
// "lacks-expiry-on C", "name 'Jo*'" (the pattern as UTF-8), "records
// 1-100,250,300-". A text longer than `size` allows is cut at a character
// and ends in "...".
void selectionText(const Selection& batch, char* out, size_t size);

}  // namespace rosterix
