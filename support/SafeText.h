// Text from outside (arguments, file names, user names, the journal) made safe
// to show on a terminal: a control byte, ESC, a C1 control or a byte that is
// not part of valid UTF-8 becomes "?", so that nothing it holds can move the
// cursor, change colours or send the terminal a command.
#pragma once

#include <cstddef>
#include <string>

namespace rosterix {

// Writes the safe form of the `length` bytes at `text` into out (at most
// `size` bytes with its terminator, cut at a whole character) and gives the
// bytes written without the terminator. A NUL inside the text is shown as "?"
// as well. Tab and line end are control bytes here too: the callers pass
// one field or one line at a time.
size_t safeText(const char* text, size_t length, char* out, size_t size);

// The safe form of a whole terminated text, or of `length` bytes.
std::string safeString(const char* text);
std::string safeString(const std::string& text);

// The length of the UTF-8 character at text (1 to 4; a control byte is one
// of its own), or 0 when the bytes there are none: not valid UTF-8, an
// overlong form, a surrogate, or a sequence cut short.
size_t utf8Length(const char* text, size_t left);

}  // namespace rosterix
