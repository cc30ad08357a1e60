// A randomized model test of the journal and undo, through the commands
// alone. Random steps (edits with random selections, undos of random passes,
// undos of undos (redos) and rollbacks, passes killed at a record write, another node's writes between steps and
// during a pass, files packed, sorted, cut, users of one name, the directory
// renamed, journal rows damaged) run against a user base, and after each
// step a model of its own says what every byte of both user files must
// hold; the test compares them whole, and history's states and ids too.
//
// The model knows the two files' layouts and what the commands promise, not
// how the journal keeps a pass: it finds the journal's database by its
// header and damages it row by row through the tables the database lists.
//
// ROSTERIX_MODEL_STEPS and ROSTERIX_MODEL_SEED run a long run instead of the
// suite's short ones (scripts/fuzz does); a failure prints the seed and the
// steps, which replay it.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/commands/Commands.h"
#include "tests/core/CrcCollision.h"
#include "tests/core/EditFixture.h"
#include "tests/core/TestJournal.h"

namespace rosterix::testing {
namespace {

// The two files as the model reads them.
constexpr size_t BbsRecord = 1016;
constexpr size_t BbsNameLength = 0x000;  // the length byte; the characters follow
constexpr size_t BbsNameRoom = 435;
constexpr size_t BbsAccess = 0x1B4;
constexpr size_t BbsLevel = 0x1C2;
constexpr size_t BbsSex = 0x3C1;
constexpr size_t TxRecord = 711;
constexpr size_t TxName = 0x000;  // NUL-terminated
constexpr size_t TxNameRoom = 129;
constexpr size_t TxLog = 0x087;
constexpr size_t TxExpiryOn = 0x0A4;
constexpr size_t TxExpiryOff = 0x0A8;

struct Field {
    EditId edit;
    bool tx;  // in UsersTx.Bbs
    size_t offset;
    size_t size;
    bool flags;
    const char* word;
};
const Field Fields[] = {
    {EditAccessFlags, false, BbsAccess, 4, true, "access"},    {EditExpiryOn, true, TxExpiryOn, 4, true, "expiry-on"},
    {EditExpiryOff, true, TxExpiryOff, 4, true, "expiry-off"}, {EditLogLevel, true, TxLog, 2, false, "log"},
    {EditSecurityLevel, false, BbsLevel, 2, false, "level"},
};

const char FlagLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";

// Flag k (A = 1 ... 6 = 32): bit k - 1 in Users.Bbs, bit 32 - k in UsersTx.Bbs.
uint32_t flagBits(const std::string& letters, bool tx) {
    uint32_t bits = 0;
    for (char c : letters) {
        const char* at = std::strchr(FlagLetters, c);
        const int k = static_cast<int>(at - FlagLetters) + 1;
        bits |= tx ? 1u << (32 - k) : 1u << (k - 1);
    }
    return bits;
}

uint32_t getLe(const std::string& image, size_t at, size_t size) {
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(image[at + i])) << (8 * i);
    return v;
}
void putLe(std::string& image, size_t at, size_t size, uint32_t v) {
    for (size_t i = 0; i < size; ++i) image[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Entry {
    int record;
    std::string identity;
    uint32_t o;
    uint32_t n;
    bool written = true;  // false: planned, but the pass was killed before it wrote it
    std::string proof;    // the record as the pass left it, its field as zeros
};

struct ModelPass {
    uint32_t id = 0;  // 0 when history never showed it
    bool undo = false;
    bool foreign = false;  // shown in history, never made by the model (a damaged id, say)
    bool copied = false;   // its rows were copied in from another journal
    // An undo the model made and knows whole: its entries are the records it
    // wrote, old the value it found and new the one it wrote, so that undo
    // of it (a redo) is predicted as any undo.
    bool redoable = false;
    // An undo of this directory the model does not know whole (killed, or of
    // a pass whose journal was damaged): undo of it would write what the
    // model cannot tell, so the steps leave it alone.
    bool opaque = false;
    ModelPass* undoOf = nullptr;  // of an undo: the pass it took back, where the model knows it
    bool cutShort = false;               // its state before any undo was cut short
    int field = 0;  // index of Fields
    std::vector<Entry> entries;
    enum class State { Done, CutShort, Partly, Undone } state = State::Done;
    bool tainted = false;  // the journal was damaged since it was made
    bool dropped = false;  // gone from history before older passes (said once)
    std::string what;
};

const char* stateWord(ModelPass::State s) {
    switch (s) {
        case ModelPass::State::Done: return "done";
        case ModelPass::State::CutShort: return "cut short";
        case ModelPass::State::Partly: return "partly undone";
        case ModelPass::State::Undone: return "undone";
    }
    return "?";
}

// What undo must do with one entry.
struct Verdict {
    enum Kind { Restore, Back, PastEnd, OtherUser, Ambiguous, ChangedSince, Gone } kind;
    uint32_t value = 0;  // Restore: the field's value after the undo
    int record = -1;     // Restore: the record it is written to, where the user is now
};
const char* verdictWord(Verdict::Kind k) {
    static const char* const words[] = {"restore",
                                        "back already",
                                        "left: past the end",
                                        "left: another user",
                                        "left: name stands twice",
                                        "left: changed since",
                                        "left: no longer in the file"};
    return words[k];
}

class JournalModel : public EditFixture {
protected:
    JournalModel() : userDir(dir.path()), journalDir(dir.file("journal")), journal(host.data(), journalDir, userDir) {
        host.seconds = 1798000000;
    }

    // --- the files -------------------------------------------------------
    // In a directory of their own, which a step may rename.
    std::string usersBbsPath() const { return userDir + "/Users.Bbs"; }
    std::string usersTxPath() const { return userDir + "/UsersTx.Bbs"; }
    std::string usersBbs() const { return sample::readFile(usersBbsPath()); }
    std::string usersTx() const { return sample::readFile(usersTxPath()); }

    size_t bbsCount() const { return bbs.size() / BbsRecord; }
    size_t txCount() const { return tx.size() / TxRecord; }
    std::string& image(bool inTx) { return inTx ? tx : bbs; }
    static size_t recordSize(bool inTx) { return inTx ? TxRecord : BbsRecord; }

    static std::string identityIn(const std::string& file, bool inTx, size_t r) {
        if (inTx) {
            const char* p = file.data() + r * TxRecord + TxName;
            return std::string(p, strnlen(p, TxNameRoom));
        }
        const size_t at = r * BbsRecord;
        const size_t length = std::min<size_t>(static_cast<uint8_t>(file[at + BbsNameLength]), BbsNameRoom);
        return file.substr(at + 1, length) + file[at + BbsSex];
    }
    std::string bbsName(size_t r) const {
        const size_t at = r * BbsRecord;
        return bbs.substr(at + 1, std::min<size_t>(static_cast<uint8_t>(bbs[at]), BbsNameRoom));
    }
    // The record as it stands, the field of edit f as zeros: what an entry
    // proves of it.
    static std::string proofIn(const std::string& file, int f, size_t r) {
        const Field& fd = Fields[f];
        std::string bytes = file.substr(r * recordSize(fd.tx), recordSize(fd.tx));
        for (size_t i = 0; i < fd.size; ++i) bytes[fd.offset + i] = '\0';
        return bytes;
    }
    uint32_t field(int f, size_t r) {
        const Field& fd = Fields[f];
        return getLe(image(fd.tx), r * recordSize(fd.tx) + fd.offset, fd.size);
    }
    void setField(std::string& file, int f, size_t r, uint32_t v) {
        const Field& fd = Fields[f];
        putLe(file, r * recordSize(fd.tx) + fd.offset, fd.size, v);
    }
    void setName(size_t r, const std::string& name) {
        bbs[r * BbsRecord] = static_cast<char>(name.size());
        bbs.replace(r * BbsRecord + 1, name.size(), name);
        if (r < txCount()) {
            tx.replace(r * TxRecord + TxName, name.size(), name);
            tx[r * TxRecord + TxName + name.size()] = '\0';
        }
    }
    void writeFiles() {
        ASSERT_TRUE(sample::writeFile(usersBbsPath(), bbs) && sample::writeFile(usersTxPath(), tx));
        host.setUserCount(static_cast<uint16_t>(bbsCount()));
    }

    // --- random values ---------------------------------------------------
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng() % n); }
    bool chance(int percent) { return below(100) < static_cast<uint32_t>(percent); }
    std::string letters() {
        std::string s;
        const int n = 1 + static_cast<int>(below(3));
        for (int i = 0; i < n; ++i) {
            char c = chance(75) ? "ABCD"[below(4)] : FlagLetters[below(32)];
            if (s.find(c) == std::string::npos) s += c;
        }
        return s;
    }
    uint16_t someLevel() {
        return chance(90) ? static_cast<uint16_t>(10 * (1 + below(4))) : static_cast<uint16_t>(1 + below(65535));
    }
    std::string freshName() { return "Model user " + std::to_string(nextName++); }

    std::vector<FixtureUser> newUsers(size_t n) {
        std::vector<FixtureUser> users;
        for (size_t i = 0; i < n; ++i) {
            FixtureUser u;
            u.name = freshName();
            u.securityLevel = static_cast<uint16_t>(10 * (1 + below(3)));
            u.sex = static_cast<uint8_t>(below(3));
            u.logLevel = static_cast<uint16_t>(below(4));
            for (char c : std::string("ABCDEFGH")) {
                if (chance(40)) u.accessFlags += c;
                if (chance(40)) u.expiryFlagsOn += c;
                if (chance(40)) u.expiryFlagsOff += c;
            }
            users.push_back(u);
        }
        return users;
    }

    // The record write a pass of this many changes is killed at, 0 for
    // none: mostly one of the first few, since a pass writes the records
    // that stand together in one write.
    int killPoint(size_t changes) {
        if (changes == 0) return 0;
        const uint32_t most = static_cast<uint32_t>(chance(70) ? std::min<size_t>(changes, 3) : changes);
        return 1 + static_cast<int>(below(most));
    }

    // --- running commands ------------------------------------------------
    struct Ran {
        bool killed = false;
        int status = -1;
        std::string out, err;
    };

    // Runs the command here, or in a child that kills itself at its
    // killAt-th record write (a child that gets that far is killed; one
    // that does not ends with the command's status).
    Ran runCommandStep(const Command& c, int killAt) {
        Ran ran;
        if (killAt <= 0) {
            CapturedOutput output;
            try {
                ran.status = moduleCommandEntry(c, output);
            } catch (const RunEnd&) {
                ran.status = 1;
            }
            ran.out = output.out;
            ran.err = output.err;
            return ran;
        }
        // The child opens a journal connection of its own.
        journal.reopen(journalDir, userDir);
        const pid_t child = fork();
        if (child == 0) {
            int writes = 0;
            dosHooks().onCall = [&](DosCall call) {
                if (call == DosCall::Write && ++writes == killAt) raise(SIGKILL);
            };
            CapturedOutput output;
            int status = 1;
            try {
                status = moduleCommandEntry(c, output);
            } catch (const RunEnd&) {}
            // A child that got to its end hands over what it printed.
            sample::writeFile(dir.file("child.out"), output.out);
            sample::writeFile(dir.file("child.err"), output.err);
            _exit(status);
        }
        std::remove(dir.file("child.out").c_str());
        std::remove(dir.file("child.err").c_str());
        int status = 0;
        waitpid(child, &status, 0);
        journal.reopen(journalDir, userDir);
        ran.killed = WIFSIGNALED(status);
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ran.out = sample::readFile(dir.file("child.out"));
        ran.err = sample::readFile(dir.file("child.err"));
        return ran;
    }

    // The passes history lists: id and state.
    std::map<uint32_t, std::string> history() {
        Command c;
        c.kind = CommandKind::History;
        Ran ran = runCommandStep(c, 0);
        std::map<uint32_t, std::string> rows;
        std::istringstream lines(ran.out);
        std::string line;
        while (std::getline(lines, line)) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(line.c_str(), &end, 10);
            if (end == line.c_str() || id == 0) continue;
            std::string state = "?";
            for (const char* word : {"partly undone", "undone", "cut short", "running", "done"}) {
                const size_t n = std::strlen(word);
                if (line.size() >= n && line.compare(line.size() - n, n, word) == 0) {
                    state = word;
                    break;
                }
            }
            rows[static_cast<uint32_t>(id)] = state;
        }
        return rows;
    }

