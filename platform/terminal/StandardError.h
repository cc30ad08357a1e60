// The program's messages on standard error, each line made safe to show on a
// terminal first.
#pragma once

#include <string_view>

namespace rosterix {

// Writes "rosterix: ", the line and a line end to standard error. Every
// control byte (the line's own line ends too), ESC and byte outside valid
// UTF-8 of the line is shown as "?" (safeText), so that a directory name, a
// file name or a user name quoted in it cannot drive the terminal.
void sayOnStandardError(std::string_view line);

}  // namespace rosterix
