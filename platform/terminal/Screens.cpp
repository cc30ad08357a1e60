// Lookup of the built-in text screens.
#include "platform/terminal/Screens.h"

#include <strings.h>

namespace rosterix {

const EmbeddedScreen* findScreen(const char* name) {
    if (name == nullptr) return nullptr;
    for (size_t i = 0; i < embeddedScreenCount; ++i) {
        if (::strcasecmp(embeddedScreens[i].name, name) == 0) return &embeddedScreens[i];
    }
    return nullptr;
}

}  // namespace rosterix