    // Ids history shows that the model has not seen yet. The journal keeps
    // the newest passes: none that the damage spared goes while an older
    // one stays.
    std::vector<uint32_t> newIds() {
        std::vector<uint32_t> ids;
        const std::map<uint32_t, std::string> shown = history();
        for (const auto& [id, state] : shown) {
            if (id > maxSeen) ids.push_back(id);
        }
        if (!shown.empty()) {
            const uint32_t oldest = shown.begin()->first;
            for (ModelPass& p : passes) {
                if (p.id <= oldest || p.tainted || p.dropped || shown.count(p.id) != 0) continue;
                p.dropped = true;
                fault("history: a pass is gone while older ones stay",
                      "pass " + std::to_string(p.id) + " (" + p.what +
                          ") is gone from history, which still shows pass " + std::to_string(oldest));
            }
        }
        if (!ids.empty()) maxSeen = ids.back();
        return ids;
    }

    // --- faults ----------------------------------------------------------
    void fault(const std::string& category, const std::string& what) {
        if (faults.empty()) firstFaultStep = step;
        ++faultKinds[category];
        faults.push_back("step " + std::to_string(step) + " (" + steps.back() + "): " + what);
    }

    // Compares both files with the model; each record that differs is a
    // fault, told by its field. The model then takes what the files hold,
    // so that the run goes on.
    bool compareFiles(const std::string& why) {
        const std::string fileBbs = usersBbs();
        const std::string fileTx = usersTx();
        bool same = true;
        for (int inTx = 0; inTx < 2; ++inTx) {
            const std::string& want = inTx ? tx : bbs;
            const std::string& got = inTx ? fileTx : fileBbs;
            const char* name = inTx ? "UsersTx.Bbs" : "Users.Bbs";
            if (want.size() != got.size()) {
                fault("file size " + why, why + ": " + name + " holds " + std::to_string(got.size()) +
                                              " bytes, the model " + std::to_string(want.size()));
                same = false;
                continue;
            }
            const size_t size = recordSize(inTx != 0);
            for (size_t r = 0; r * size < want.size(); ++r) {
                if (want.compare(r * size, size, got, r * size, size) == 0) continue;
                same = false;
                std::string where;
                for (int f = 0; f < 5; ++f) {
                    const Field& fd = Fields[f];
                    if (fd.tx != (inTx != 0)) continue;
                    const uint32_t a = getLe(want, r * size + fd.offset, fd.size);
                    const uint32_t b = getLe(got, r * size + fd.offset, fd.size);
                    if (a != b) {
                        char text[160];
                        std::snprintf(text, sizeof text, " %s: model 0x%X, file 0x%X;", fd.word, a, b);
                        where += text;
                    }
                }
                if (where.empty()) {
                    size_t at = 0;
                    while (want[r * size + at] == got[r * size + at]) ++at;
                    where = " byte 0x" + [&] {
                        char t[16];
                        std::snprintf(t, sizeof t, "%zX", at);
                        return std::string(t);
                    }() + " outside the edited fields;";
                }
                fault("record bytes " + why,
                      why + ": " + name + " record " + std::to_string(r + 1) + " (" + bbsName(r) + "):" + where);
            }
        }
        if (!same) {
            bbs = fileBbs;
            tx = fileTx;
        }
        return same;
    }

    // --- the steps -------------------------------------------------------
    void editStep() {
        const int f = static_cast<int>(below(5));
        const Field& fd = Fields[f];
        Command c;
        c.edit = &Edits[fd.edit];
        std::string what;
        bool enable = true;
        std::string flags;
        uint32_t number = 0;
        if (fd.flags) {
            enable = chance(60);
            c.kind = enable ? CommandKind::Enable : CommandKind::Disable;
            flags = letters();
            c.value.flags = FlagSet(flags.c_str());
            what = std::string(enable ? "enable " : "disable ") + fd.word + " " + flags;
        } else {
            c.kind = CommandKind::Set;
            number = fd.edit == EditLogLevel ? below(4) : someLevel();
            c.value.number = static_cast<uint16_t>(number);
            what = std::string("set ") + fd.word + " " + std::to_string(number);
        }
        // The selection.
        std::vector<bool> selected(bbsCount(), true);
        if (chance(40)) {
            c.level = static_cast<uint16_t>(10 * (1 + below(3)));
            what += " --level " + std::to_string(c.level);
            for (size_t r = 0; r < bbsCount(); ++r)
                selected[r] = selected[r] && getLe(bbs, r * BbsRecord + BbsLevel, 2) == c.level;
        }
        if (chance(30)) {
            c.sex = static_cast<SexFilter>(1 + below(3));
            what += std::string(" --sex ") + SexFilterWords[static_cast<int>(c.sex)];
            for (size_t r = 0; r < bbsCount(); ++r) {
                selected[r] =
                    selected[r] && static_cast<uint8_t>(bbs[r * BbsRecord + BbsSex]) == static_cast<int>(c.sex) - 1;
            }
        }
        if (chance(25) && bbsCount() > 0) {
            // One or two ranges, apart and not touching; the last may be open.
            const int16_t n = static_cast<int16_t>(bbsCount());
            int16_t a = static_cast<int16_t>(below(static_cast<uint32_t>(n)));
            int16_t b = static_cast<int16_t>(a + below(static_cast<uint32_t>(n - a)));
            c.criteria.ranges[c.criteria.rangeCount++] = {a, b};
            if (b + 2 < n + 3 && chance(50)) {
                int16_t a2 = static_cast<int16_t>(b + 2 + below(4));
                int16_t b2 = chance(50) ? RecordRange::OpenEnd : static_cast<int16_t>(a2 + below(5));
                c.criteria.ranges[c.criteria.rangeCount++] = {a2, b2};
            }
            std::vector<bool> inRanges(bbsCount(), false);
            what += " --records";
            for (int k = 0; k < c.criteria.rangeCount; ++k) {
                const RecordRange& range = c.criteria.ranges[k];
                what += (k ? "," : " ") + std::to_string(range.first + 1) + "-" +
                        (range.last == RecordRange::OpenEnd ? std::string() : std::to_string(range.last + 1));
                for (size_t r = 0; r < bbsCount(); ++r) {
                    if (static_cast<int>(r) >= range.first && static_cast<int>(r) <= range.last) inRanges[r] = true;
                }
            }
            for (size_t r = 0; r < bbsCount(); ++r) selected[r] = selected[r] && inRanges[r];
        }
        // A name as a pattern of itself: one that is not empty (no pattern
        // is) and holds no byte a pattern reads otherwise, nor a letter whose
        // case only code page 437 knows.
        const std::string name = chance(15) && bbsCount() > 0 ? bbsName(below(static_cast<uint32_t>(bbsCount()))) : "";
        const bool plainName = std::all_of(name.begin(), name.end(), [](char ch) {
            return ch >= ' ' && ch <= '~' && std::strchr("*?[]\\", ch) == nullptr;
        });
        if (!name.empty() && plainName) {
            std::snprintf(c.criteria.namePattern, sizeof c.criteria.namePattern, "%s", name.c_str());
            what += " --name '" + name + "'";
            auto lower = [](std::string s) {
                for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                return s;
            };
            for (size_t r = 0; r < bbsCount(); ++r) selected[r] = selected[r] && lower(bbsName(r)) == lower(name);
        }

        // The plan: every selected record whose field changes.
        ModelPass pass;
        pass.field = f;
        const uint32_t bits = fd.flags ? flagBits(flags, fd.tx) : 0;
        bool missingTx = false;
        for (size_t r = 0; r < bbsCount(); ++r) {
            if (!selected[r]) continue;
            if (fd.tx && r >= txCount()) {
                missingTx = true;
                continue;
            }
            const uint32_t o = field(f, r);
            const uint32_t n = fd.flags ? (enable ? o | bits : o & ~bits) : number;
            if (n != o)
                pass.entries.push_back({static_cast<int>(r), identityIn(image(fd.tx), fd.tx, r), o, n, true,
                                        proofIn(image(fd.tx), f, r)});
        }
        const int killAt = chance(15) ? killPoint(pass.entries.size()) : 0;
        if (killAt) what += " (killed at write " + std::to_string(killAt) + ")";

        // Another node changes the field of one selected record while the
        // pass runs: at the start of its k-th record lock, to a value x the
        // pass changes too. Not where the field decides the selection.
        auto change = [&](uint32_t o) { return fd.flags ? (enable ? o | bits : o & ~bits) : number; };
        std::vector<size_t> writable;
        for (size_t r = 0; r < bbsCount(); ++r) {
            if (selected[r] && (!fd.tx || r < txCount())) writable.push_back(r);
        }
        const bool selectsByField = fd.edit == EditSecurityLevel && c.level != 0;
        struct {
            int atLock = 0;
            size_t record = 0;
            uint32_t value = 0;
            bool done = false;
        } node;
        if (killAt == 0 && !selectsByField && !writable.empty() && chance(15)) {
            node.record = writable[below(static_cast<uint32_t>(writable.size()))];
            const uint32_t o = field(f, node.record);
            for (int tries = 0; tries < 20 && node.atLock == 0; ++tries) {
                uint32_t x = fd.flags                  ? o ^ flagBits(letters(), fd.tx)
                             : fd.edit == EditLogLevel ? below(4)
                                                       : someLevel();
                if (x != o && change(x) != x) {
                    node.value = x;
                    node.atLock = 1 + static_cast<int>(below(2));
                }
            }
            if (node.atLock) {
                char text[120];
                std::snprintf(text, sizeof text, " (a node sets record %zu to 0x%X at lock %d)", node.record + 1,
                              node.value, node.atLock);
                what += text;
            }
        }
        pass.what = what;
        steps.push_back(what);

        int locks = 0;
        const size_t size = recordSize(fd.tx);
        const std::string path = fd.tx ? usersTxPath() : usersBbsPath();
        if (node.atLock) {
            dosHooks().onCall = [&](DosCall call) {
                if (call != DosCall::Lock || ++locks != node.atLock) return;
                std::string bytes(fd.size, '\0');
                putLe(bytes, 0, fd.size, node.value);
                std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
                file.seekp(static_cast<std::streamoff>(node.record * size + fd.offset));
                file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                node.done = static_cast<bool>(file.flush());
            };
        }
        const Ran ran = runCommandStep(c, killAt);
        dosHooks().onCall = nullptr;
        if (node.done) {
            // The pass read the record after the node wrote it, and changed
            // what it found; or it had written it, and the node's value stands.
            ++nodeDuringPass;
            const std::string file = fd.tx ? usersTx() : usersBbs();
            const size_t r = node.record;
            const uint32_t now = file.size() == image(fd.tx).size()
                                     ? getLe(file, r * recordSize(fd.tx) + fd.offset, fd.size)
                                     : node.value;
            auto at = std::find_if(pass.entries.begin(), pass.entries.end(),
                                   [&](const Entry& e) { return e.record == static_cast<int>(r); });
            if (now == change(node.value)) {
                const Entry read{static_cast<int>(r), identityIn(image(fd.tx), fd.tx, r), node.value, now, true,
                                 proofIn(image(fd.tx), f, r)};
                if (at != pass.entries.end())
                    *at = read;
                else
                    pass.entries.insert(
                        std::upper_bound(pass.entries.begin(), pass.entries.end(), read,
                                         [](const Entry& a, const Entry& b) { return a.record < b.record; }),
                        read);
            } else if (now != node.value) {
                fault(
                    "edit: a record changed by another node during the pass holds neither its value nor the pass's",
                    "record " + std::to_string(r + 1) + " holds 0x" + [&] {
                        char t[16];
                        std::snprintf(t, sizeof t, "%X", now);
                        return std::string(t);
                    }());
            }
            setField(image(fd.tx), f, r, node.value);
        }
        if (ran.killed) {
            // Each record old or new; the model takes what the file holds.
            const std::string file = fd.tx ? usersTx() : usersBbs();
            std::string& want = image(fd.tx);
            if (file.size() == want.size()) {
                for (Entry& e : pass.entries) {
                    const uint32_t now = getLe(file, e.record * recordSize(fd.tx) + fd.offset, fd.size);
                    e.written = now == e.n;
                    if (e.written) {
                        setField(want, f, static_cast<size_t>(e.record), e.n);
                    } else if (now != e.o) {
                        fault("killed pass: a record neither old nor new",
                              "killed pass: record " + std::to_string(e.record + 1) + " holds neither old nor new");
                    }
                }
            }
            pass.state = ModelPass::State::CutShort;
            pass.cutShort = true;
            ++killedPasses;
        } else {
            for (const Entry& e : pass.entries) {
                // A record the node wrote after the pass keeps the node's value.
                if (node.done && e.record == static_cast<int>(node.record) && e.o != node.value) continue;
                setField(image(fd.tx), f, static_cast<size_t>(e.record), e.n);
            }
            if (!missingTx && ran.status != 0) {
                fault("edit: exit status", "exit " + std::to_string(ran.status) + ", all written; stderr: " + ran.err);
            }
        }
        compareFiles("after the edit");
        const std::vector<uint32_t> ids = newIds();
        // One pass, also when it changes nothing or selects no one.
        const size_t matched = static_cast<size_t>(std::count(selected.begin(), selected.end(), true));
        if (ids.size() != 1u) {
            fault("edit: history does not show the pass (one, also for a selection of no one)",
                  "history shows " + std::to_string(ids.size()) + " new passes after an edit that changes " +
                      std::to_string(pass.entries.size()) + " of " + std::to_string(matched) + " selected records");
        }
        if (!ids.empty()) pass.id = ids.front();
        pass.tainted = pass.id != 0 && pass.id < taintBelow;
        for (size_t i = 1; i < ids.size(); ++i) foreignPass(ids[i]);
        if (ran.killed && pass.id != 0) {
            const std::string shown = history()[pass.id];
            if (shown != "cut short")
                fault("edit: a killed pass is not cut short in history", "history shows the killed pass " + shown);
        }
        passes.push_back(pass);
        ++edits;
    }

