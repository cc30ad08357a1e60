// The start-up of the terminal and command hosts.
#include "platform/terminal/HostStartUp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/common/StandardRoutines.h"
#include "platform/dos/NativePath.h"
#include "platform/terminal/StandardError.h"
#include "platform/terminal/UserCount.h"

namespace rosterix {

bool openNullOnClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open by now, so this one is the lowest free.
        int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null < 0) return false;
        if (null != fd) {
            int moved = dup2(null, fd);
            close(null);
            if (moved != fd) return false;
        }
    }
    return true;
}

bool standardDescriptorsOpen() {
    if (openNullOnClosedStandardDescriptors()) return true;
    // The user files or the wake-up pipe would take the closed descriptor's
    // place; the screen would be written into a user file.
    sayOnStandardError("a standard descriptor is closed and /dev/null cannot be opened");
    return false;
}

// One directory, resolved and held once, for the user files and the journal:
// whatever is renamed or moved into its place during the run, every open is
// of the files that were there at the start.
HeldDirectory::HeldDirectory(const std::string& given) : path_(nativePath(given)) { holdUserDirectory(path_); }
HeldDirectory::~HeldDirectory() { releaseUserDirectory(); }

namespace {

// Where the held user-file directory is now, as an absolute path, from its
// descriptor; else where `directory` leads by name; "" when neither is known.
std::string heldDirectoryPath(const std::string& directory) {
    if (const int held = heldUserDirectory(); held >= 0) {
        char link[PATH_MAX];
        const std::string fdPath = "/proc/self/fd/" + std::to_string(held);
        const ssize_t length = readlink(fdPath.c_str(), link, sizeof link);
        if (length > 0 && static_cast<size_t>(length) < sizeof link && link[0] == '/')
            return std::string(link, static_cast<size_t>(length));
    }
    char* real = realpath(directory.c_str(), nullptr);
    std::string shown = real != nullptr ? real : "";
    std::free(real);
    return shown;
}

}  // namespace

bool userDirectoryUsable(const std::string& directory, const std::string& resolved, bool oversizedIsFinding,
                         UserRecordCount* counted) {
    UserRecordCount count = countUserRecords(resolved);
    if (counted != nullptr) *counted = count;
    switch (count.status) {
        case UserRecordCount::Status::DirectoryMissing: {
            struct stat st;
            bool somethingElse = stat(directory.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
            sayOnStandardError(
                formattedText("'%s' %s", directory.c_str(), somethingElse ? "is not a directory" : "does not exist"));
            return false;
        }
        case UserRecordCount::Status::FileMissing: {
            // Named as the shell resolves it, so that a run from cron says where it looked.
            std::string shown = "'" + directory + "'";
            if (directory.empty() || directory[0] != '/') {
                const std::string real = heldDirectoryPath(resolved);
                if (!real.empty()) shown += " (" + real + ")";
            }
            sayOnStandardError("there is no Users.Bbs in " + shown);
            return false;
        }
        case UserRecordCount::Status::Counted:
            if (count.records <= MaxUserRecords || oversizedIsFinding) return true;
            sayOnStandardError(formattedText(
                "Users.Bbs in '%s' holds %u user records, more than the %u that 16-bit "
                "record numbers can address; nothing was changed",
                directory.c_str(), static_cast<unsigned>(count.records), static_cast<unsigned>(MaxUserRecords)));
            return false;
        case UserRecordCount::Status::Unreadable: return true;  // held by another node: the opens will wait
    }
    return true;
}

JournalChoice journalOfRun(const std::string& directory, const TerminalOptions& options) {
    // The journal knows the directory by the descriptor held, not by its name.
    return chooseJournal(directory, options.journalGiven, options.journalDirectory, options.noJournal,
                         heldUserDirectory());
}

namespace {

void refreshUserCount(HostData& data) { publishUserCount(data, data.userDirectory); }

}  // namespace

void publishHostData(HostData& data, const std::string& directory, const JournalChoice& journal,
                     const UserRecordCount* counted) {
    data.userDirectory = directory.c_str();
    data.journal = journal.journal.get();
    if (!journal.problem.ok()) data.journalProblem = &journal.problem;
    data.refresh = refreshUserCount;
    if (counted != nullptr) {
        publishUserCount(data, *counted);
    } else {
        refreshUserCount(data);
    }
}

}  // namespace rosterix
