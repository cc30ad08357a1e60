// A journal of the tests' own, in the temporary directory of a fixture, and
// what it holds read back as plain values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/edits/EditTable.h"
#include "core/engine/PassEngine.h"
#include "host/HostServices.h"
#include "host/Journal.h"
#include "platform/journal/SqliteJournal.h"

namespace rosterix::testing {

// The counts of undo's line, "undo of pass N (WHAT, SELECTION): COUNTS\n",
// or the whole output when it is no such line.
inline std::string undoCounts(const std::string& out) {
    const size_t at = out.find("): ");
    if (out.rfind("undo of pass ", 0) != 0 || at == std::string::npos || out.back() != '\n') return out;
    return out.substr(at + 3, out.size() - at - 4);
}

struct JournalledPass {
    JournalPass pass;
    std::vector<JournalChange> changes;
};

class TestJournal {
public:
    // The journal of userDirectory in journalDirectory, given to the host.
    TestJournal(HostData& data, const std::string& journalDirectory, const std::string& userDirectory)
        : data_(data),
          journalDirectory_(journalDirectory),
          userDirectory_(userDirectory),
          journal_(openSqliteJournal(journalDirectory, userDirectory)) {
        data_.journal = journal_.get();
    }
    ~TestJournal() { data_.journal = nullptr; }
    TestJournal(const TestJournal&) = delete;
    TestJournal& operator=(const TestJournal&) = delete;

    Journal& journal() { return *journal_; }
    // A fresh connection, as a second run would open it.
    void reopen(const std::string& journalDirectory, const std::string& userDirectory,
                const JournalBounds& bounds = JournalBounds{}) {
        data_.journal = nullptr;
        journalDirectory_ = journalDirectory;
        userDirectory_ = userDirectory;
        journal_ = openSqliteJournal(journalDirectory, userDirectory, bounds);
        data_.journal = journal_.get();
    }

    // The id of the newest pass, 0 when there is none.
    uint32_t newestId() {
        uint32_t id = 0;
        std::unique_ptr<Journal> reader = openSqliteJournal(journalDirectory_, userDirectory_);
        if (reader->exists()) {
            (void)reader->passes(false, [&](const JournalPass& pass) {
                id = pass.id;
                return false;
            });
        }
        return id;
    }

    // Every pass of the directory, oldest first, with its changes in record
    // order; empty when the journal cannot be read. Read through a
    // connection of its own, so that the host's stays unopened for a child
    // process to open.
    std::vector<JournalledPass> passes(uint32_t afterId = 0) {
        std::vector<JournalledPass> all;
        std::unique_ptr<Journal> reader = openSqliteJournal(journalDirectory_, userDirectory_);
        if (!reader->exists()) return all;
        if (!reader->passes(false, [&](const JournalPass& pass) {
                if (pass.id <= afterId) return false;
                all.insert(all.begin(), JournalledPass{pass, {}});
                return true;
            })) {
            all.clear();
        }
        JournalIdentity identity;
        (void)reader->identity(identity);
        for (JournalledPass& p : all) {
            const EditKind* edit = editNamed(p.pass.edit);
            if (edit == nullptr) continue;
            StretchProof proof;
            const PassKeys keys = passKeys(identity, p.pass.directoryToken);
            const Outcome read = reader->stretches(p.pass.id, [&](int16_t first, const uint8_t* bytes, size_t length) {
                unpackStretch(
                    p.pass, *edit, first, bytes, length, proof,
                    [&](const JournalChange& change) { p.changes.push_back(change); }, &keys);
                return true;
            });
            if (!read) p.changes.clear();
        }
        return all;
    }

    // The records any pass's changes name (of the passes after `afterId`).
    std::vector<bool> named(size_t records, uint32_t afterId = 0) {
        std::vector<bool> seen(records, false);
        for (const JournalledPass& p : passes(afterId)) {
            for (const JournalChange& c : p.changes) {
                if (c.record >= 0 && static_cast<size_t>(c.record) < records) seen[static_cast<size_t>(c.record)] = true;
            }
        }
        return seen;
    }

private:
    HostData& data_;
    std::string journalDirectory_;
    std::string userDirectory_;
    std::unique_ptr<Journal> journal_;
};

}  // namespace rosterix::testing