    void foreignPass(uint32_t id) {
        ModelPass p;
        p.id = id;
        p.undo = true;  // nothing of it is known: undo of it writes nothing
        p.foreign = true;
        p.what = "a pass the model did not make";
        passes.push_back(p);
    }

    // What undo of pass p must do now, entry by entry: of the records p
    // wrote, or (planned) of every record it meant to change. The two differ
    // only for a pass cut short: the records it did not get to write are
    // back already or, where they changed since, left; and a twin of a name
    // may be an entry of p in one view and not in the other.
    struct Prediction {
        std::vector<const Entry*> entries;
        std::vector<Verdict> verdicts;
        std::string files[2];  // Users.Bbs and UsersTx.Bbs after the undo
        std::vector<int> left;
        int restores = 0;
        int backs = 0;
        int status = 1;

        std::string explain() const {
            std::string s;
            for (size_t i = 0; i < entries.size(); ++i) {
                char t[200];
                std::snprintf(t, sizeof t, "\n      record %d: %s (old 0x%X, new 0x%X, restore 0x%X)",
                              entries[i]->record + 1, verdictWord(verdicts[i].kind), entries[i]->o, entries[i]->n,
                              verdicts[i].value);
                s += t;
            }
            return entries.empty() ? " (the model: nothing to write)" : s;
        }
    };

    Prediction predict(const ModelPass* p, bool refused, bool planned) {
        Prediction out;
        out.files[0] = bbs;
        out.files[1] = tx;
        if (refused) return out;
        return predictByIdentity(p, planned, out);
    }

    // Undo by the user's identity (the very name, and in Users.Bbs the sex)
    // and by what each entry proves of the record the pass left, wherever
    // the user stands now:
    // - back already where record r holds the user and the field as before;
    // - the user is the one record of that identity; of several (users of
    //   one name, blank slots), record r where its bytes are as the pass
    //   left them, else the one record whose bytes are, else record r where
    //   every one of them stands at an entry of the pass with the same change;
    //   else left, as it is where no record holds the identity;
    // - at the user's record a level or log level is put back where it holds
    //   the pass's value (any old value), and each flag the pass changed
    //   that is still as the pass left it; flags are never left.
    Prediction predictByIdentity(const ModelPass* p, bool planned, Prediction& out) {
        for (const Entry& e : p->entries) {
            if (planned || e.written) out.entries.push_back(&e);
        }
        const Field& fd = Fields[p->field];
        std::string& file = out.files[fd.tx];
        const size_t count = file.size() / recordSize(fd.tx);
        const std::string before = file;  // every entry's user is found in the file as the undo reads it
        auto value = [&](size_t r) { return getLe(before, r * recordSize(fd.tx) + fd.offset, fd.size); };
        auto gone = [&](const Entry* e) {
            return static_cast<size_t>(e->record) < count ? Verdict{Verdict::Gone} : Verdict{Verdict::PastEnd};
        };
        // First where each entry's user is: back already at its own record,
        // or the record it is to be put back in (-1 for none).
        std::vector<Verdict> verdicts;
        std::vector<long> users;
        for (const Entry* e : out.entries) {
            const size_t r = static_cast<size_t>(e->record);
            const uint32_t d = fd.flags ? e->o ^ e->n : 0xFFFFFFFFu;
            std::vector<size_t> candidates;
            for (size_t s = 0; s < count; ++s) {
                if (identityIn(before, fd.tx, s) == e->identity) candidates.push_back(s);
            }
            const bool atR = std::find(candidates.begin(), candidates.end(), r) != candidates.end();
            Verdict v = gone(e);
            long user = -1;
            if (atR && (value(r) & d) == (e->o & d)) {
                v = {Verdict::Back};
            } else if (candidates.size() == 1) {
                user = static_cast<long>(candidates[0]);
            } else if (candidates.size() > 1) {
                std::vector<size_t> alike;
                for (size_t s : candidates) {
                    if (proofIn(before, p->field, s) == e->proof) alike.push_back(s);
                }
                const bool allEntries = std::all_of(candidates.begin(), candidates.end(), [&](size_t s) {
                    return std::any_of(out.entries.begin(), out.entries.end(), [&](const Entry* x) {
                        return x->record == static_cast<int>(s) && x->o == e->o && x->n == e->n;
                    });
                });
                if (atR && proofIn(before, p->field, r) == e->proof)
                    user = static_cast<long>(r);
                else if (alike.size() == 1)
                    user = static_cast<long>(alike[0]);
                else if (atR && allEntries)
                    user = static_cast<long>(r);
                else
                    v = {Verdict::Ambiguous};
            }
            verdicts.push_back(v);
            users.push_back(user);
        }
        // Two entries never take one record: the one whose record as the
        // pass left it it still is keeps it, else the one it is the record
        // of; the others find their user nowhere.
        for (size_t i = 0; i < users.size(); ++i) {
            if (users[i] < 0) continue;
            std::vector<size_t> takers;
            for (size_t j = 0; j < users.size(); ++j) {
                if (users[j] == users[i]) takers.push_back(j);
            }
            if (takers.size() < 2) continue;
            const size_t u = static_cast<size_t>(users[i]);
            std::vector<size_t> byProof, byPlace;
            for (size_t j : takers) {
                if (proofIn(before, p->field, u) == out.entries[j]->proof) byProof.push_back(j);
                if (out.entries[j]->record == static_cast<int>(u)) byPlace.push_back(j);
            }
            const std::vector<size_t>& keepers = byProof.empty() ? byPlace : byProof;
            const long keeper = keepers.size() == 1 ? static_cast<long>(keepers[0]) : -1;
            for (size_t j : takers) {
                if (static_cast<long>(j) == keeper) continue;
                users[j] = -1;
                verdicts[j] = gone(out.entries[j]);
            }
        }
        // Then what undo does at the user's record: a level or log level is
        // put back where it holds the pass's value (any old value), and each
        // flag the pass changed that is still as the pass left it.
        for (size_t i = 0; i < out.entries.size(); ++i) {
            const Entry* e = out.entries[i];
            Verdict& v = verdicts[i];
            if (users[i] >= 0) {
                const size_t u = static_cast<size_t>(users[i]);
                const uint32_t now = value(u);
                const uint32_t d = fd.flags ? e->o ^ e->n : 0xFFFFFFFFu;
                if (fd.flags) {
                    const uint32_t still = d & ~(now ^ e->n);  // the changed flags as the pass left them
                    v = still != 0 ? Verdict{Verdict::Restore, (now & ~still) | (e->o & still)} : Verdict{Verdict::Back};
                } else if (now == e->n) {
                    v = {Verdict::Restore, e->o};
                } else if (now == e->o) {
                    v = {Verdict::Back};
                } else {
                    v = {Verdict::ChangedSince};
                }
                v.record = static_cast<int>(u);
                if (v.kind == Verdict::Restore) setField(file, p->field, u, v.value);
            }
            out.verdicts.push_back(v);
            if (v.kind == Verdict::Restore) ++out.restores;
            if (v.kind == Verdict::Back) ++out.backs;
            if (v.kind >= Verdict::PastEnd) out.left.push_back(e->record);
        }
        std::sort(out.left.begin(), out.left.end());
        out.status = out.left.empty() ? 0 : 1;
        return out;
    }

