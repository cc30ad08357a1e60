// The journal of the update passes on SQLite: the store. The schema is
// JournalSchema's, the directories' identity DirectoryIdentity's, the locks
// JournalLocks' and the check of the log WalCheck's.
//
// A pass is 'running' from its begin to its finish; its process holds an
// open-file-description lock on byte FirstRunningMark + id of the database file
// meanwhile (far from the bytes SQLite locks). A 'running' pass whose mark
// nobody holds, and whose process (the same pid, started at the same tick
// of the same boot) is gone, was cut short: the process tells it even when
// the database file was replaced by a copy, which holds no mark.
//
// Syncs. A commit syncs the log once; the first sync of a run also syncs the
// journal's directory (SQLite does, for the log it opened, and goes on when
// that sync fails). The log's header is written, and synced, only when the
// log starts again after it was folded into the database; that happens at the
// end of a pass, which then writes its end into the new log at once, so that
// the next pass finds a log to append to. The log is kept from run to run
// (SQLITE_FCNTL_PERSIST_WAL); a run that has to make it (it turns the new
// journal to a log, or another program deleted the log) syncs the directory
// itself before its first commit into it, and a failed sync fails that commit
// (logNamed). A new journal is made under a name of its own in the rollback
// mode that syncs only the database, given its name once its first commit is
// on disk (and the directory synced: a failed sync fails the commit), and
// turned to a log at the end of its first pass.
//
// The log is looked at before SQLite reads it: SQLite takes a log up to its
// first frame that does not verify and nothing after it, so a changed bit in
// an early frame would silently drop every later pass. A log that holds a
// commit of its own past such a frame refuses the journal
// (logLosesCommits, lookAtLog).
//
// Waits. A run waits up to ten seconds for the journal that another run
// holds, then says which process holds it where the locks tell (the database
// file's lock bytes and the log index's, as SQLite's unix VFS takes them;
// the name of the new journal while one is being made). A run stopped
// (^Z, a debugger) keeps its locks and so keeps the others waiting; one
// killed at any point leaves nothing that does: its locks go with it, the
// next connection to open the log index alone clears it and rebuilds it
// from the log, and the next run to make the journal deletes what a maker
// left.
#include "platform/journal/SqliteJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/journal/DirectoryIdentity.h"
#include "platform/journal/JournalFiles.h"
#include "platform/journal/JournalLocks.h"
#include "platform/journal/JournalSchema.h"
#include "platform/journal/JournalWait.h"
#include "platform/journal/Processes.h"
#include "platform/journal/SqliteConnection.h"
#include "platform/journal/WalCheck.h"

namespace rosterix {

namespace {

// The log is folded into the database at the end of a pass when it has
// grown beyond this.
constexpr off_t LogFoldBytes = off_t{2} << 20;
// A cache of four pages: the pages a pass's plan fills go to the log as the
// cache needs room, rather than wait in memory for the commit, so that a
// run's memory does not grow with the user file beyond the plan. (Pages that
// are still being filled then reach the log again at the commit: about half
// as many frames again as a cache that holds the whole plan.) Dropping old
// passes reads each of their pages once.
constexpr const char* Cache = "PRAGMA cache_size = 4";
// The pages a dropped pass frees are left as they are rather than written
// over with zeros, which Debian's SQLite does by default: that would write
// every one of them to the log again, as many bytes as the pass took. What is
// deleted from a page that is written anyway is still cleared.
constexpr const char* DeleteInPlace = "PRAGMA secure_delete = FAST";

// The sync of the journal's directory as a new journal takes its name
// (fsync; the tests put a failing one in its place).
int (*directorySync)(int fd) = nullptr;
int syncDirectory(int fd) { return directorySync != nullptr ? directorySync(fd) : fsync(fd); }

const char* stateWord(JournalPass::State state) {
    switch (state) {
        case JournalPass::State::Running: return "running";
        case JournalPass::State::Done: return "done";
        case JournalPass::State::CutShort: return "running";
        case JournalPass::State::PartlyUndone: return "partly undone";
        case JournalPass::State::Undone: return "undone";
    }
    return "running";
}

// The columns of a pass as readPass() takes them.
#define PassColumns                                                                                                  \
    "p.id, p.started, p.edit, p.action, p.value, p.selection, p.undo_of, p.state, p.matched, p.planned, p.changed, " \
    "p.not_written, p.restored, p.left_count, p.entries, p.seal, d.path, p.layout, d.token, p.proof, p.pid, "        \
    "p.pid_start, p.boot, d.by_path, p.ended"

class SqliteJournal final : public Journal {
public:
    SqliteJournal(const std::string& directory, std::string userDirectory, const JournalBounds& bounds, int directoryFd)
        : directory_(withoutTrailingSlashes(directory)),
          database_(joined(directory_, JournalFileName)),
          userDirectory_(std::move(userDirectory)),
          directoryFd_(directoryFd),
          bounds_(bounds) {}

    ~SqliteJournal() override {
        if (inTransaction_) exec("ROLLBACK");
        closeDatabase();
        if (!newName_.empty()) unlink(newName_.c_str());
        endMaking();
        // Last: closing any descriptor of the database file lets go of the
        // locks SQLite holds on it in this process.
        if (markFd_ >= 0) close(markFd_);
    }

    const char* where() const override { return database_.c_str(); }

    bool exists() const override {
        struct stat st;
        return lstat(database_.c_str(), &st) == 0;
    }

    // Each change of the journal either commits or leaves nothing behind:
    // a failure part way rolls back what its transaction holds, so that the
    // next pass of the run does not go on inside it.
    Outcome begin(JournalPass& pass) override { return orRollBack(beginSteps(pass)); }
    Outcome plan(uint32_t pass, int16_t firstRecord, const uint8_t* bytes, size_t length) override {
        return orRollBack(planSteps(pass, firstRecord, bytes, length));
    }
    Outcome commit(uint32_t pass, const JournalSeal& seal) override { return orRollBack(commitSteps(pass, seal)); }

    void cancel(uint32_t pass) override {
        if (inTransaction_) rollBack();
        marks_.clear(markFd_, pass);
        stretchBytes_.clear();
        if (!newName_.empty()) {
            // A journal that was being made and never got its name: gone
            // again, so that the next pass makes it anew.
            dropNewJournal();
            directoryId_ = 0;
            directoryWritten_ = false;
            identityStored_ = false;  // the identity chosen stays, for the journal made next
        }
    }

    Outcome identity(JournalIdentity& out) override {
        if (Outcome ready = prepare(false); !ready) return ready;
        if (db_.isOpen()) {
            if (Outcome read = storedIdentity(); !read) return read;
        } else {
            // The journal is made with this one (makeNew's first begin).
            if (Outcome chosen = chosenIdentity(); !chosen) return chosen;
            identityGiven_ = true;
        }
        out = identity_;
        return Outcome::success();
    }

    Outcome finish(uint32_t pass, const JournalCounts& counts, std::vector<JournalDrop>* dropped) override {
        if (dropped != nullptr) dropped->clear();
        Outcome finished = orRollBack(finishSteps(pass, counts, dropped));
        marks_.clear(markFd_, pass);
        stretchBytes_.clear();
        return finished;
    }

    Outcome markUndone(uint32_t pass, uint32_t restored, uint32_t left, bool complete) override {
        return orRollBack(markUndoneSteps(pass, restored, left, complete));
    }

