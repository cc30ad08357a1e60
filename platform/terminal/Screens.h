// The host's text screens, built into the program from screens/*.txt so that
// it needs no files beside it.
#pragma once

#include <cstddef>

namespace rosterix {

struct EmbeddedScreen {
    const char* name;  // the file's base name, "Rosterix" for screens/Rosterix.txt
    const char* text;  // its bytes as they are in the file, NUL-terminated; shown like
                       // the module's own texts, so in code page 437
    size_t length;
};

// The generated table of every screen.
extern const EmbeddedScreen embeddedScreens[];
extern const size_t embeddedScreenCount;

// The screen of that name, letter case ignored; null when there is none. The
// name is only ever a key of the table, never a path.
const EmbeddedScreen* findScreen(const char* name);

}  // namespace rosterix