    // What an undo prints: "undo of pass N (...): restored R, already back
    // B, left L", the numbers as the model has them and adding up to the
    // pass's entries.
    void checkCounts(const ModelPass& p, const Prediction& view, const Ran& ran) {
        const std::regex line("undo of pass " + std::to_string(p.id) +
                              " \\(.*\\): restored ([0-9]+), already back ([0-9]+), left ([0-9]+)");
        std::smatch m;
        if (!std::regex_search(ran.out, m, line)) {
            fault("undo: no counts line", "stdout: " + ran.out);
            return;
        }
        const size_t r = std::stoul(m[1]), b = std::stoul(m[2]), l = std::stoul(m[3]);
        if (r + b + l != p.entries.size()) {
            fault("undo: the counts do not add up to the pass's entries",
                  ran.out + " for " + std::to_string(p.entries.size()) + " entries");
        }
        if (r != static_cast<size_t>(view.restores) || b != static_cast<size_t>(view.backs) ||
            l != view.left.size()) {
            fault("undo: counts other than the model's",
                  ran.out + " where the model says restored " + std::to_string(view.restores) + ", already back " +
                      std::to_string(view.backs) + ", left " + std::to_string(view.left.size()) + view.explain());
        }
    }

    void undoStep() {
        Command c;
        c.kind = CommandKind::Undo;
        ModelPass* p = nullptr;
        std::vector<ModelPass*> known;
        for (ModelPass& q : passes) {
            if (q.id != 0 && !q.opaque) known.push_back(&q);
        }
        // Mostly an edit that can still be undone; now and then an undo in
        // effect (a redo); else any pass.
        if (chance(30)) {
            std::vector<ModelPass*> inEffect;
            for (ModelPass* q : known) {
                if (q->redoable && q->state != ModelPass::State::Undone) inEffect.push_back(q);
            }
            if (!inEffect.empty()) known = inEffect;
        } else if (chance(70)) {
            std::vector<ModelPass*> open;
            for (ModelPass* q : known) {
                if (!q->undo && q->state != ModelPass::State::Undone) open.push_back(q);
            }
            if (!open.empty()) known = open;
        }
        if (known.empty() || chance(5)) {
            c.passId = maxSeen + 1 + below(3);
        } else {
            // Newer passes more often than old ones.
            const uint32_t n = static_cast<uint32_t>(known.size());
            const uint32_t back = chance(60) ? below(std::min<uint32_t>(n, 6)) : below(n);
            p = known[n - 1 - back];
            c.passId = p->id;
        }
        const bool listed = history().count(c.passId) != 0;
        // What the undo must do: refused, or each entry's verdict, in the
        // two views of what a pass cut short wrote.
        // A redo needs the pass its undo took back, to prove the undo by.
        const bool redo = p != nullptr && p->redoable;
        const bool refused = p == nullptr || !listed || (p->undo && !redo) || p->copied ||
                             p->state == ModelPass::State::Undone ||
                             (redo && (p->undoOf == nullptr || history().count(p->undoOf->id) == 0));
        const Prediction views[2] = {predict(p, refused, false), predict(p, refused, true)};
        const Prediction& written = views[0];
        const int killAt = chance(10) ? killPoint(static_cast<size_t>(written.restores)) : 0;
        std::string what = "undo " + std::to_string(c.passId);
        if (p)
            what += std::string(" (") + (redo ? "a redo of " + p->what : p->undo ? "an undo" : p->what) + ", " +
                    stateWord(p->state) +
                    (p->tainted ? ", journal damaged since" : "") + ")";
        if (!listed) what += " (not in history)";
        if (killAt) what += " (killed at write " + std::to_string(killAt) + ")";
        steps.push_back(what);

        const std::string beforeBbs = bbs, beforeTx = tx;
        const Prediction* used = nullptr;
        const Ran ran = runCommandStep(c, killAt);
        const std::string fileBbs = usersBbs(), fileTx = usersTx();
        // The view whose files the undo left, the one of its exit status
        // first; null for none.
        const Prediction* match = nullptr;
        for (const Prediction& view : views) {
            if (fileBbs != view.files[0] || fileTx != view.files[1]) continue;
            if (match == nullptr || (view.status == ran.status && match->status != ran.status)) match = &view;
        }
        if (ran.killed) {
            // Each record as it was or as the undo puts it.
            const Field& fd = Fields[p->field];
            const std::string& file = fd.tx ? fileTx : fileBbs;
            std::string& want = image(fd.tx);
            if (file.size() == want.size()) {
                for (const Prediction& view : views) {
                    for (size_t i = 0; i < view.entries.size(); ++i) {
                        if (view.verdicts[i].kind != Verdict::Restore) continue;
                        const size_t r = static_cast<size_t>(view.verdicts[i].record);
                        const uint32_t now = getLe(file, r * recordSize(fd.tx) + fd.offset, fd.size);
                        if (now == view.verdicts[i].value) setField(want, p->field, r, now);
                    }
                }
            }
            compareFiles("after a killed undo");
            ++killedUndos;
        } else if (p != nullptr && p->tainted) {
            ++damagedUndos;
            // A damaged journal: the model's writes or none.
            if (match != nullptr) {
                bbs = match->files[0];
                tx = match->files[1];
                if (ran.status == 0 && !match->left.empty())
                    fault("damaged journal: undo exit 0 with records left",
                          "undo exit 0 with records left" + match->explain());
                if (!refused && match->restores > 0) ++damagedUndosWrote;
                // The states move as after any undo, down the chain of a redo too.
                if (!refused && (ran.status == 0 || match->restores > 0))
                    tookBack(*p, ran.status == 0, match->restores);
            } else if (fileBbs == bbs && fileTx == tx) {
                if (ran.status == 0 && !refused && !views[1].left.empty())
                    fault("damaged journal: undo wrote nothing, exit 0",
                          "undo wrote nothing, exit 0" + views[1].explain());
                ++damagedUndosRefused;
            } else {
                fault("damaged journal: undo wrote other values",
                      "undo after the journal was damaged wrote neither the model's values nor nothing" +
                          written.explain());
                bbs = written.files[0];
                tx = written.files[1];
                compareFiles("after the undo, against the model's values");
            }
        } else {
            const Prediction& view = match != nullptr ? *match : written;
            used = &view;
            bbs = view.files[0];
            tx = view.files[1];
            if (!compareFiles("after the undo")) {
                fault("undo: the model's verdicts (for the record above)", "the model's verdicts:" + view.explain());
            }
            // Of a pass the model did not make, undo writes nothing; one whose
            // id a damage gave to a pass that holds no entry (its seal says
            // none) has nothing to check and nothing to do, and succeeds.
            const bool emptyForeign = p != nullptr && p->foreign && !p->copied && ran.status == 0;
            if (p != nullptr && p->copied && ran.err.find("journal is damaged") == std::string::npos) {
                fault("undo: a pass copied from another journal is not refused as damaged",
                      "exit " + std::to_string(ran.status) + "; stdout: " + ran.out + "; stderr: " + ran.err);
            }
            // The counts are of every entry the pass planned.
            if (!refused) {
                const bool planView = fileBbs == views[1].files[0] && fileTx == views[1].files[1];
                checkCounts(*p, planView ? views[1] : view, ran);
            }
            if (ran.status != view.status && !emptyForeign) {
                fault(std::string("undo: exit ") + std::to_string(ran.status) + " where the model says " +
                          std::to_string(view.status),
                      "undo exit " + std::to_string(ran.status) + ", the model " + std::to_string(view.status) +
                          "; stderr: " + ran.err + view.explain());
            }
            // The records left named on standard error, the first 8 of them,
            // as one of the views that fits the files and the status has them.
            auto unnamedIn = [&](const Prediction& fits) {
                std::string unnamed;
                for (size_t i = 0; i < fits.left.size() && i < 8; ++i) {
                    const std::string number = std::to_string(fits.left[i] + 1);
                    bool named = false;
                    for (size_t at = ran.err.find(number); at != std::string::npos && !named;
                         at = ran.err.find(number, at + 1)) {
                        const bool startOk = at == 0 || !std::isdigit(static_cast<unsigned char>(ran.err[at - 1]));
                        const size_t end = at + number.size();
                        named = startOk &&
                                (end >= ran.err.size() || !std::isdigit(static_cast<unsigned char>(ran.err[end])));
                    }
                    if (!named) unnamed += " " + number;
                }
                return unnamed;
            };
            std::string unnamed = unnamedIn(view);
            for (const Prediction& other : views) {
                if (&other != &view && other.files[0] == fileBbs && other.files[1] == fileTx &&
                    other.status == ran.status && unnamedIn(other).empty())
                    unnamed.clear();
            }
            if (!unnamed.empty()) {
                fault("undo: records left are not named on stderr",
                      "records left, not named on stderr:" + unnamed + "; stderr: " + ran.err + view.explain() +
                          (match == &views[1] ? " (the planned view)" : ""));
            }
            if (refused) {
                ++refusedUndos;
            } else {
                tookBack(*p, view.status == 0, view.restores);
                ++(view.left.empty() ? wholeUndone : partlyUndone);
                if (redo) ++redos;
            }
        }
        const std::vector<uint32_t> ids = newIds();
        for (size_t k = 0; k < ids.size(); ++k) {
            // The undo's own pass: known whole where the model knows what it wrote.
            if (k == 0 && p != nullptr && !refused && !ran.killed && !p->tainted && used != nullptr) {
                passes.push_back(undoPassOf(*p, *used, beforeBbs, beforeTx, ids[k]));
            } else {
                foreignPass(ids[k]);
                if (k == 0 && p != nullptr && !refused) {
                    passes.back().undoOf = p;
                    passes.back().opaque = true;
                    passes.back().what = "an undo the model does not know whole";
                }
            }
        }
        // The state history shows.
        if (p != nullptr && !p->tainted && !ran.killed && !refused) {
            const auto after = history();
            const auto at = after.find(p->id);
            const char* want = stateWord(p->state);
            if (at == after.end()) {
                fault("undo: the pass is gone from history", "pass " + std::to_string(p->id) + " is gone from history");
            } else if (at->second != want) {
                fault(std::string("undo: history shows ") + at->second + " where the model says " + want,
                      "history shows pass " + std::to_string(p->id) + " " + at->second + ", the model " + want);
                // The run goes on from what the journal says, so that one
                // fault is not counted again at each later undo of the pass.
                if (at->second == "undone") p->state = ModelPass::State::Undone;
                if (at->second == "partly undone") p->state = ModelPass::State::Partly;
            }
            checkState(p->undoOf, after, "redo");
        }
        ++undos;
    }

