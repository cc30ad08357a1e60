// Turns the module's output text into terminal bytes: colour codes into ANSI
// colours, code page 437 into UTF-8, and the DOS control characters into what
// a terminal in raw mode expects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rosterix {

struct OutputStyle {
    bool color = true;   // colour codes become ANSI colours; otherwise they are dropped
    bool utf8 = true;    // bytes 0x80-0xFF become UTF-8; otherwise they go out unchanged
    bool cursor = true;  // cursor and clearing sequences; otherwise a clear is a line end
};

// Terminal sequences the host writes on its own.
constexpr std::string_view AnsiClearScreen = "\x1b[H\x1b[2J";  // home the cursor, clear the screen
constexpr std::string_view AnsiResetColor = "\x1b[0m";
constexpr std::string_view AnsiClearToEndOfLine = "\x1b[K";

// True when the locale that the environment names (LC_ALL, else LC_CTYPE,
// else LANG; the first that is set and not empty) uses UTF-8. Any argument
// may be null.
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

// TERM names a terminal that knows no escape sequences at all ("dumb"):
// then neither colours nor cursor sequences are sent. term may be null.
bool terminalIsDumb(const char* term);

// Colour unless --no-color was given or NO_COLOR is set to a value that is
// not empty (the NO_COLOR convention). noColorVariable may be null.
bool colorWanted(bool noColorOption, const char* noColorVariable);

// The UTF-8 text of a code page 437 byte of 0x80 or above.
std::string_view cp437ToUtf8(uint8_t byte);

class OutputTranslator {
public:
    explicit OutputTranslator(OutputStyle style) : style_(style) {}

    // Appends the terminal bytes for text to out:
    // - colour codes 1 to 7 select the palette's colour (nothing without
    //   colour); the bytes 17 to 23 take no column and are dropped;
    // - "\n" becomes CR LF, "\f" clears the screen and homes the cursor
    //   (without cursor sequences it becomes CR LF as well), "\r", "\b" and
    //   tab go out as they are;
    // - every other control byte (ESC among them) becomes "?", so that text
    //   from a user file cannot drive the terminal;
    // - bytes 0x80 to 0xFF become UTF-8 or stay as they are.
    void translate(std::string_view text, std::string& out) const;
    std::string translate(std::string_view text) const;

    // The ANSI colours of a PC text attribute (foreground in the low nibble,
    // background in bits 4 to 6); nothing without colour.
    void attribute(uint8_t value, std::string& out) const;

    const OutputStyle& style() const { return style_; }

private:
    OutputStyle style_;
};

}  // namespace rosterix
