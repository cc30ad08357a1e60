// Terminal-safe lines on standard error.
#include "platform/terminal/StandardError.h"

#include <cstdio>
#include <string>

#include "support/SafeText.h"

namespace rosterix {

void sayOnStandardError(std::string_view line) {
    // The safe form is never longer: each byte shown as "?" stands for at
    // least one byte of the line.
    std::string safe(line.size() + 1, '\0');
    safe.resize(safeText(line.data(), line.size(), safe.data(), safe.size()));
    std::fprintf(stderr, "rosterix: %s\n", safe.c_str());
}

}  // namespace rosterix