    Outcome passes(bool all, FunctionRef<bool(const JournalPass&)> each) override {
        if (Outcome ready = prepare(false); !ready) return ready;
        if (!db_.isOpen()) return Outcome::success();
        // Every directory's passes need none of them to be there.
        if (Outcome found = all ? Outcome::success() : directoryRow(false); !found) return found;
        sqlite3_stmt* list = statement(all ? "SELECT " PassColumns
                                             " FROM passes p LEFT JOIN directories d ON "
                                             "d.id = p.directory ORDER BY p.id DESC"
                                           : "SELECT " PassColumns
                                             " FROM passes p LEFT JOIN directories d ON "
                                             "d.id = p.directory WHERE p.directory = ?1 ORDER BY p.id DESC");
        if (list == nullptr) return failed("read");
        if (!all) sqlite3_bind_int64(list, 1, directoryId_);
        int step;
        JournalPass pass;
        while ((step = sqlite3_step(list)) == SQLITE_ROW) {
            readPass(list, pass);
            if (!each(pass)) {
                step = SQLITE_DONE;
                break;
            }
        }
        sqlite3_reset(list);
        return step == SQLITE_DONE ? Outcome::success() : failed("read");
    }

    Outcome pass(uint32_t id, JournalPass& out) override {
        if (Outcome ready = prepare(false); !ready) return ready;
        if (db_.isOpen()) {
            if (Outcome found = directoryRow(false); !found) return found;
            sqlite3_stmt* one = statement("SELECT " PassColumns
                                          " FROM passes p LEFT JOIN directories d ON "
                                          "d.id = p.directory WHERE p.directory = ?1 AND p.id = ?2");
            if (one == nullptr) return failed("read");
            sqlite3_bind_int64(one, 1, directoryId_);
            sqlite3_bind_int64(one, 2, id);
            const int step = sqlite3_step(one);
            if (step == SQLITE_ROW) readPass(one, out);
            sqlite3_reset(one);
            if (step == SQLITE_ROW) return Outcome::success();
            if (step != SQLITE_DONE) return failed("read");
        }
        return Outcome::failure("the journal holds no pass %lu of this directory", static_cast<unsigned long>(id));
    }

    Outcome stretches(uint32_t pass,
                      FunctionRef<bool(int16_t firstRecord, const uint8_t* bytes, size_t length)> each) override {
        if (Outcome ready = prepare(false); !ready) return ready;
        if (!db_.isOpen()) return Outcome::success();
        sqlite3_stmt* list = statement(
            "SELECT first_record, data FROM entries WHERE stretch BETWEEN ?1 * 65536 AND ?1 * 65536 + 65535 "
            "ORDER BY stretch");
        if (list == nullptr) return failed("read");
        sqlite3_bind_int64(list, 1, pass);
        int step;
        bool odd = false;
        while ((step = sqlite3_step(list)) == SQLITE_ROW) {
            const sqlite3_int64 first = sqlite3_column_int64(list, 0);
            const void* data = sqlite3_column_blob(list, 1);
            const int length = sqlite3_column_bytes(list, 1);
            // A record number no record file can have is no stretch of ours.
            if (first < 0 || first > 32767 || (length > 0 && data == nullptr)) {
                odd = true;
                break;
            }
            if (!each(static_cast<int16_t>(first), static_cast<const uint8_t*>(data), static_cast<size_t>(length))) {
                step = SQLITE_DONE;
                break;
            }
        }
        sqlite3_reset(list);
        if (odd) {
            return Outcome::failure("the journal %s holds a stretch of pass %lu that no pass writes", where(),
                                    static_cast<unsigned long>(pass));
        }
        return step == SQLITE_DONE ? Outcome::success() : failed("read");
    }

private:
    Outcome beginSteps(JournalPass& pass) {
        if (Outcome ready = prepare(true); !ready) return ready;
        if (Outcome opened = transaction(); !opened) return opened;
        if (!newName_.empty()) {
            if (exec(Schema) != SQLITE_OK) return failed("made");
            if (Outcome kept = keepIdentity(); !kept) return kept;
        } else if (identityGiven_) {
            // Another run made the journal meanwhile: its identity is the one
            // (the module asks again once the pass is begun).
            if (Outcome read = storedIdentity(); !read) return read;
            identityGiven_ = false;
        }
        // A journal whose identity was taken from it keeps the new one its
        // first pass is made with.
        if (Outcome known = storedIdentity(); !known) return known;
        if (identityLost_) {
            if (Outcome kept = keepIdentity(); !kept) return kept;
        }
        if (Outcome found = directoryRow(true); !found) return found;
        sqlite3_stmt* insert = statement(
            "INSERT INTO passes (directory, started, edit, action, value, selection, undo_of, state, layout, pid, "
            "pid_start, boot) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'running', ?8, ?9, ?10, ?11)");
        if (insert == nullptr) return failed("written");
        sqlite3_bind_int64(insert, 1, directoryId_);
        sqlite3_bind_int64(insert, 2, pass.started);
        sqlite3_bind_text(insert, 3, pass.edit, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, pass.action, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, pass.value, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, pass.selection, -1, SQLITE_TRANSIENT);
        if (pass.undoOf != 0) {
            sqlite3_bind_int64(insert, 7, pass.undoOf);
        } else {
            sqlite3_bind_null(insert, 7);
        }
        sqlite3_bind_int(insert, 8, pass.layout);
        // Read at each pass: a process forked after one pass is another.
        sqlite3_bind_int64(insert, 9, getpid());
        sqlite3_bind_int64(insert, 10, processStart(static_cast<long>(getpid())));
        sqlite3_bind_text(insert, 11, bootId().c_str(), -1, SQLITE_STATIC);
        if (stepOnce(insert) != SQLITE_DONE) return failed("written");
        pass.id = static_cast<uint32_t>(db_.lastInsertId());
        pass.state = JournalPass::State::Running;
        std::memcpy(pass.directoryToken, directoryToken_, sizeof directoryToken_);
        pass.knownByPathOnly = directoryByPath_;
        stretchBytes_.clear();
        if (!marks_.set(markFd_, pass.id)) {
            return Outcome::failure("the journal %s could not be locked: %s", where(), std::strerror(errno));
        }
        return Outcome::success();
    }

    Outcome planSteps(uint32_t pass, int16_t firstRecord, const uint8_t* bytes, size_t length) {
        if (Outcome ready = prepare(true); !ready) return ready;
        if (Outcome opened = transaction(); !opened) return opened;
        sqlite3_stmt* put = length == 0 ? statement("DELETE FROM entries WHERE stretch = ?1 * 65536 + ?2")
                                        : statement(
                                              "INSERT OR REPLACE INTO entries (stretch, pass, first_record, data) "
                                              "VALUES (?1 * 65536 + ?2, ?1, ?2, ?3)");
        if (put == nullptr) return failed("written");
        sqlite3_bind_int64(put, 1, pass);
        sqlite3_bind_int(put, 2, firstRecord);
        if (length > 0) sqlite3_bind_blob(put, 3, bytes, static_cast<int>(length), SQLITE_STATIC);
        if (stepOnce(put) != SQLITE_DONE) return failed("written");
        stretchBytes_[firstRecord] = length;
        return Outcome::success();
    }

