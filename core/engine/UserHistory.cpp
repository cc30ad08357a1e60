/*
 * Picks out the changes of a journalled pass whose users are among those asked for, going by where
 * each user is in the file now. entriesOfUsers keeps or drops each change by what locateUsers
 * found for it. The FileNow it searches comes from FilesNow::forPass and must suit the pass's
 * layout and key, or the fingerprints cannot match.
 */
#include "core/engine/UserHistory.h"

#include <algorithm>

namespace rosterix {

std::vector<UserEntry> entriesOfUsers(const JournalledPass& journalled, const FileNow& now,
                                      const std::vector<int32_t>& users) {
    const PassEntries& changes = journalled.changes;
    const std::vector<Whereabouts> where = locateUsers(*journalled.edit, journalled.pass, changes, now);
    auto asked = [&](int32_t record) { return std::binary_search(users.begin(), users.end(), record); };
    std::vector<UserEntry> found;
    for (size_t i = 0; i < changes.size(); ++i) {
        const PassEntry& c = changes[i];
        switch (where[i].found) {
            case UndoFound::Back:
                if (asked(c.record)) found.push_back(UserEntry{i, c.record, false, c.record});
                break;
            case UndoFound::Twin: {
                // Follows the records of this fingerprint to the first one asked for: with 4, 9,
                // 12 in turn and 9 and 12 asked for, it stops at 9, so the entry is given once.
                int32_t twin = now.firstOf(c.fingerprint);
                while (twin >= 0 && !asked(twin)) twin = now.nextOf(twin, c.fingerprint);
                if (twin >= 0) found.push_back(UserEntry{i, c.record, true, twin});
                break;
            }
            case UndoFound::Restored:
                if (where[i].record >= 0 && asked(where[i].record)) {
                    found.push_back(UserEntry{i, where[i].record, false, where[i].record});
                }
                break;
            case UndoFound::PastEnd:
            case UndoFound::UserGone:
            case UndoFound::UserMoved:
            case UndoFound::ChangedSince:
            case UndoFound::NotWritten:
            case UndoFound::OutOfReach: break;
        }
    }
    // Stable, so changes shown at one record stay in pass order: records 7, 3, 7 give entries 1,
    // 0, 2.
    std::stable_sort(found.begin(), found.end(),
                     [](const UserEntry& a, const UserEntry& b) { return a.record < b.record; });
    return found;
}

const FileNow* FilesNow::forPass(const JournalledPass& journalled, Outcome& problem) {
    const EditFile file = journalled.edit->file;
    const JournalLayout layout = layoutOf(journalled.pass);
    const SipKey& key = journalled.keys.key;
    for (const Kept& k : kept_) {
        if (k.file == file && k.layout == layout && k.key.k0 == key.k0 && k.key.k1 == key.k1) return &k.now;
    }
    Kept kept{file, layout, key, FileNow{}};
    // Kept only after a successful read, so a failure is tried again at the next call.
    if (Outcome read = readFileNow(*journalled.edit, layout, journalled.keys, kept.now); !read) {
        problem = read;
        return nullptr;
    }
    kept_.push_back(std::move(kept));
    return &kept_.back().now;
}

}  // namespace rosterix
