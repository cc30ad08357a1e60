// The words of the system for what a record holds, and the one way each
// value is written: the sexes, the log levels and the flags, as the command
// line takes them and every listing, message and journal entry gives them.
// The menu's screens take the log levels' titles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/edits/SexFilter.h"
#include "support/FlagSet.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

// Indexed by SexFilter's numbers: "all", "unknown", "male", "female".
extern const char* const SexFilterWords[SexFilterCount];
// Indexed by the log level: "friend", "normal", "suspicious", "extensive";
// and as the menu titles them: "Friend", "Normal", ...
extern const char* const LogLevelWords[LogLevelCount];
extern const char* const LogLevelTitles[LogLevelCount];

// How a flag field is written. Each form, given back to enable or disable,
// names exactly the flags it shows:
// - Dashes: the menu's 32 columns, the letter of each flag that is on and
//   "-" for each that is off;
// - Letters: the letters of the flags that are on, A to Z then 1 to 6, "-"
//   for none (text for the eye, the journal);
// - Bare: those letters, "" for none (CSV, JSON).
enum class FlagForm : uint8_t { Dashes, Letters, Bare };
// Into out, which holds 33 bytes; gives the length of the text.
size_t flagText(FlagSet set, FlagForm form, char* out);

// The decimal digits of value into out (24 bytes), which it gives back.
char* decimal(unsigned long value, char* out);

// A sex byte's word ("unknown", "male", "female"), or its number for any
// other byte, written into digits (24 bytes).
const char* sexText(uint8_t sex, char* digits);

// A log level's word, or its number for a value without one, written into
// digits (24 bytes).
const char* logLevelText(uint32_t level, char* digits);

}  // namespace rosterix