    // rollback ID: every pass newer than ID in effect taken back, newest
    // first, each as undo does it; an undo of a pass at or before ID undone
    // (a redo), one of a newer pass left to go with it. Only where the model
    // knows whole every pass it would take back.
    void rollbackStep() {
        using S = ModelPass::State;
        const std::map<uint32_t, std::string> shown = history();
        std::vector<ModelPass*> known;
        for (ModelPass& q : passes) {
            if (q.id != 0 && !q.foreign && !q.opaque && shown.count(q.id) != 0) known.push_back(&q);
        }
        if (known.empty()) return editStep();
        const uint32_t n = static_cast<uint32_t>(known.size());
        ModelPass* to = known[n - 1 - below(std::min<uint32_t>(n, 8))];
        Command c;
        c.kind = CommandKind::Rollback;
        c.passId = to->id;
        c.keepGoing = chance(30);
        c.dryRun = chance(30);
        std::string what = "rollback " + std::to_string(to->id) + (c.keepGoing ? " --keep-going" : "") +
                           (c.dryRun ? " --dry-run" : "");
        // The passes it would take back, newest first.
        std::vector<ModelPass*> targets;
        for (auto it = shown.rbegin(); it != shown.rend() && it->first > to->id; ++it) {
            ModelPass* q = nullptr;
            for (ModelPass& m : passes) {
                if (m.id == it->first) q = &m;
            }
            const bool inEffect = q == nullptr || q->state != S::Undone;
            const bool goesWithItsPass = q != nullptr && q->undo && q->undoOf != nullptr && q->undoOf->id > to->id;
            if (!inEffect || goesWithItsPass) continue;
            if (q == nullptr || q->foreign || q->opaque || q->copied || q->tainted || q->cutShort ||
                (q->undo && !q->redoable)) {
                steps.push_back(what + ": not tried (pass " + std::to_string(it->first) +
                                " is one the model does not know whole)");
                return;
            }
            targets.push_back(q);
        }
        steps.push_back(what + " (" + std::to_string(targets.size()) + " passes to take back)");
        // The model's run of it, on its own files.
        const std::string startBbs = bbs, startTx = tx;
        struct Done {
            ModelPass* pass;
            Prediction view;
            std::string beforeBbs, beforeTx;
        };
        std::vector<Done> done;
        unsigned took = 0, leftIn = 0;
        bool stopped = false;
        for (size_t k = 0; k < targets.size(); ++k) {
            ModelPass* q = targets[k];
            const bool refused = q->redoable && (q->undoOf == nullptr || shown.count(q->undoOf->id) == 0);
            bool whole = false;
            if (!refused) {
                Prediction view = predict(q, false, false);
                whole = view.left.empty();
                done.push_back({q, view, bbs, tx});
                bbs = view.files[0];
                tx = view.files[1];
            }
            whole ? ++took : ++leftIn;
            if (!whole && !c.keepGoing) {
                stopped = k + 1 < targets.size();
                break;
            }
        }
        const Ran ran = runCommandStep(c, 0);
        ++rollbacks;
        if (c.dryRun) {
            bbs = startBbs;
            tx = startTx;
        }
        compareFiles(c.dryRun ? "after a rollback's dry run" : "after the rollback");
        const int want = leftIn == 0 && !stopped ? 0 : 1;
        if (ran.status != want) {
            fault("rollback: exit status", "exit " + std::to_string(ran.status) + " where the model says " +
                                               std::to_string(want) + "; stdout: " + ran.out + "; stderr: " + ran.err);
        }
        const std::regex total(c.dryRun ? "would take back ([0-9]+) pass(es)?, leave records in ([0-9]+)"
                                        : "took back ([0-9]+) pass(es)?, left records in ([0-9]+)");
        std::smatch m;
        if (!std::regex_search(ran.out, m, total) || std::stoul(m[1]) != took || std::stoul(m[3]) != leftIn) {
            fault("rollback: a total other than the model's",
                  ran.out + " where the model says " + std::to_string(took) + " taken back, " +
                      std::to_string(leftIn) + " left");
        }
        // Each pass's own counts, in its line.
        for (const Done& d : done) {
            const std::regex line("undo of pass " + std::to_string(d.pass->id) +
                                  " \\(.*\\): (would restore|restored) ([0-9]+), already back ([0-9]+), (leave|left) "
                                  "([0-9]+)");
            if (!std::regex_search(ran.out, m, line) || std::stoul(m[2]) != static_cast<size_t>(d.view.restores) ||
                std::stoul(m[3]) != static_cast<size_t>(d.view.backs) || std::stoul(m[5]) != d.view.left.size()) {
                fault("rollback: a pass's counts other than the model's",
                      "pass " + std::to_string(d.pass->id) + ": " + ran.out + d.view.explain());
            }
        }
        const std::vector<uint32_t> ids = newIds();
        if (c.dryRun) {
            if (!ids.empty()) fault("rollback: a dry run kept a pass", std::to_string(ids.size()) + " new passes");
            for (uint32_t id : ids) foreignPass(id);
            return;
        }
        if (ids.size() != done.size()) {
            fault("rollback: other passes than the undos the model ran",
                  std::to_string(ids.size()) + " new passes for " + std::to_string(done.size()) + " undos");
        }
        for (size_t k = 0; k < ids.size(); ++k) {
            if (k >= done.size()) {
                foreignPass(ids[k]);
                continue;
            }
            const Done& d = done[k];
            tookBack(*d.pass, d.view.left.empty(), d.view.restores);
            passes.push_back(undoPassOf(*d.pass, d.view, d.beforeBbs, d.beforeTx, ids[k]));
            rollbackPasses++;
        }
        const std::map<uint32_t, std::string> after = history();
        for (const Done& d : done) {
            checkState(d.pass, after, "rollback");
            checkState(d.pass->undoOf, after, "rollback's redo");
        }
    }

    // The state history shows of pass q (when the model knows it) against
    // the model's; the model then takes history's.
    void checkState(ModelPass* q, const std::map<uint32_t, std::string>& shown, const std::string& what) {
        if (q == nullptr || q->id == 0 || q->tainted || q->foreign) return;
        const auto at = shown.find(q->id);
        if (at == shown.end()) return;  // dropped by the bound
        const char* want = stateWord(q->state);
        if (at->second == want) return;
        fault(what + ": history shows the pass taken back by the undo " + at->second + " where the model says " + want,
              "history shows pass " + std::to_string(q->id) + " " + at->second + ", the model " + want);
        if (at->second == "undone") q->state = ModelPass::State::Undone;
        if (at->second == "partly undone") q->state = ModelPass::State::Partly;
        if (at->second == "done") q->state = ModelPass::State::Done;
        if (at->second == "cut short") q->state = ModelPass::State::CutShort;
    }

    // The states an undo of p moves (invariant 7): p undone, or partly where
    // records were left; where p is an undo, the pass it took back is done
    // again (as it was: done or cut short) where nothing was left and no
    // other undo of it is in effect, else partly undone where records were
    // written; further down the chain a pass wholly on the side it moves
    // away from shows partly undone.
    void tookBack(ModelPass& p, bool complete, int restored) {
        using S = ModelPass::State;
        if (p.state != S::Undone) p.state = complete ? S::Undone : S::Partly;
        ModelPass* q = p.undo ? p.undoOf : nullptr;
        if (q == nullptr) return;
        bool others = false;
        for (const ModelPass& o : passes) {
            if (&o != &p && o.undo && o.undoOf == q && o.state != S::Undone) others = true;
        }
        if (complete && !others)
            q->state = q->cutShort ? S::CutShort : S::Done;
        else if (restored > 0)
            q->state = S::Partly;
        for (int depth = 2; restored > 0 && q->undo && q->undoOf != nullptr; ++depth) {
            q = q->undoOf;
            const bool givenBack = depth % 2 == 1;
            if (givenBack ? q->state == S::Undone : q->state == S::Done || q->state == S::CutShort) q->state = S::Partly;
        }
    }

    // The pass an undo of p that did as `view` says keeps: an entry for
    // each record it wrote, old what it found there and new what it wrote.
    ModelPass undoPassOf(ModelPass& p, const Prediction& view, const std::string& beforeBbs,
                         const std::string& beforeTx, uint32_t id) {
        ModelPass u;
        u.id = id;
        u.undo = true;
        u.redoable = true;
        u.undoOf = &p;
        u.field = p.field;
        u.what = "undo of " + (p.undo ? std::string("an undo") : p.what);
        const Field& fd = Fields[p.field];
        const std::string& before = fd.tx ? beforeTx : beforeBbs;
        for (const Verdict& v : view.verdicts) {
            if (v.kind != Verdict::Restore) continue;
            const size_t r = static_cast<size_t>(v.record);
            u.entries.push_back({v.record, identityIn(before, fd.tx, r),
                                 getLe(before, r * recordSize(fd.tx) + fd.offset, fd.size), v.value, true,
                                 proofIn(view.files[fd.tx], p.field, r)});
        }
        std::sort(u.entries.begin(), u.entries.end(), [](const Entry& a, const Entry& b) { return a.record < b.record; });
        return u;
    }

