/*
 * Words a failed file step as an Outcome, adding the reason after a colon only when it is not
 * empty.
 */
#include "userfiles/FileFailure.h"

#include "userfiles/BinFile.h"

namespace rosterix {

Outcome fileFailure(FileStep step, const char* fileName, const char* reason, int code) {
    const char* sep = reason[0] != '\0' ? ": " : "";
    switch (step) {
        case FileStep::Open: return Outcome::failure(code, "could not open %s%s%s", fileName, sep, reason);
        case FileStep::OpenForWriting:
            return Outcome::failure(code, "could not open %s for writing%s%s", fileName, sep, reason);
        // Leaves for the return below, which also serves a value outside the enum.
        case FileStep::Read: break;
    }
    return Outcome::failure(code, "%s could not be read whole%s%s", fileName, sep, reason);
}

// Call this before closing an open file: close() resets the kept reason to empty.
Outcome fileFailure(FileStep step, const char* fileName, const BinFile& file, int code) {
    return fileFailure(step, fileName, file.lastReason(), code);
}

}  // namespace rosterix