    Outcome commitSteps(uint32_t pass, const JournalSeal& seal) {
        if (Outcome ready = prepare(true); !ready) return ready;
        if (Outcome opened = transaction(); !opened) return opened;
        sqlite3_stmt* sealed = statement(
            "UPDATE passes SET matched = ?2, planned = ?3, entries = ?3, seal = ?4, bytes = ?5, proof = ?6 WHERE id = "
            "?1");
        if (sealed == nullptr) return failed("written");
        size_t bytes = 0;
        for (const auto& stretch : stretchBytes_) bytes += stretch.second;
        sqlite3_bind_int64(sealed, 1, pass);
        sqlite3_bind_int64(sealed, 2, seal.matched);
        sqlite3_bind_int64(sealed, 3, seal.entries);
        sqlite3_bind_int64(sealed, 4, static_cast<sqlite3_int64>(seal.sum));
        sqlite3_bind_int64(sealed, 5, static_cast<sqlite3_int64>(bytes));
        sqlite3_bind_int64(sealed, 6, static_cast<sqlite3_int64>(seal.proof));
        if (stepOnce(sealed) != SQLITE_DONE) return failed("written");
        if (Outcome committed = commitNow(); !committed) return committed;
        if (!newName_.empty()) return nameNewJournal();
        if (Outcome room = reserveEndRoom(); !room) return room;
        // What was synced is the journal's only if its files are still the
        // ones this run opened.
        return ownFilesStand();
    }

    // Room in the log for the end of the pass, taken before the first record
    // is written: a disk that fills while the records are written cannot keep
    // the pass from recording that it got to its end. The log's blocks past
    // its end are allocated (its size stays), where the end's frames go; a
    // file system that cannot allocate so is left as it is. A journal in the
    // rollback mode (a new one) rewrites its pages in place and needs none.
    Outcome reserveEndRoom() {
        const int fd = ::open((database_ + "-wal").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return Outcome::success();
        constexpr off_t EndRoom = 8 * (16384 + 24);  // frames of a few pages, each with its header
        struct stat st;
        int taken = -1;
        int error = 0;
        if (fstat(fd, &st) == 0) {
            while ((taken = fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, EndRoom)) != 0 && errno == EINTR) {}
            error = taken != 0 ? errno : 0;
        }
        close(fd);
        if (taken == 0 || error == 0 || error == EOPNOTSUPP || error == ENOSYS) return Outcome::success();
        return Outcome::failure("the journal %s has no room for the end of the pass: %s", where(),
                                std::strerror(error));
    }

    // The new journal's first commit is on disk under the name of its own:
    // now it takes the journal's name, unless another run gave a journal
    // that name meanwhile. Then the connection moves to the name.
    Outcome nameNewJournal() {
        if (link(newName_.c_str(), database_.c_str()) != 0) {
            const int error = errno;
            return Outcome::failure(error == EEXIST ? "another run made the journal %s at the same moment; nothing "
                                                      "was written: run the edit again"
                                                    : "the journal %s could not be made: %s",
                                    where(), std::strerror(error));
        }
        // The name is the journal's only once the directory is on disk: a
        // failed sync takes it back, and the pass writes nothing.
        if (syncDirectory(makerFd_) != 0) {
            const int error = errno;
            unlink(database_.c_str());
            return Outcome::failure("the journal %s could not be made: its directory could not be synced: %s", where(),
                                    std::strerror(error));
        }
        unlink(newName_.c_str());
        newName_.clear();
        endMaking();
        closeDatabase();
        logAtOpen_ = fileAt(database_ + "-wal");
        if (Outcome opened = connect(); !opened) return opened;
        if (Outcome watched = watchOwnFiles(); !watched) return watched;
        // The new journal turns to a log at the end of its first pass.
        foldWanted_ = true;
        return Outcome::success();
    }

    Outcome finishSteps(uint32_t pass, const JournalCounts& counts, std::vector<JournalDrop>* dropped) {
        if (Outcome ready = prepare(true); !ready) return ready;
        if (foldWanted_) {
            // The new journal's rollback mode becomes the log it keeps from
            // now; while another run is at the journal, a later end of a pass
            // does it (each run looks at the mode as it opens the journal).
            foldWanted_ = exec("PRAGMA journal_mode = WAL") != SQLITE_OK;
        }
        // The end of a pass need not reach the disk before the run goes on:
        // lost to a power cut, it leaves a pass that was cut short, whose
        // entries are all there.
        exec("PRAGMA synchronous = NORMAL");
        Outcome ended = endAndBound(pass, counts, dropped);
        if (ended && logBytes() > LogFoldBytes) {
            // Folded into the database while no record waits, and begun
            // again at once, so that the next pass appends to a log.
            db_.setWait(200);
            if (db_.foldLog() == SQLITE_OK) exec(SetSchemaVersion);
            db_.setWait(WaitMilliseconds);
        }
        exec("PRAGMA synchronous = FULL");
        if (ended) ended = ownFilesStand();
        return ended;
    }

    Outcome endAndBound(uint32_t pass, const JournalCounts& counts, std::vector<JournalDrop>* dropped) {
        if (Outcome opened = transaction(); !opened) return opened;
        sqlite3_stmt* end = statement(
            "UPDATE passes SET state = 'done', matched = ?2, changed = ?3, not_written = ?4, ended = 1 "
            "WHERE id = ?1 AND state = 'running'");
        if (end == nullptr) return failed("written");
        sqlite3_bind_int64(end, 1, pass);
        sqlite3_bind_int64(end, 2, counts.matched);
        sqlite3_bind_int64(end, 3, counts.changed);
        sqlite3_bind_int64(end, 4, counts.notWritten);
        if (stepOnce(end) != SQLITE_DONE) return failed("written");
        // The end first, on its own (a few pages, in the room the commit of
        // the plan took); then the bound, whose drops touch many pages: a
        // bound that cannot be kept now is kept at the end of a later pass.
        if (Outcome committed = commitNow(); !committed) return committed;
        if (Outcome opened = transaction(); !opened) return Outcome::success();
        if (Outcome bounded = bound(pass, dropped); !bounded) {
            rollBack();
            if (dropped != nullptr) dropped->clear();
            return Outcome::success();
        }
        if (Outcome committed = commitNow(); !committed && dropped != nullptr) dropped->clear();
        return Outcome::success();
    }

    // A directory of the journal, as the bound sees it.
    struct Place {
        bool there = false;
        std::string path;
        int64_t kept = 0;  // of its newest passes, seen so far
        uint32_t dropped = 0;
    };

    // A pass the bound may drop.
    struct Candidate {
        uint32_t id;
        sqlite3_int64 directory;
        bool gone;
        int64_t bytes;
    };

