// The journal's place for a user-file directory.
#include "platform/common/JournalPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rosterix {

namespace {

constexpr size_t NameMax = 200;  // well inside the usual 255 bytes

// Takes the prefix before each slash and, last, the whole path: "/a/b" gives "", which is skipped,
// then "/a" and "/a/b". Directories made before a failure stay.
bool makeDirectories(const std::string& path, std::string& error) {
    std::string done;
    for (size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        done = path.substr(0, at);
        if (done.empty()) continue;
        struct stat st;
        if (stat(done.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                error = done + " is not a directory";
                return false;
            }
            continue;
        }
        // Another process may make the directory between the stat and the mkdir, so EEXIST does
        // not count as a failure.
        if (mkdir(done.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make " + done + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// '%' is itself escaped, as %25, so two different paths cannot give the same name here; "/srv/a b"
// becomes "%2Fsrv%2Fa%20b".
std::string escaped(const std::string& path) {
    std::string name;
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (plain) {
            name += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            name += hex;
        }
    }
    return name;
}

// FNV-1a, 64 bits: the same path always gives the same name.
std::string hashOf(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    // Padding with zeros keeps the result at 16 digits, the length journalFor counts on when it
    // cuts a name.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

}  // namespace

std::string journalDirectory(const std::string& chosen, const char* stateHome, const char* home) {
    if (!chosen.empty()) return chosen;
    // A relative XDG_STATE_HOME is to be ignored.
    if (stateHome != nullptr && stateHome[0] == '/') return std::string(stateHome) + "/rosterix";
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/rosterix";
    return {};
}

JournalLocation journalFor(const std::string& userDirectory, const std::string& journalDir) {
    JournalLocation where;
    if (journalDir.empty()) {
        where.error = "no journal directory: neither XDG_STATE_HOME nor HOME is set";
        return where;
    }
    // realpath follows symbolic links, so the different ways to reach one directory share one
    // journal. It fails when the directory does not exist, and the buffer it allocates is freed
    // here once copied.
    char* real = realpath(userDirectory.c_str(), nullptr);
    if (real == nullptr) {
        where.error = "cannot find the real path of " + userDirectory + ": " + std::strerror(errno);
        return where;
    }
    const std::string realPath = real;
    std::free(real);
    if (!makeDirectories(journalDir, where.error)) return where;
    std::string name = escaped(realPath);
    // 183 bytes of the name, a dash and 16 hash digits make exactly 200; ".journal" then brings
    // the file name to 208. The hash covers the whole path, so it tells apart long paths that
    // begin alike.
    if (name.size() > NameMax) name = name.substr(0, NameMax - 17) + "-" + hashOf(realPath);
    where.path = journalDir + (journalDir.back() == '/' ? "" : "/") + name + ".journal";
    return where;
}

JournalLocation chooseJournal(const std::string& userDirectory, bool given, const std::string& directory, bool off) {
    // Both fields stay empty, so a journal switched off differs from a failed one by its empty
    // error.
    if (off) return {};
    JournalLocation where = journalFor(
        userDirectory,
        journalDirectory(given ? directory : std::string(), std::getenv("XDG_STATE_HOME"), std::getenv("HOME")));
    if (!where.error.empty()) where.error = "the journal cannot be kept: " + where.error;
    return where;
}

}  // namespace rosterix