    // Another node: fields, names and bytes the host keeps, written straight
    // to the files.
    void nodeStep() {
        if (bbsCount() == 0) return addUsersStep();
        std::string what = "node writes:";
        const int n = 1 + static_cast<int>(below(3));
        for (int i = 0; i < n; ++i) {
            const size_t r = below(static_cast<uint32_t>(bbsCount()));
            const int kind = static_cast<int>(below(8));
            what += " record " + std::to_string(r + 1);
            if (kind < 5) {
                const Field& fd = Fields[kind];
                if (fd.tx && r >= txCount()) continue;
                uint32_t v = field(kind, r);
                if (fd.flags)
                    v ^= flagBits(letters(), fd.tx);
                else
                    v = fd.edit == EditLogLevel ? below(4) : someLevel();
                setField(image(fd.tx), kind, r, v);
                what += std::string(" ") + fd.word;
            } else if (kind == 5) {
                bbs[r * BbsRecord + BbsSex] = static_cast<char>(below(3));
                what += " sex";
            } else if (kind == 6) {
                setName(r, freshName());
                what += " name";
            } else {
                // A byte outside the name, the sex and the edited fields.
                const bool inTx = r < txCount() && chance(50);
                size_t at;
                do {
                    at = below(static_cast<uint32_t>(recordSize(inTx)));
                } while (inTx ? (at < TxNameRoom || (at >= TxLog && at < TxLog + 2) ||
                                 (at >= TxExpiryOn && at < TxExpiryOff + 4))
                              : (at < BbsNameRoom + 1 || (at >= BbsAccess && at < BbsAccess + 4) ||
                                 (at >= BbsLevel && at < BbsLevel + 2) || at == BbsSex));
                image(inTx)[r * recordSize(inTx) + at] ^= static_cast<char>(1 + below(255));
                what += inTx ? " tx byte" : " byte";
            }
        }
        steps.push_back(what);
        writeFiles();
    }

    void duplicateStep() {
        if (bbsCount() < 2) return addUsersStep();
        // Half the time a name that stands twice goes away again.
        const bool dupGoes = chance(50);
        for (size_t r = 0; r < bbsCount() && dupGoes; ++r) {
            for (size_t s = r + 1; s < bbsCount(); ++s) {
                if (bbsName(s) != bbsName(r)) continue;
                steps.push_back("node renames record " + std::to_string(s + 1) + ", which had the name of record " +
                                std::to_string(r + 1));
                setName(s, freshName());
                writeFiles();
                return;
            }
        }
        const size_t a = below(static_cast<uint32_t>(bbsCount()));
        size_t b = below(static_cast<uint32_t>(bbsCount()));
        if (a == b) b = (a + 1) % bbsCount();
        steps.push_back("node names record " + std::to_string(b + 1) + " as record " + std::to_string(a + 1) +
                        " (same sex)");
        setName(b, bbsName(a));
        bbs[b * BbsRecord + BbsSex] = bbs[a * BbsRecord + BbsSex];
        writeFiles();
    }

    void packStep() {
        if (bbsCount() < 8) return addUsersStep();
        const int n = 1 + static_cast<int>(below(3));
        std::string what = "pack: records";
        for (int i = 0; i < n; ++i) {
            const size_t r = below(static_cast<uint32_t>(bbsCount()));
            what += " " + std::to_string(r + 1);
            if (r < txCount()) tx.erase(r * TxRecord, TxRecord);
            bbs.erase(r * BbsRecord, BbsRecord);
        }
        steps.push_back(what + " removed");
        writeFiles();
    }