    // Keeps the journal within its bounds. Each directory that is there
    // keeps its newest passes (bounds_.perDirectory) whatever the others
    // do; of the rest, the passes of directories that are gone go first,
    // then the oldest, until the journal holds no more than bounds_.passes
    // passes and bounds_.bytes bytes of entries. A pass still running
    // stays. The passes of other directories that are there which went are
    // told in `dropped`.
    Outcome bound(uint32_t current, std::vector<JournalDrop>* dropped) {
        sqlite3_stmt* totals = statement("SELECT COUNT(*), COALESCE(SUM(bytes), 0) FROM passes");
        if (totals == nullptr) return failed("read");
        int64_t count = 0;
        int64_t bytes = 0;
        if (sqlite3_step(totals) == SQLITE_ROW) {
            count = sqlite3_column_int64(totals, 0);
            bytes = sqlite3_column_int64(totals, 1);
        }
        sqlite3_reset(totals);
        if (count <= bounds_.passes && bytes <= bounds_.bytes) return Outcome::success();

        std::map<sqlite3_int64, Place> places;
        if (!placesOfDirectories(places)) return failed("read");
        std::vector<Candidate> candidates;
        if (!candidatesToDrop(current, places, candidates)) return failed("read");
        for (const Candidate& c : candidates) {
            if (count <= bounds_.passes && bytes <= bounds_.bytes) break;
            if (!dropPass(c.id)) return failed("written");
            --count;
            bytes -= c.bytes;
            if (!c.gone) ++places[c.directory].dropped;
        }
        exec("DELETE FROM directories WHERE id NOT IN (SELECT directory FROM passes)");
        if (dropped != nullptr) {
            for (const auto& [id, place] : places) {
                if (id != directoryId_ && place.dropped != 0)
                    dropped->push_back(JournalDrop{place.path, place.dropped});
            }
        }
        return Outcome::success();
    }

    // The journal's directories, each there or gone; false when they cannot
    // be read.
    bool placesOfDirectories(std::map<sqlite3_int64, Place>& places) {
        sqlite3_stmt* dirs = statement("SELECT id, path, device, inode, birth, token, marked FROM directories");
        if (dirs == nullptr) return false;
        while (sqlite3_step(dirs) == SQLITE_ROW) {
            const sqlite3_int64 id = sqlite3_column_int64(dirs, 0);
            const unsigned char* path = sqlite3_column_text(dirs, 1);
            Place& place = places[id];
            if (path != nullptr) place.path = reinterpret_cast<const char*>(path);
            // Gone only when nothing with its identity stands at its last path.
            Identity now;
            int error = 0;
            place.there =
                id == directoryId_ ||
                (path != nullptr && identify(place.path, -1, identity_.id, now, error) && rowIs(now, dirs, 2));
        }
        sqlite3_reset(dirs);
        return true;
    }

    // The passes beyond what each directory that is there keeps, but the
    // current one and those still running: gone first, then oldest first.
    // False when they cannot be read.
    bool candidatesToDrop(uint32_t current, std::map<sqlite3_int64, Place>& places,
                          std::vector<Candidate>& candidates) {
        sqlite3_stmt* all = statement(
            "SELECT id, directory, bytes, state = 'running', pid, pid_start, boot FROM passes ORDER BY id DESC");
        if (all == nullptr) return false;
        int step;
        while ((step = sqlite3_step(all)) == SQLITE_ROW) {
            const auto id = static_cast<uint32_t>(sqlite3_column_int64(all, 0));
            const sqlite3_int64 directory = sqlite3_column_int64(all, 1);
            // A pass whose directory has no row is of no directory that is there.
            const auto known = places.find(directory);
            const bool there = known != places.end() && known->second.there;
            if (there && known->second.kept++ < bounds_.perDirectory) continue;
            if (id == current) continue;
            if (sqlite3_column_int(all, 3) != 0 && stillRunning(id, all, 4)) continue;
            candidates.push_back(Candidate{id, directory, !there, sqlite3_column_int64(all, 2)});
        }
        sqlite3_reset(all);
        if (step != SQLITE_DONE) return false;
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.gone != b.gone ? a.gone : a.id < b.id;
        });
        return true;
    }

    Outcome markUndoneSteps(uint32_t pass, uint32_t restored, uint32_t left, bool complete) {
        if (Outcome ready = prepare(true); !ready) return ready;
        if (Outcome opened = transaction(); !opened) return opened;
        sqlite3_stmt* undone = statement(
            "UPDATE passes SET state = CASE WHEN ?4 THEN 'undone' ELSE 'partly undone' END, "
            "restored = restored + ?2, left_count = ?3 WHERE id = ?1 AND state <> 'undone'");
        if (undone == nullptr) return failed("written");
        sqlite3_bind_int64(undone, 1, pass);
        sqlite3_bind_int64(undone, 2, restored);
        sqlite3_bind_int64(undone, 3, left);
        sqlite3_bind_int(undone, 4, complete ? 1 : 0);
        if (stepOnce(undone) != SQLITE_DONE) return failed("written");
        if (Outcome moved = redoneSteps(pass, restored, complete); !moved) return moved;
        return commitNow();
    }

    // The undo `pass` was taken back, `restored` of its records written
    // back (`complete`: all of them): the pass it had taken back is done
    // again, whole where this undo left nothing and no other undo of it is
    // in effect (done, or cut short as before), else partly undone. Down the
    // chain beyond it (the pass that one took back, when it was an undo too,
    // is taken back again, and so on, turn by turn) the journal cannot tell
    // how far each is in effect: where records were written back, one that
    // would show it wholly on the other side shows it partly undone.
    Outcome redoneSteps(uint32_t pass, uint32_t restored, bool complete) {
        sqlite3_stmt* chain = statement("SELECT undo_of FROM passes WHERE id = ?1 AND action = 'undo'");
        sqlite3_stmt* others = statement(
            "SELECT count(*) FROM passes WHERE action = 'undo' AND undo_of = ?1 AND id <> ?2 AND state <> 'undone'");
        sqlite3_stmt* whole = statement(
            "UPDATE passes SET state = CASE WHEN ended THEN 'done' ELSE 'running' END, "
            "restored = max(0, restored - ?2), left_count = 0 WHERE id = ?1");
        sqlite3_stmt* partly =
            statement("UPDATE passes SET state = 'partly undone', restored = max(0, restored - ?2) WHERE id = ?1");
        sqlite3_stmt* deeper = statement(
            "UPDATE passes SET state = 'partly undone' WHERE id = ?1 AND "
            "CASE WHEN ?2 THEN state = 'undone' ELSE state IN ('done', 'running') END");
        if (chain == nullptr || others == nullptr || whole == nullptr || partly == nullptr || deeper == nullptr) {
            return failed("written");
        }
        uint32_t undo = pass;
        for (int depth = 1;; ++depth) {
            sqlite3_bind_int64(chain, 1, undo);
            int step = sqlite3_step(chain);
            const auto next = step == SQLITE_ROW ? static_cast<uint32_t>(sqlite3_column_int64(chain, 0)) : 0;
            sqlite3_reset(chain);
            if (step != SQLITE_ROW && step != SQLITE_DONE) return failed("read");
            // Ids go down the chain; a row that says otherwise ends it.
            if (next == 0 || next >= undo) return Outcome::success();
            if (depth == 1) {
                sqlite3_bind_int64(others, 1, next);
                sqlite3_bind_int64(others, 2, undo);
                step = sqlite3_step(others);
                const int64_t inEffect = step == SQLITE_ROW ? sqlite3_column_int64(others, 0) : -1;
                sqlite3_reset(others);
                if (inEffect < 0) return failed("read");
                sqlite3_stmt* move = complete && inEffect == 0 ? whole : restored > 0 ? partly : nullptr;
                if (move != nullptr) {
                    sqlite3_bind_int64(move, 1, next);
                    sqlite3_bind_int64(move, 2, restored);
                    if (stepOnce(move) != SQLITE_DONE) return failed("written");
                }
            } else if (restored > 0) {
                // Given back at odd depths, taken back again at even ones.
                sqlite3_bind_int64(deeper, 1, next);
                sqlite3_bind_int(deeper, 2, depth % 2);
                if (stepOnce(deeper) != SQLITE_DONE) return failed("written");
            }
            undo = next;
        }
    }

    Outcome commitNow() {
        inTransaction_ = false;
        if (Outcome named = logNamed(); !named) {
            exec("ROLLBACK");
            return named;
        }
        if (exec("COMMIT") != SQLITE_OK) {
            const Outcome failure = failed("written");
            exec("ROLLBACK");
            return failure;
        }
        return Outcome::success();
    }

    // Opens the database (making it, when `create`, with its directory).
    // Without `create` a missing database is no failure: there is nothing
    // to read, and db_ stays null.
    Outcome prepare(bool create) {
        if (!problem_.ok()) return problem_;
        if (db_.isOpen()) return Outcome::success();
        return open(create);
    }

    Outcome open(bool create) {
        // SQLite opens no path longer than this, nor one of its side files.
        constexpr size_t LongestPath = 512 - sizeof "-journal";
        if (database_.size() > LongestPath) {
            return refuse("the journal " + database_ + " cannot be opened: its path is " +
                          std::to_string(database_.size()) + " bytes long, and SQLite opens none longer than " +
                          std::to_string(LongestPath) + "; choose a shorter place with --journal DIR");
        }
        struct stat st;
        if (lstat(directory_.c_str(), &st) != 0) {
            if (!create) return Outcome::success();
            if (Outcome made = makeParents(directory_); !made) {
                return refuse(std::string("the journal cannot be kept: ") + made.why());
            }
            if (lstat(directory_.c_str(), &st) != 0) {
                return refuse("the journal cannot be kept: " + directory_ + " is missing: " + reason(errno));
            }
        }
        if (Outcome safe = onlyTheUsers(directory_, st, true); !safe) {
            return refuse(std::string("the journal cannot be kept: ") + safe.why());
        }
        fileMode_ = journalFileMode(st);
        if (lstat(database_.c_str(), &st) != 0) {
            if (errno != ENOENT) return refuse("the journal " + database_ + " cannot be read: " + reason(errno));
            if (!create) return Outcome::success();
            return makeOrWait();
        }
        return openMade(st);
    }

    // One run makes the journal; another that comes at the same moment
    // waits for it and then uses it.
    Outcome makeOrWait() {
        makerFd_ = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (makerFd_ < 0) return refuse("the journal cannot be kept: " + directory_ + ": " + reason(errno));
        // Not longer than any wait for the journal: a maker that was
        // stopped would keep this run waiting for ever.
        if (!withinTheWait([this] { return flock(makerFd_, LOCK_EX | LOCK_NB) == 0; })) {
            endMaking();
            return Outcome::failure("%s", heldOr(journalMaker(), "the journal " + database_ +
                                                                     " is being made by another run; try again "
                                                                     "once it ends")
                                              .c_str());
        }
        struct stat st;
        if (lstat(database_.c_str(), &st) != 0) return makeNew();
        endMaking();
        return openMade(st);
    }