    void sortStep() {
        const size_t n = std::min(bbsCount(), txCount());
        if (n < 2) return;
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i) order[i] = i;
        std::string what;
        if (chance(50)) {
            const size_t a = below(static_cast<uint32_t>(n));
            size_t b = below(static_cast<uint32_t>(n));
            if (a == b) b = (a + 1) % n;
            std::swap(order[a], order[b]);
            what = "sort: records " + std::to_string(a + 1) + " and " + std::to_string(b + 1) + " change places";
        } else {
            std::shuffle(order.begin(), order.end(), rng);
            what = "sort: the first " + std::to_string(n) + " records shuffled";
        }
        std::string newBbs = bbs, newTx = tx;
        for (size_t i = 0; i < n; ++i) {
            newBbs.replace(i * BbsRecord, BbsRecord, bbs, order[i] * BbsRecord, BbsRecord);
            newTx.replace(i * TxRecord, TxRecord, tx, order[i] * TxRecord, TxRecord);
        }
        bbs = newBbs;
        tx = newTx;
        steps.push_back(what);
        writeFiles();
    }

    void truncateStep() {
        if (bbsCount() < 8) return addUsersStep();
        const size_t n = 1 + below(3);
        if (chance(50)) {
            bbs.resize((bbsCount() - n) * BbsRecord);
            if (txCount() > bbsCount()) tx.resize(bbsCount() * TxRecord);
            steps.push_back("truncate: both files to " + std::to_string(bbsCount()) + " records");
        } else {
            tx.resize((txCount() > n ? txCount() - n : 0) * TxRecord);
            steps.push_back("truncate: UsersTx.Bbs to " + std::to_string(txCount()) + " records");
        }
        writeFiles();
    }

    // New users at the end; where UsersTx.Bbs was cut, its records come back
    // first, for the users Users.Bbs holds.
    void addUsersStep() {
        const size_t n = 1 + below(3);
        const uint32_t seed = static_cast<uint32_t>(rng());
        std::string what = "node adds " + std::to_string(n) + " users";
        if (txCount() < bbsCount()) {
            std::vector<FixtureUser> missing = newUsers(bbsCount() - txCount());
            for (size_t i = 0; i < missing.size(); ++i) missing[i].name = bbsName(txCount() + i);
            tx += sample::usersTxImage(missing, seed);
            what += " after " + std::to_string(missing.size()) + " UsersTx.Bbs records";
        }
        const std::vector<FixtureUser> users = newUsers(n);
        bbs += sample::usersBbsImage(users, seed);
        tx += sample::usersTxImage(users, seed);
        steps.push_back(what);
        writeFiles();
    }

    // --- the steps of undo by identity (ROSTERIX_MODEL_NEW) --------------
    // A record of a user the model's passes changed, most of the time; else
    // any record.
    size_t someEntryRecord(bool inTx) {
        std::vector<size_t> records;
        for (const ModelPass& p : passes) {
            if (p.undo || p.state == ModelPass::State::Undone || Fields[p.field].tx != inTx) continue;
            for (const Entry& e : p.entries) {
                if (static_cast<size_t>(e.record) < (inTx ? txCount() : bbsCount()))
                    records.push_back(static_cast<size_t>(e.record));
            }
        }
        if (records.empty() || chance(25)) return below(static_cast<uint32_t>(inTx ? txCount() : bbsCount()));
        return records[below(static_cast<uint32_t>(records.size()))];
    }

    // A new user in the middle of both files.
    void insertStep() {
        const size_t n = std::min(bbsCount(), txCount());
        const size_t at = below(static_cast<uint32_t>(n + 1));
        const std::vector<FixtureUser> user = newUsers(1);
        const uint32_t seed = static_cast<uint32_t>(rng());
        bbs.insert(at * BbsRecord, sample::usersBbsImage(user, seed));
        tx.insert(at * TxRecord, sample::usersTxImage(user, seed));
        steps.push_back("a new user is inserted as record " + std::to_string(at + 1));
        writeFiles();
    }

    // A user deleted: the record becomes a blank slot (name length 0, sex
    // 0), its other bytes as they were.
    void blankStep() {
        if (bbsCount() == 0) return addUsersStep();
        const size_t r = someEntryRecord(false);
        bbs[r * BbsRecord + BbsNameLength] = '\0';
        bbs[r * BbsRecord + BbsSex] = '\0';
        if (r < txCount()) tx[r * TxRecord + TxName] = '\0';
        steps.push_back("record " + std::to_string(r + 1) + " is deleted, a blank slot");
        writeFiles();
    }

    // A deleted user's record taken by a new user, every byte new; half the
    // time one whose name was made to give the deleted user's CRC-32C of
    // (length byte, name, sex). Mostly at the level or log level a pass
    // left there, so that an undo that took the new user for the old one
    // would write.
    void reuseStep() {
        if (bbsCount() == 0) return addUsersStep();
        const size_t r = someEntryRecord(false);
        std::vector<FixtureUser> user = newUsers(1);
        const std::string old = bbsName(r);
        const uint8_t sex = static_cast<uint8_t>(bbs[r * BbsRecord + BbsSex]);
        const bool forge = old.size() >= 6 && chance(50);
        if (forge) {
            user[0].name = collidingName(old, sex, old[0] == 'X' ? "Y" : "X");
            user[0].sex = sex;
        }
        const uint32_t seed = static_cast<uint32_t>(rng());
        bbs.replace(r * BbsRecord, BbsRecord, sample::usersBbsImage(user, seed));
        if (r < txCount()) tx.replace(r * TxRecord, TxRecord, sample::usersTxImage(user, seed));
        for (const ModelPass& p : passes) {
            if (p.undo || p.state == ModelPass::State::Undone || !chance(60)) continue;
            for (const Entry& e : p.entries) {
                const Field& fd = Fields[p.field];
                if (static_cast<size_t>(e.record) == r && (!fd.tx || r < txCount()))
                    setField(image(fd.tx), p.field, r, e.n);
            }
        }
        steps.push_back("record " + std::to_string(r + 1) + " (" + old + ") is taken by a new user" +
                        (forge ? " whose name was made to collide with it" : ""));
        ++(forge ? forgedUsers : reusedRecords);
        writeFiles();
    }

    // The host writes log levels outside the four: 7, 300, 65535.
    void hostLogStep() {
        if (txCount() == 0) return addUsersStep();
        std::string what = "the host writes log levels:";
        for (int i = 1 + static_cast<int>(below(3)); i > 0; --i) {
            const size_t r = someEntryRecord(true);
            const uint32_t v = std::array<uint32_t, 3>{7, 300, 65535}[below(3)];
            setField(tx, 3, r, v);
            what += " record " + std::to_string(r + 1) + " " + std::to_string(v);
        }
        steps.push_back(what);
        writeFiles();
    }

    // A pass (or now and then an undo) on the second directory, a copy of
    // the base of its own, through this journal or the second one. It must
    // leave the first directory alone; the second journal's passes are kept
    // row by row for copyStep.
    void secondDirectoryStep() {
        const bool other = chance(50);
        const std::string& into = other ? secondJournalDir : journalDir;
        Command c;
        std::string what;
        if (chance(15)) {
            c.kind = CommandKind::Undo;
            what = "undo";
        } else {
            const int f = static_cast<int>(below(5));
            const Field& fd = Fields[f];
            c.edit = &Edits[fd.edit];
            if (fd.flags) {
                c.kind = CommandKind::Enable;
                c.value.flags = FlagSet(letters().c_str());
                what = std::string("enable ") + fd.word;
            } else {
                c.kind = CommandKind::Set;
                c.value.number = static_cast<uint16_t>(fd.edit == EditLogLevel ? below(4) : someLevel());
                what = std::string("set ") + fd.word + " " + std::to_string(c.value.number);
            }
        }
        steps.push_back(what + " on the second directory, " + (other ? "its own journal" : "this journal"));
        if (other) bumpIds(secondJournalDir);
        Snapshot before;
        if (other) before = journalRows(secondJournalDir);
        host.setUserDirectory(secondDir);
        host.setUserCount(static_cast<uint16_t>(sample::readFile(secondDir + "/Users.Bbs").size() / BbsRecord));
        journal.reopen(into, secondDir);
        const Ran ran = runCommandStep(c, 0);
        host.setUserDirectory(userDir);
        host.setUserCount(static_cast<uint16_t>(bbsCount()));
        journal.reopen(journalDir, userDir);
        if (c.kind != CommandKind::Undo && ran.status != 0)
            fault("second directory: the pass failed", "exit " + std::to_string(ran.status) + ": " + ran.err);
        if (other && c.kind != CommandKind::Undo) {
            std::vector<Row> added;
            for (const auto& [key, row] : journalRows(secondJournalDir)) {
                // Its directory's row stays behind: the rows of the pass
                // alone go into the other journal.
                if (before.count(key) == 0 && !row.holdsText(secondDir)) added.push_back(row);
            }
            if (!added.empty()) secondJournalPasses.push_back(added);
        }
        ++secondDirectoryPasses;
        // No pass of the second directory is this directory's.
        for (uint32_t id : newIds()) {
            fault("second directory: its pass is in this directory's history", "pass " + std::to_string(id));
            foreignPass(id);
        }
    }

    // The rows of a pass of the second journal copied into this one, with
    // the same keys (where one is taken, nothing is copied). Where the
    // pass shows in this directory's history, undo of it must be refused.
    void copyStep() {
        if (secondJournalPasses.empty()) return secondDirectoryStep();
        const std::vector<Row> rows = secondJournalPasses.back();
        secondJournalPasses.pop_back();
        journal.reopen(journalDir, userDir);
        sqlite3* db = openDatabase(journalDir);
        std::string what = "rows of a pass of the second journal copied into this one";
        if (db == nullptr) {
            steps.push_back(what + ": no database");
            return;
        }
        sqlite3_exec(db, "SAVEPOINT copy", nullptr, nullptr, nullptr);
        bool all = true;
        for (const Row& row : rows) all = all && insertRow(db, row);
        sqlite3_exec(db, all ? "RELEASE copy" : "ROLLBACK TO copy; RELEASE copy", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        steps.push_back(what + (all ? "" : ": a key is taken, nothing copied"));
        if (!all) return;
        ++copies;
        for (uint32_t id : newIds()) {
            foreignPass(id);
            passes.back().copied = true;
            passes.back().what = "a pass copied from another journal";
        }
    }

    // The second journal's next pass ids well above any of this journal's,
    // so that its rows can go in with their own keys: SQLite's counter of
    // the keys it gives, where a table keeps one.
    void bumpIds(const std::string& journalDirectory) {
        sqlite3* db = openDatabase(journalDirectory);
        if (db == nullptr) return;
        const std::string sql = "UPDATE sqlite_sequence SET seq = max(seq, " + std::to_string(maxSeen + 100000) + ")";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    // --- the journal's rows, as any SQLite client sees them ---------------
    struct Value {
        int type = SQLITE_NULL;
        int64_t number = 0;
        double real = 0;
        std::string bytes;
    };
    struct Row {
        std::string table;
        std::vector<std::string> columns;
        std::vector<Value> values;
        bool holdsText(const std::string& part) const {
            return std::any_of(values.begin(), values.end(), [&](const Value& v) {
                return v.type == SQLITE_TEXT && v.bytes.find(part) != std::string::npos;
            });
        }
    };
    using Snapshot = std::map<std::pair<std::string, int64_t>, Row>;

    static std::string databaseIn(const std::string& journalDirectory) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(journalDirectory, error)) {
            std::ifstream in(entry.path(), std::ios::binary);
            char head[16] = {};
            in.read(head, sizeof head);
            if (in && std::memcmp(head, "SQLite format 3", 16) == 0) return entry.path().string();
        }
        return "";
    }
    static sqlite3* openDatabase(const std::string& journalDirectory) {
        const std::string path = databaseIn(journalDirectory);
        sqlite3* db = nullptr;
        if (path.empty() || sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return nullptr;
        }
        sqlite3_busy_timeout(db, 5000);
        return db;
    }
    static Snapshot journalRows(const std::string& journalDirectory) {
        Snapshot all;
        sqlite3* db = openDatabase(journalDirectory);
        if (db == nullptr) return all;
        std::vector<std::string> tables;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1,
                           &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        for (const std::string& table : tables) {
            if (sqlite3_prepare_v2(db, ("SELECT rowid, * FROM \"" + table + "\"").c_str(), -1, &st, nullptr) !=
                SQLITE_OK) {
                sqlite3_finalize(st);
                continue;  // a table without rowids
            }
            while (sqlite3_step(st) == SQLITE_ROW) {
                Row row;
                row.table = table;
                for (int i = 1; i < sqlite3_column_count(st); ++i) {
                    row.columns.push_back(sqlite3_column_name(st, i));
                    Value v;
                    v.type = sqlite3_column_type(st, i);
                    if (v.type == SQLITE_INTEGER) v.number = sqlite3_column_int64(st, i);
                    if (v.type == SQLITE_FLOAT) v.real = sqlite3_column_double(st, i);
                    if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
                        const void* at = v.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, i))
                                                               : sqlite3_column_blob(st, i);
                        v.bytes.assign(static_cast<const char*>(at), static_cast<size_t>(sqlite3_column_bytes(st, i)));
                    }
                    row.values.push_back(v);
                }
                all[{table, sqlite3_column_int64(st, 0)}] = row;
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return all;
    }
    static bool insertRow(sqlite3* db, const Row& row) {
        std::string names, marks;
        for (const std::string& c : row.columns) {
            names += (names.empty() ? "\"" : ", \"") + c + "\"";
            marks += marks.empty() ? "?" : ", ?";
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, ("INSERT INTO \"" + row.table + "\" (" + names + ") VALUES (" + marks + ")").c_str(),
                               -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return false;
        }
        for (size_t i = 0; i < row.values.size(); ++i) {
            const Value& v = row.values[i];
            const int at = static_cast<int>(i) + 1;
            if (v.type == SQLITE_INTEGER) sqlite3_bind_int64(st, at, v.number);
            if (v.type == SQLITE_FLOAT) sqlite3_bind_double(st, at, v.real);
            if (v.type == SQLITE_TEXT)
                sqlite3_bind_text(st, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
            if (v.type == SQLITE_BLOB)
                sqlite3_bind_blob(st, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        }
        const bool done = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        return done;
    }

    // The sysop renames the directory of the user files; the program is
    // told the new name. Where the journal can tell the directory is the
    // same, its passes stay; where not, they are no longer this directory's.
    void renameStep() {
        const std::string to = dir.file("users-" + std::to_string(rng() % 1000000));
        std::error_code error;
        std::filesystem::rename(userDir, to, error);
        if (error) {
            steps.push_back("rename: " + error.message());
            return;
        }
        steps.push_back("the directory is renamed");
        userDir = to;
        host.setUserDirectory(userDir);
        journal.reopen(journalDir, userDir);
        ++renames;
    }

    // Damages one row of the journal's database: deleted, or one column
    // changed (a byte of a blob flipped, 1 added to a number, a text changed).
    void damageStep() {
        journal.reopen(journalDir, userDir);  // the run's connection closed
        std::string database;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(journalDir, error)) {
            std::ifstream in(entry.path(), std::ios::binary);
            char head[16] = {};
            in.read(head, sizeof head);
            if (in && std::memcmp(head, "SQLite format 3", 16) == 0) database = entry.path().string();
        }
        if (database.empty()) {
            steps.push_back("damage: no database in the journal directory");
            return;
        }
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            steps.push_back("damage: the database cannot be opened");
            return;
        }
        sqlite3_busy_timeout(db, 5000);
        auto strings = [&](const std::string& sql, int column) {
            std::vector<std::string> out;
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
                while (sqlite3_step(st) == SQLITE_ROW) {
                    const unsigned char* t = sqlite3_column_text(st, column);
                    out.push_back(t ? reinterpret_cast<const char*>(t) : "");
                }
            }
            sqlite3_finalize(st);
            return out;
        };
        const std::vector<std::string> tables =
            strings("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", 0);
        std::string what = "damage: ";
        if (tables.empty()) {
            what += "no table";
        } else {
            const std::string table = tables[below(static_cast<uint32_t>(tables.size()))];
            const std::string quoted = "\"" + table + "\"";
            const std::vector<std::string> rowids = strings("SELECT rowid FROM " + quoted + " ORDER BY rowid", 0);
            if (rowids.empty()) {
                what += "table " + table + " has no row (or no rowid)";
            } else {
                // Mostly one of the newest rows, whose passes the undos that follow
                // are most likely to take back.
                const uint32_t rows = static_cast<uint32_t>(rowids.size());
                const uint32_t pick = chance(60) ? rows - 1 - below(std::min<uint32_t>(rows, 5)) : below(rows);
                const std::string rowid = rowids[pick];
                const bool remove = chance(40);
                if (remove) {
                    const int rc = sqlite3_exec(db, ("DELETE FROM " + quoted + " WHERE rowid = " + rowid).c_str(),
                                                nullptr, nullptr, nullptr);
                    what += "row " + rowid + " of " + table + (rc == SQLITE_OK ? " deleted" : " could not be deleted");
                } else {
                    const std::vector<std::string> columns =
                        strings("SELECT name FROM pragma_table_info('" + table + "')", 0);
                    const std::string column = columns[below(static_cast<uint32_t>(columns.size()))];
                    const std::string cq = "\"" + column + "\"";
                    sqlite3_stmt* st = nullptr;
                    sqlite3_prepare_v2(db, ("SELECT " + cq + " FROM " + quoted + " WHERE rowid = " + rowid).c_str(), -1,
                                       &st, nullptr);
                    std::string change = "left alone (NULL)";
                    if (sqlite3_step(st) == SQLITE_ROW) {
                        sqlite3_stmt* up = nullptr;
                        sqlite3_prepare_v2(db,
                                           ("UPDATE " + quoted + " SET " + cq + " = ? WHERE rowid = " + rowid).c_str(),
                                           -1, &up, nullptr);
                        const int type = sqlite3_column_type(st, 0);
                        if (type == SQLITE_BLOB && sqlite3_column_bytes(st, 0) > 0) {
                            std::string blob(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                                             static_cast<size_t>(sqlite3_column_bytes(st, 0)));
                            const size_t at = below(static_cast<uint32_t>(blob.size()));
                            blob[at] = static_cast<char>(blob[at] ^ (1 << below(8)));
                            sqlite3_bind_blob(up, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
                            change = "blob byte " + std::to_string(at) + " flipped";
                        } else if (type == SQLITE_INTEGER) {
                            sqlite3_bind_int64(up, 1, sqlite3_column_int64(st, 0) + 1);
                            change = "integer + 1";
                        } else if (type == SQLITE_FLOAT) {
                            sqlite3_bind_double(up, 1, sqlite3_column_double(st, 0) + 1);
                            change = "real + 1";
                        } else if (type == SQLITE_TEXT) {
                            std::string text(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                            if (text.empty())
                                text = "x";
                            else
                                text[below(static_cast<uint32_t>(text.size()))] ^= 1;
                            sqlite3_bind_text(up, 1, text.c_str(), -1, SQLITE_TRANSIENT);
                            change = "text changed to '" + text + "'";
                        }
                        if (type != SQLITE_NULL && sqlite3_step(up) != SQLITE_DONE)
                            change += " (refused: " + std::string(sqlite3_errmsg(db)) + ")";
                        sqlite3_finalize(up);
                    }
                    sqlite3_finalize(st);
                    what += "row " + rowid + " of " + table + ", column " + column + ": " + change;
                }
            }
        }
        sqlite3_close(db);
        steps.push_back(what);
        for (ModelPass& p : passes) p.tainted = true;
        // A number one up may name the pass that comes next.
        taintBelow = maxSeen + 2;
        afterDamage = true;
        // What history shows now is what the journal holds: ids it shows
        // that the model never made are passes of nobody's.
        for (uint32_t id : newIds()) foreignPass(id);
        ++damages;
    }

    // --- the run ---------------------------------------------------------
    void runModel(uint64_t seed, int count) {
        // A run of its own: a new journal, the model from nothing.
        journalDir = dir.file("journal-" + std::to_string(seed));
        userDir = dir.file("users-" + std::to_string(seed));
        renames = 0;
        std::filesystem::create_directory(userDir);
        host.setUserDirectory(userDir);
        journal.reopen(journalDir, userDir);
        passes.clear();
        steps.clear();
        faults.clear();
        faultKinds.clear();
        maxSeen = 0;
        taintBelow = 0;
        afterDamage = false;
        firstFaultStep = 0;
        nextName = 1;
        nodeDuringPass = 0;
        edits = killedPasses = undos = wholeUndone = partlyUndone = refusedUndos = killedUndos = 0;
        redos = rollbacks = rollbackPasses = 0;
        damages = damagedUndos = damagedUndosWrote = damagedUndosRefused = 0;
        rng.seed(seed);
        std::vector<FixtureUser> users = newUsers(24);
        forgedUsers = reusedRecords = copies = secondDirectoryPasses = 0;
        secondJournalPasses.clear();
        {
            // Blank slots and a pair of twins (one name, one sex) from the
            // start, and a second directory with a copy of the base.
            for (size_t r : {3u, 9u, 10u, 17u}) {
                users[r].name.clear();
                users[r].sex = 0;
            }
            users[14].name = users[6].name;
            users[14].sex = users[6].sex;
            secondDir = dir.file("second-" + std::to_string(seed));
            secondJournalDir = dir.file("journal2-" + std::to_string(seed));
            std::filesystem::create_directory(secondDir);
            ASSERT_TRUE(sample::writeFixtureBase(secondDir, users));
        }
        ASSERT_TRUE(sample::writeFixtureBase(userDir, users));
        bbs = usersBbs();
        tx = usersTx();
        host.setUserCount(static_cast<uint16_t>(bbsCount()));
        for (step = 1; step <= count; ++step) {
            host.seconds += 7;
            // Right after a damage mostly an undo, of one of the newest
            // passes, whose rows the damage mostly hit.
            const uint32_t roll = afterDamage && chance(80) ? 50 : below(100);
            afterDamage = false;
            if (step == 1 || chance(20)) {
                // The steps of undo by identity, a fifth of the run.
                const uint32_t kind = step == 1 ? 0 : below(100);
                if (kind < 15)
                    editStep();
                else if (kind < 28)
                    insertStep();
                else if (kind < 41)
                    blankStep();
                else if (kind < 60)
                    reuseStep();
                else if (kind < 70)
                    hostLogStep();
                else if (kind < 88)
                    secondDirectoryStep();
                else
                    copyStep();
            } else if (roll < 40)
                editStep();
            else if (roll < 65)
                undoStep();
            else if (roll < 70)
                rollbackStep();
            else if (roll < 81)
                nodeStep();
            else if (roll < 84)
                duplicateStep();
            else if (roll < 86)
                packStep();
            else if (roll < 89)
                sortStep();
            else if (roll < 91)
                truncateStep();
            else if (roll < 94)
                addUsersStep();
            else if (roll < 95)
                nodeStep();
            else if (roll < 96)
                renameStep();
            else
                damageStep();
            if (steps.size() < static_cast<size_t>(step)) steps.push_back("(nothing)");
            compareFiles("after the step");
            if (stopAtFault && !faults.empty()) break;
        }
        std::printf(
            "[ model ] seed %llu: %d steps, %d edits (%d killed, %d with a node's write during the pass), %d undos "
            "(%d whole, %d partly, %d refused, %d killed), %d journal damages (then %d undos of passes made before "
            "one: %d wrote the model's values, %d nothing), %d renames, %zu faults\n",
            static_cast<unsigned long long>(seed), step - 1, edits, killedPasses, nodeDuringPass, undos, wholeUndone,
            partlyUndone, refusedUndos, killedUndos, damages, damagedUndos, damagedUndosWrote, damagedUndosRefused,
            renames, faults.size());
        std::printf(
                "[ model ] undo by identity: %d records taken by new users, %d of them by a name made to collide, %d "
                "passes on the second directory, %d passes copied from the second journal\n",
                reusedRecords + forgedUsers, forgedUsers, secondDirectoryPasses, copies);
        std::printf("[ model ] %d redos (undos of undos), %d rollbacks taking back %d passes\n", redos, rollbacks,
                    rollbackPasses);
        if (!faults.empty()) {
            std::string report = "seed " + std::to_string(seed) +
                                 " (replay: ROSTERIX_MODEL_SEED=" + std::to_string(seed) +
                                 " ROSTERIX_MODEL_STEPS=" + std::to_string(count) + ")\nsteps:\n";
            const int from = std::max(1, firstFaultStep - 300);
            if (from > 1) report += "  (steps 1 to " + std::to_string(from - 1) + " not shown)\n";
            for (int s = from; s <= std::min<int>(static_cast<int>(steps.size()), firstFaultStep); ++s) {
                report += "  " + std::to_string(s) + ": " + steps[static_cast<size_t>(s - 1)] + "\n";
            }
            report += "faults by kind:\n";
            for (const auto& [kind, n] : faultKinds) report += "  " + std::to_string(n) + " x " + kind + "\n";
            report += "faults (" + std::to_string(faults.size()) + "):\n";
            for (size_t i = 0; i < faults.size() && i < 40; ++i) report += "  " + faults[i] + "\n";
            // Every step and every fault, for a long run looked at at leisure.
            if (const char* log = std::getenv("ROSTERIX_MODEL_LOG")) {
                std::ofstream out(log);
                for (size_t s = 0; s < steps.size(); ++s) out << "step " << s + 1 << ": " << steps[s] << "\n";
                for (const std::string& f : faults) out << "FAULT " << f << "\n";
                report += "(every step and fault in " + std::string(log) + ")\n";
            }
            ADD_FAILURE() << report;
        }
    }

    std::string userDir;
    std::string journalDir;
    TestJournal journal;
    std::mt19937_64 rng;
    std::string bbs, tx;           // what the model says the files hold
    std::deque<ModelPass> passes;  // a deque: the steps keep pointers into it as it grows
    std::vector<std::string> steps;
    std::vector<std::string> faults;
    std::map<std::string, int> faultKinds;
    uint32_t maxSeen = 0;
    bool afterDamage = false;
    uint32_t taintBelow = 0;  // passes with lower ids may hold rows damaged before they were made
    int step = 0;
    int firstFaultStep = 0;
    int nextName = 1;
    bool stopAtFault = false;
    int edits = 0, killedPasses = 0, undos = 0, wholeUndone = 0, partlyUndone = 0, refusedUndos = 0, killedUndos = 0;
    int redos = 0, rollbacks = 0, rollbackPasses = 0;
    int nodeDuringPass = 0;
    int renames = 0;
    int damages = 0, damagedUndos = 0, damagedUndosWrote = 0, damagedUndosRefused = 0;
    // Undo by identity: the second directory and journal.
    std::string secondDir, secondJournalDir;
    std::vector<std::vector<Row>> secondJournalPasses;  // the rows each added, its directory's left out
    int forgedUsers = 0, reusedRecords = 0, copies = 0, secondDirectoryPasses = 0;
};