    // Opens the journal that exists, as `st` found it.
    Outcome openMade(const struct stat& st) {
        if (Outcome safe = onlyTheUsers(database_, st, false); !safe) {
            return refuse(std::string("the journal cannot be kept: ") + safe.why());
        }
        markFd_ = ::open(database_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (markFd_ < 0) return refuse("the journal " + database_ + " cannot be opened: " + reason(errno));
        struct stat opened;
        if (fstat(markFd_, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
            return refuse("the journal " + database_ + " changed while it was opened");
        }
        // Before SQLite reads the log: once a connection has taken the part
        // of it that counts, a writer appends where the damage begins and
        // what came after it is gone for good.
        bool lost = false;
        if (Outcome looked = lookAtLog(lost); !looked) {
            // Nothing of the journal is held: a later pass of the run tries
            // again.
            closeIndex();
            close(markFd_);
            markFd_ = -1;
            return looked;
        }
        logAtOpen_ = fileAt(database_ + "-wal");
        if (Outcome connected = connect(); !connected) return connected;
        if (lost) {
            // A log that lost commits refuses the journal, reads and writes
            // alike. A pass would take the ids of the passes lost, and those
            // passes may have written their records, which then could never
            // be undone, nor told apart from the new pass's; its commit
            // would also write over the frames lost, which as they stand
            // can still be mended by hand. And a journal that lists what is
            // left without a word would hide that passes are missing: the
            // module shows a failure of the journal, and no warning beside
            // what it lists.
            return refuse("the journal's log is damaged: passes after " + std::to_string(newestPass()) + " are lost");
        }
        if (Outcome watched = watchOwnFiles(); !watched) return refuse(watched.why());
        return schema();
    }

    // Whether the log lost commits (logLosesCommits). Looked at once as it
    // stands, while other runs may be writing to it: a frame read as it was
    // being written may look broken with a commit after it. What looks lost
    // is looked at again with the log held still (holdLog), and told only
    // if it still is. A failure: the log could not be held within the wait.
    Outcome lookAtLog(bool& lost) {
        lost = false;
        const int log = ::open((database_ + "-wal").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (log < 0) return Outcome::success();
        const uint32_t pageSize = pageSizeOfDatabase(markFd_);
        Outcome looked = Outcome::success();
        if (logLosesCommits(log, pageSize)) {
            if (holdLog()) {
                lost = logLosesCommits(log, pageSize);
                letLogGo(indexFd_, markFd_);
            } else {
                looked = Outcome::failure(
                    "%s", heldOr(journalHolder(), "the journal " + database_ + " could not be read: database is locked")
                              .c_str());
            }
        }
        close(log);
        return looked;
    }

    // Holds the log still (holdLogStill); this run has no connection yet.
    bool holdLog() {
        if (indexFd_ < 0) {
            indexFd_ = ::open((database_ + "-shm").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, fileMode_);
        }
        return holdLogStill(indexFd_, markFd_);
    }

    // The id of the newest pass the journal holds, 0 when none.
    sqlite3_int64 newestPass() {
        sqlite3_int64 newest = 0;
        if (sqlite3_stmt* max = statement("SELECT COALESCE(MAX(id), 0) FROM passes")) {
            if (sqlite3_step(max) == SQLITE_ROW) newest = sqlite3_column_int64(max, 0);
            sqlite3_reset(max);
        }
        return newest;
    }

    // The process that holds the lock a wait of this run ran out on
    // (lockingProcess), 0 when it cannot be told.
    long journalHolder() {
        if (indexFd_ < 0) indexFd_ = ::open((database_ + "-shm").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        return lockingProcess(indexFd_, markFd_);
    }

    // The run that makes the journal while this one waits for it: the
    // process whose id names the new journal (JournalFileName.new-PID),
    // while it is there; 0 when none is.
    long journalMaker() const {
        long maker = 0;
        eachNewJournal([&](int, const char*, const char* pidText) {
            char* end = nullptr;
            const long pid = std::strtol(pidText, &end, 10);
            if (*end == '\0' && pid > 0 && pid != getpid() && processStart(pid) != 0) maker = pid;
        });
        return maker;
    }

    // Calls `each` with the directory's descriptor, the name and the pid's
    // text of every new journal (JournalFileName.new-PID) in the journal's
    // directory.
    template <class Each>
    void eachNewJournal(Each each) const {
        DIR* listing = opendir(directory_.c_str());
        if (listing == nullptr) return;
        const std::string stem = std::string(JournalFileName) + ".new-";
        while (const dirent* entry = readdir(listing)) {
            if (std::strncmp(entry->d_name, stem.c_str(), stem.size()) == 0) {
                each(dirfd(listing), entry->d_name, entry->d_name + stem.size());
            }
        }
        closedir(listing);
    }

    // "the journal ... is held by process PID (NAME); try again once it
    // ends" for a holder that can be told, else `otherwise`.
    std::string heldOr(long pid, const std::string& otherwise) const {
        if (pid <= 0) return otherwise;
        const std::string name = processName(pid);
        return "the journal " + database_ + " is held by process " + std::to_string(pid) +
               (name.empty() ? "" : " (" + name + ")") + "; try again once it ends";
    }

    // The same for a failure of SQLite, where it is a wait that ran out.
    std::string busyOr(const std::string& otherwise) {
        const int code = db_.errorCode() & 0xFF;
        return code == SQLITE_BUSY || code == SQLITE_PROTOCOL ? heldOr(journalHolder(), otherwise) : otherwise;
    }

    // A new journal: made under a name of its own, 0600 (0660 in a directory
    // shared with a group), in the rollback
    // mode that keeps its undo data in memory; see nameNewJournal().
    Outcome makeNew() {
        // A journal being made is the maker's alone, and only while it holds
        // the directory's lock, which this run does now: one left by a run
        // that died making it is of no use to anyone.
        eachNewJournal([](int directory, const char* name, const char*) { unlinkat(directory, name, 0); });
        newName_ = database_ + ".new-" + std::to_string(getpid());
        markFd_ = ::open(newName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode_);
        // Whatever the umask: SQLite gives its log and index the database's
        // mode, and a shared journal's files are the group's to write.
        if (markFd_ >= 0 && fchmod(markFd_, fileMode_) != 0) {
            const int error = errno;
            ::close(markFd_);
            markFd_ = -1;
            unlink(newName_.c_str());
            errno = error;
        }
        if (markFd_ < 0) {
            const int error = errno;
            newName_.clear();
            endMaking();
            return refuse("the journal " + database_ + " cannot be made: " + reason(error));
        }
        Outcome connected = connect(newName_);
        // Pages of 16 KiB: a pass's entries go to the log in a quarter of
        // the frames, each a write of its header and one of its page, and
        // the log is read back at an open in a quarter of the reads.
        if (connected &&
            (exec("PRAGMA page_size = 16384") != SQLITE_OK || exec("PRAGMA journal_mode = MEMORY") != SQLITE_OK)) {
            connected = failed("made");
        }
        if (!connected) {
            dropNewJournal();
            return connected;
        }
        return Outcome::success();
    }

    // Closes and deletes the new journal this run was making, and lets
    // another run make one.
    void dropNewJournal() {
        closeDatabase();
        unlink(newName_.c_str());
        newName_.clear();
        if (markFd_ >= 0) close(markFd_);
        markFd_ = -1;
        endMaking();
    }

    Outcome connect(const std::string& file = std::string()) {
        std::string why;
        if (!db_.open(file.empty() ? database_ : file, why)) {
            return refuse("the journal " + database_ + " cannot be opened: " + why);
        }
        if (exec("PRAGMA synchronous = FULL") != SQLITE_OK || exec("PRAGMA wal_autocheckpoint = 0") != SQLITE_OK ||
            exec(DeleteInPlace) != SQLITE_OK || exec(Cache) != SQLITE_OK) {
            return refuse(busyOr("the journal " + database_ + " cannot be opened: " + db_.errorText()));
        }
        return Outcome::success();
    }

    // The schema of a journal that exists: this one, or an earlier one brought
    // up to it.
    Outcome schema() {
        const int version = schemaVersion(db_);
        if (version < 0) return refuse(busyOr("the journal " + database_ + " cannot be read: " + db_.errorText()));
        if (version > SchemaVersion) {
            return refuse("the journal " + database_ + " was made by a newer version of rosterix (schema " +
                          std::to_string(version) + ")");
        }
        // A new journal whose first pass ended before its log was begun.
        foldWanted_ = journalMode(db_) != "wal";
        if (version == SchemaVersion) return Outcome::success();
        if (version < 1 || version > 4) return refuse("the journal " + database_ + " holds no schema of rosterix");
        if (patiently("BEGIN IMMEDIATE") != SQLITE_OK) {
            return refuse(
                busyOr("the journal " + database_ + " could not be brought up to this version: " + db_.errorText()));
        }
        // A pass of an earlier version that runs would go on writing what
        // this schema no longer is.
        if (Outcome idle = noEarlierPassRuns(); !idle) {
            exec("ROLLBACK");
            return refuse(idle.why());
        }
        if (!upgradeSchema(db_, version, [this] { return keepIdentity().ok(); }) || exec("COMMIT") != SQLITE_OK) {
            const std::string why = db_.errorText();
            exec("ROLLBACK");
            identityStored_ = false;
            return refuse("the journal " + database_ + " could not be brought up to this version: " + why);
        }
        return Outcome::success();
    }

    // A success unless a pass is running whose mark another process holds.
    Outcome noEarlierPassRuns() {
        sqlite3_stmt* running = statement("SELECT id FROM passes WHERE state = 'running' ORDER BY id");
        if (running == nullptr) return failed("read");
        uint32_t busy = 0;
        while (busy == 0 && sqlite3_step(running) == SQLITE_ROW) {
            const auto id = static_cast<uint32_t>(sqlite3_column_int64(running, 0));
            if (marks_.heldByAnother(markFd_, id)) busy = id;
        }
        sqlite3_reset(running);
        if (busy == 0) return Outcome::success();
        return Outcome::failure(
            "the journal %s is in use by pass %lu of an earlier version of rosterix; run again once it ends", where(),
            static_cast<unsigned long>(busy));
    }

    // This directory's row: found by its identity, made when `create` (in
    // the transaction of the pass that needs it). Without `create`, a
    // directory the journal does not know leaves directoryId_ 0.
    //
    // A directory whose attribute holds this journal's pair is the row of
    // its device, inode and token; one whose file system keeps attributes
    // but which holds none is found as before attributes were kept (device,
    // inode and birth, else path) among the rows never given one, and is
    // given one by the first pass that writes. Where the file system keeps
    // none, device, inode and birth (else path) tell it.
    Outcome directoryRow(bool create) {
        // A row found by a reading is looked at again by the first pass that
        // writes, which puts a renamed directory's path right.
        if (directoryId_ != 0 && (!create || directoryWritten_)) return Outcome::success();
        if (Outcome known = storedIdentity(); !known) return known;
        Identity me;
        int error = 0;
        if (!identify(userDirectory_, directoryFd_, identity_.id, me, error)) {
            return Outcome::failure("%s cannot be found: %s", userDirectory_.c_str(), std::strerror(error));
        }
        DirectoryRow row;
        if (!findDirectoryRow(db_, me, row, directoryToken_)) return failed("read");
        directoryByPath_ = row.byPath;
        if (!create || (row.id != 0 && row.path == me.path && row.birth == me.birth &&
                        (row.marked || me.mark == Identity::Mark::Unkept))) {
            directoryId_ = row.id;
            directoryWritten_ = create;
            return Outcome::success();
        }
        if (row.id == 0 && !randomBytes(directoryToken_, sizeof directoryToken_)) {
            return Outcome::failure("the journal %s could not be written: no random bytes: %s", where(),
                                    std::strerror(errno));
        }
        // The attribute, where the file system keeps one: written before the
        // row, so that a row marked is one whose directory was.
        bool marked = row.marked;
        if (!marked && me.mark != Identity::Mark::Unkept) {
            marked = writeMark(userDirectory_, directoryFd_, me, identity_.id, directoryToken_);
        }
        const bool byPath = !marked && me.birth == 0;
        if (!putDirectoryRow(db_, row.id, me, directoryToken_, marked, byPath)) return failed("written");
        directoryId_ = row.id != 0 ? row.id : db_.lastInsertId();
        directoryWritten_ = true;
        directoryByPath_ = byPath;
        return Outcome::success();
    }

    // The identity the journal keeps, read once.
    Outcome storedIdentity() {
        if (identityStored_) return Outcome::success();
        sqlite3_stmt* get = statement("SELECT id, secret FROM journal WHERE one = 1");
        if (get == nullptr) return failed("read");
        const int step = sqlite3_step(get);
        const bool whole = step == SQLITE_ROW && sqlite3_column_bytes(get, 0) == sizeof identity_.id &&
                           sqlite3_column_bytes(get, 1) == sizeof identity_.secret;
        if (whole) {
            std::memcpy(identity_.id, sqlite3_column_blob(get, 0), sizeof identity_.id);
            std::memcpy(identity_.secret, sqlite3_column_blob(get, 1), sizeof identity_.secret);
        }
        sqlite3_reset(get);
        if (step != SQLITE_ROW && step != SQLITE_DONE) return failed("read");
        if (!whole) {
            // Taken from it: the passes keyed with the one it had no longer
            // verify, and the next pass that writes keeps a new one.
            identityLost_ = true;
            return chosenIdentity();
        }
        identityLost_ = false;
        identityStored_ = true;
        return Outcome::success();
    }

    // The identity a journal not made yet is to be made with: chosen once.
    Outcome chosenIdentity() {
        if (identityChosen_ || identityStored_) return Outcome::success();
        if (!randomBytes(identity_.id, sizeof identity_.id) ||
            !randomBytes(identity_.secret, sizeof identity_.secret)) {
            return Outcome::failure("the journal %s cannot be given an identity: no random bytes: %s", where(),
                                    std::strerror(errno));
        }
        identityChosen_ = true;
        return Outcome::success();
    }

    // Stores the chosen identity in a journal being made or brought up to
    // this schema (in its transaction).
    Outcome keepIdentity() {
        if (Outcome chosen = chosenIdentity(); !chosen) return chosen;
        sqlite3_stmt* put = statement("INSERT OR REPLACE INTO journal (one, id, secret) VALUES (1, ?1, ?2)");
        if (put == nullptr) return failed("made");
        sqlite3_bind_blob(put, 1, identity_.id, sizeof identity_.id, SQLITE_TRANSIENT);
        sqlite3_bind_blob(put, 2, identity_.secret, sizeof identity_.secret, SQLITE_TRANSIENT);
        if (stepOnce(put) != SQLITE_DONE) return failed("made");
        identityStored_ = true;
        identityLost_ = false;
        return Outcome::success();
    }

    // Remembers the files of the journal as this run opened them: the
    // database, and its log once there is one.
    Outcome watchOwnFiles() {
        struct stat st;
        if (markFd_ < 0 || fstat(markFd_, &st) != 0) {
            return Outcome::failure("the journal %s cannot be opened: %s", where(), std::strerror(errno));
        }
        databaseFile_ = {st.st_dev, st.st_ino};
        logWatched_ = false;
        return ownFilesStand();
    }

    // A success while the journal's paths still name the files this run
    // opened: a database or log deleted or replaced meanwhile took what was
    // written to it away from the journal.
    Outcome ownFilesStand() {
        if (!newName_.empty() || markFd_ < 0) return Outcome::success();
        struct stat st;
        auto changed = [&](const char* name, bool deleted) {
            return Outcome::failure("the journal was changed while the pass ran: %s was %s", name,
                                    deleted ? "deleted" : "replaced");
        };
        const std::string log = database_ + "-wal";
        if (lstat(database_.c_str(), &st) != 0) return changed(JournalFileName, true);
        if (st.st_dev != databaseFile_.first || st.st_ino != databaseFile_.second) {
            return changed(JournalFileName, false);
        }
        const std::string logName = std::string(JournalFileName) + "-wal";
        if (lstat(log.c_str(), &st) != 0) {
            if (logWatched_) return changed(logName.c_str(), true);
        } else if (!logWatched_) {
            logFile_ = {st.st_dev, st.st_ino};
            logWatched_ = true;
        } else if (st.st_dev != logFile_.first || st.st_ino != logFile_.second) {
            return changed(logName.c_str(), false);
        }
        return Outcome::success();
    }

    Outcome refuse(const std::string& why) {
        problem_ = Outcome::failure("%s", why.c_str());
        closeDatabase();
        return problem_;
    }

    // Lets another run make or use the journal.
    void endMaking() {
        if (makerFd_ >= 0) close(makerFd_);
        makerFd_ = -1;
    }

    void closeDatabase() {
        db_.close();
        closeIndex();
    }

    // The descriptor of the log index this run opened to lock or ask about
    // it. Closed only once the run's connection is: closing any descriptor
    // of a file lets go of every lock the process holds on it, SQLite's
    // own among them. (A run keeps one journal: another journal object of
    // the same process, as tests make, would lose its locks then.)
    void closeIndex() {
        if (indexFd_ >= 0) close(indexFd_);
        indexFd_ = -1;
    }

    // A log this run made (there was none when it opened the journal, or
    // another) is the journal's only once its name is on disk. SQLite syncs
    // the journal's directory the first time it syncs a log it opened, but
    // goes on when that sync fails: so the first commit into such a log
    // syncs the directory first, and fails, committing nothing, when that
    // fails.
    Outcome logNamed() {
        const FileId log = fileAt(database_ + "-wal");
        if (log.second == 0 || log == logAtOpen_ || log == logNamed_) return Outcome::success();
        const int fd = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = fd >= 0 && syncDirectory(fd) == 0;
        const int error = errno;
        if (fd >= 0) close(fd);
        if (!synced) {
            return Outcome::failure("the journal %s could not be written: its directory could not be synced: %s",
                                    where(), std::strerror(error));
        }
        logNamed_ = log;
        return Outcome::success();
    }

    // Deletes a pass and its entries; false when it cannot.
    bool dropPass(uint32_t id) {
        bool dropped = true;
        for (const char* sql : {"DELETE FROM entries WHERE stretch BETWEEN ?1 * 65536 AND ?1 * 65536 + 65535",
                                "DELETE FROM passes WHERE id = ?1"}) {
            sqlite3_stmt* drop = statement(sql);
            if (drop == nullptr) return false;
            sqlite3_bind_int64(drop, 1, id);
            dropped = dropped && stepOnce(drop) == SQLITE_DONE;
        }
        return dropped;
    }

    // The bytes of the log, 0 when there is none.
    off_t logBytes() const {
        struct stat st;
        return stat((database_ + "-wal").c_str(), &st) == 0 ? st.st_size : 0;
    }

    Outcome orRollBack(Outcome outcome) {
        if (!outcome.ok() && inTransaction_) rollBack();
        return outcome;
    }

    void rollBack() {
        exec("ROLLBACK");
        inTransaction_ = false;
    }

    Outcome transaction() {
        if (inTransaction_) return Outcome::success();
        if (exec("BEGIN IMMEDIATE") != SQLITE_OK) return failed("written");
        inTransaction_ = true;
        return Outcome::success();
    }

    // "the journal ... could not be read" or "... written", with SQLite's why.
    // Where it is a wait that ran out, who held the journal, when that can
    // be told.
    Outcome failed(const char* done) {
        const char* why = !db_.isOpen()                  ? "it is not open"
                          : db_.errorCode() == SQLITE_OK ? "it holds what this version cannot use"
                                                         : db_.errorText();
        return Outcome::failure("%s",
                                busyOr("the journal " + database_ + " could not be " + done + ": " + why).c_str());
    }

    int patiently(const char* sql) { return db_.patiently(sql); }
    int exec(const char* sql) { return db_.exec(sql); }
    sqlite3_stmt* statement(const char* sql) { return db_.statement(sql); }

    void readPass(sqlite3_stmt* row, JournalPass& pass) {
        auto text = [row](int column, char* out, size_t size) {
            const unsigned char* value = sqlite3_column_text(row, column);
            std::snprintf(out, size, "%s", value != nullptr ? reinterpret_cast<const char*>(value) : "");
        };
        auto count = [row](int column) {
            const sqlite3_int64 n = sqlite3_column_int64(row, column);
            return n < 0 ? 0u : n > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
        };
        pass = JournalPass{};
        pass.id = count(0);
        pass.started = sqlite3_column_int64(row, 1);
        text(2, pass.edit, sizeof pass.edit);
        text(3, pass.action, sizeof pass.action);
        text(4, pass.value, sizeof pass.value);
        text(5, pass.selection, sizeof pass.selection);
        pass.undoOf = count(6);
        char state[16];
        text(7, state, sizeof state);
        if (std::strcmp(state, stateWord(JournalPass::State::Done)) == 0) {
            pass.state = JournalPass::State::Done;
        } else if (std::strcmp(state, stateWord(JournalPass::State::Undone)) == 0) {
            pass.state = JournalPass::State::Undone;
        } else if (std::strcmp(state, stateWord(JournalPass::State::PartlyUndone)) == 0) {
            pass.state = JournalPass::State::PartlyUndone;
        } else {
            pass.state = stillRunning(pass.id, row, 20) ? JournalPass::State::Running : JournalPass::State::CutShort;
        }
        pass.matched = count(8);
        pass.planned = count(9);
        pass.changed = count(10);
        pass.notWritten = count(11);
        pass.restored = count(12);
        pass.left = count(13);
        pass.sealed = sqlite3_column_type(row, 14) != SQLITE_NULL && sqlite3_column_type(row, 15) != SQLITE_NULL;
        pass.entries = count(14);
        pass.sum = static_cast<uint64_t>(sqlite3_column_int64(row, 15));
        if (const unsigned char* path = sqlite3_column_text(row, 16))
            pass.directory = reinterpret_cast<const char*>(path);
        const sqlite3_int64 layout = sqlite3_column_int64(row, 17);
        pass.layout = layout >= 0 && layout <= 0xFF ? static_cast<uint8_t>(layout) : 0;
        if (sqlite3_column_bytes(row, 18) == sizeof pass.directoryToken) {
            std::memcpy(pass.directoryToken, sqlite3_column_blob(row, 18), sizeof pass.directoryToken);
        }
        pass.proof = static_cast<uint64_t>(sqlite3_column_int64(row, 19));
        pass.knownByPathOnly = sqlite3_column_int(row, 23) != 0;
        pass.counted = sqlite3_column_int(row, 24) != 0;
    }

    // Whether a pass in state 'running' still runs: its mark is held, or
    // the process that began it (pid, start and boot at `column` of `row`)
    // is still there. A process's own passes are known by its marks alone.
    bool stillRunning(uint32_t id, sqlite3_stmt* row, int column) const {
        if (marks_.heldHere(id) || marks_.heldByAnother(markFd_, id)) return true;
        const unsigned char* boot = sqlite3_column_text(row, column + 2);
        return processStillThere(sqlite3_column_int64(row, column), sqlite3_column_int64(row, column + 1),
                                 reinterpret_cast<const char*>(boot));
    }

    std::string directory_;
    std::string database_;
    std::string userDirectory_;
    int directoryFd_ = -1;  // the user-file directory as the host opened it, -1 for none: its path
    JournalBounds bounds_;
    JournalIdentity identity_;     // the journal's, once stored or chosen
    bool identityStored_ = false;  // read from the journal, or kept in it
    bool identityChosen_ = false;  // chosen for a journal not made yet
    bool identityGiven_ = false;   // and given out so
    bool identityLost_ = false;    // the journal's row of it is gone: a chosen one takes its place
    DirectoryToken directoryToken_ = {};
    bool directoryByPath_ = false;
    RunningMarks marks_;
    FileId databaseFile_{};
    FileId logFile_{};
    bool logWatched_ = false;
    FileId logAtOpen_{};   // the log as this run found it before it connected, {0, 0} for none
    FileId logNamed_{};    // a log this run made whose name it has synced
    Outcome problem_;      // why the journal cannot be had, once found
    std::string newName_;  // a new journal's own name until its first commit is on disk
    SqliteConnection db_;
    sqlite3_int64 directoryId_ = 0;
    bool directoryWritten_ = false;  // the row has been made or put right by this run
    int markFd_ = -1;                // the database file, for the running marks
    mode_t fileMode_ = 0600;         // of the journal's files, as its directory is shared or not
    int makerFd_ = -1;               // the journal's directory, locked while this run makes the journal
    int indexFd_ = -1;               // the log index (-shm), once this run locked or asked about it
    bool inTransaction_ = false;
    bool foldWanted_ = false;                 // the journal is to turn to a log at the end of the pass
    std::map<int16_t, size_t> stretchBytes_;  // of the pass being planned
};

#undef PassColumns

}  // namespace

std::string journalDirectory(const std::string& chosen, const char* stateHome, const char* home) {
    if (!chosen.empty()) return chosen;
    // A relative XDG_STATE_HOME is to be ignored.
    if (stateHome != nullptr && stateHome[0] == '/') return std::string(stateHome) + "/rosterix";
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/rosterix";
    return {};
}

std::unique_ptr<Journal> openSqliteJournal(const std::string& journalDir, const std::string& userDirectory,
                                           const JournalBounds& bounds, int directoryFd) {
    return std::make_unique<SqliteJournal>(journalDir, userDirectory, bounds, directoryFd);
}

void setJournalDirectorySync(int (*call)(int fd)) { directorySync = call; }

void setJournalSleep(void (*sleep)(int microseconds)) { setWaitSleep(sleep); }

JournalChoice chooseJournal(const std::string& userDirectory, bool given, const std::string& directory, bool off,
                            int directoryFd) {
    JournalChoice choice;
    if (off) return choice;
    const std::string where =
        journalDirectory(given ? directory : std::string(), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    if (where.empty()) {
        choice.problem = Outcome::failure(
            "the journal cannot be found: neither XDG_STATE_HOME nor HOME is set; name its directory with "
            "--journal DIR or ROSTERIX_JOURNAL, or run without one with --no-journal");
        return choice;
    }
    choice.journal = openSqliteJournal(where, userDirectory, JournalBounds{}, directoryFd);
    return choice;
}

}  // namespace rosterix