// The suite's runs: a few hundred steps. ROSTERIX_MODEL_STEPS asks for a
// long run instead, from ROSTERIX_MODEL_SEED on, in runs of at most 2,000
// steps with seeds counting up (a journal that keeps thousands of passes
// makes each history slower); each run's line and failure give its seed.
// ROSTERIX_MODEL_STOP ends a run at its first fault.
TEST_F(JournalModel, RandomStepsKeepEveryByteAsTheModelSays) {
    const char* stepsWanted = std::getenv("ROSTERIX_MODEL_STEPS");
    const char* seedWanted = std::getenv("ROSTERIX_MODEL_SEED");
    stopAtFault = std::getenv("ROSTERIX_MODEL_STOP") != nullptr;
    if (stepsWanted == nullptr) {
        for (uint64_t seed : {18u, 2026u, 7u}) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            runModel(seed, 300);
        }
        return;
    }
    constexpr int RunSteps = 2000;
    uint64_t seed = seedWanted ? std::strtoull(seedWanted, nullptr, 10) : 1;
    long total = 0;
    for (long left = std::atol(stepsWanted); left > 0 && !HasFailure(); left -= RunSteps, ++seed) {
        const int count = static_cast<int>(std::min<long>(left, RunSteps));
        runModel(seed, count);
        total += step - 1;
    }
    std::printf("[ model ] %ld steps in all\n", total);
}

}  // namespace
}  // namespace rosterix::testing
