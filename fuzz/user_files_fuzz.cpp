// Fuzz target: a listing, a scan and an update pass over random user files.
//
// The input chooses one of the five edits, its selection (user level, typed
// as digits or as any text, and sex), what it sets, the host's user count, the lengths of Users.Bbs and
// UsersTx.Bbs (or that one is missing) and where the listing is stopped; the
// rest of the input is the bytes of both files, repeated to their lengths.
// The edit lists its file, then asks for the change through its own dialogue
// (answered by the scripted host) and runs its update pass. Afterwards:
//
// - both files have their old lengths, and a missing file is still missing;
// - the file the edit does not change is unchanged;
// - in the changed file, every byte outside the edited field of a whole
//   record is unchanged, every selected record holds the new field value and
//   every other record the old one;
// - the listing showed every whole record until it was stopped;
// - the dialogue ran to its end without running out of answers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "console/KeyInput.h"
#include "console/RunState.h"
#include "console/Terminal.h"
#include "core/menu/BatchEdit.h"
#include "core/menu/EditMenu.h"
#include "fuzz/FuzzCheck.h"
#include "host/ModuleFrame.h"
#include "support/FlagSet.h"
#include "tests/scripted/ScriptedHost.h"
#include "tools/SampleBase.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::fuzz {
namespace {

enum Edit { AccessFlags, ExpiryOn, ExpiryOff, LogLevelSetting, SecurityLevel, EditCount };
// Each stands at the index of its entry in the edit table.
static_assert(int{AccessFlags} == int{EditAccessFlags} && int{ExpiryOn} == int{EditExpiryOn} &&
              int{ExpiryOff} == int{EditExpiryOff} && int{LogLevelSetting} == int{EditLogLevel} &&
              int{SecurityLevel} == int{EditSecurityLevel});

// Kept small, so that a run stays quick, and large enough for several spans
// and pieces of an update pass and for a partial record at the end.
constexpr uint32_t MaxFileBytes = 80 * 1024;
constexpr int MaxHostCount = 300;
// Empty polls with no key left to give after which a wait ends the run.
constexpr int IdleLimit = 64;

// The keys a phase of the dialogue is answered with, given one at a time
// when the program polls for a key and finds none.
std::deque<char> keyFeed;
int idlePolls = 0;

void feedKeyOnEmptyPoll(ScriptedHost& host) {
    ++host.ticks;
    if (host.pendingKeys() != 0) return;
    if (!keyFeed.empty()) {
        host.typeAt(host.ticks + 1, std::string(1, keyFeed.front()));
        keyFeed.pop_front();
        idlePolls = 0;
    } else if (++idlePolls > IdleLimit) {
        endRun(RunEndedWithFailure, "waited for a key that the dialogue does not give");
    }
}

void feed(const std::string& keys) {
    keyFeed.assign(keys.begin(), keys.end());
    idlePolls = 0;
}

uint16_t le16(const std::string& image, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(image[at]) | (static_cast<uint8_t>(image[at + 1]) << 8));
}
uint32_t le32(const std::string& image, size_t at) {
    return uint32_t{le16(image, at)} | (uint32_t{le16(image, at + 2)} << 16);
}

uint32_t reversedBits(uint32_t value) {
    uint32_t reversed = 0;
    for (int i = 0; i < 32; ++i) reversed |= ((value >> i) & 1u) << (31 - i);
    return reversed;
}

// The input's file bytes repeated to length bytes.
std::string fileImage(const uint8_t* bytes, size_t available, uint32_t length) {
    std::string image(length, '\0');
    if (available == 0 || length == 0) return image;
    // Copied once, then doubled: a per-byte loop would cost more than the run.
    size_t filled = std::min<size_t>(available, length);
    std::memcpy(image.data(), bytes, filled);
    while (filled < length) {
        const size_t more = std::min<size_t>(filled, length - filled);
        std::memcpy(image.data() + filled, image.data(), more);
        filled += more;
    }
    return image;
}

int32_t wholeRecords(size_t length, size_t recordSize) {
    return static_cast<int32_t>(std::min<size_t>(length / recordSize, MaxRecordCount));
}

// One fuzz run's choices, taken from the front of the input.
struct Plan {
    Edit edit;
    bool enable;
    bool lowerCase;
    bool bbsMissing;
    bool txMissing;
    uint16_t levelFilter;
    // The lines typed at the level prompt: the level as digits, or a text as
    // a host might hand it over, followed by the level as digits when the
    // text's leading digits give more than 65535 and the prompt comes again.
    std::vector<std::string> levelLines;
    bool levelAborted = false;  // the text was empty
    int8_t sexFilter;           // 0 all, 1 unknown, 2 male, 3 female
    uint32_t flagMask;          // flag k (1 to 32) at bit k - 1
    uint16_t newLevel;          // the security level edit; 0 aborts it
    uint16_t newLogLevel;       // 0 to 3
    uint16_t hostCount;
    uint8_t listingGoesOn;  // more-prompts answered "go on" before one answered "stop"
    uint32_t bbsLength;
    uint32_t txLength;

    explicit Plan(InputReader& in) {
        const uint8_t choice = in.byte();
        edit = static_cast<Edit>((choice & 0x0F) % EditCount);
        enable = (choice & 0x10) != 0;
        lowerCase = (choice & 0x20) != 0;
        bbsMissing = (choice & 0xC0) == 0x40;
        txMissing = (choice & 0xC0) == 0x80;
        levelFilter = in.le16();
        const uint8_t sexChoice = in.byte();
        sexFilter = static_cast<int8_t>(sexChoice % 4);
        flagMask = in.le32();
        newLevel = static_cast<uint16_t>(flagMask);
        newLogLevel = static_cast<uint16_t>(flagMask % LogLevelCount);
        hostCount = static_cast<uint16_t>(in.le16() % (MaxHostCount + 1));
        listingGoesOn = in.byte();
        bbsLength = (uint32_t{in.le16()} | (uint32_t{in.byte()} << 16)) % (MaxFileBytes + 1);
        txLength = (uint32_t{in.le16()} | (uint32_t{in.byte()} << 16)) % (MaxFileBytes + 1);
        std::string levelText;
        for (int i = 0; i < 5; ++i) levelText.push_back(static_cast<char>(in.byte()));
        if ((sexChoice & 0x04) == 0) {
            levelLines = {std::to_string(levelFilter)};
        } else {
            levelText.resize(std::strlen(levelText.c_str()));
            levelLines = {levelText};
            levelAborted = levelText.empty();
            uint32_t value = 0;  // of the leading digits, no further than past 65535
            for (char c : levelText) {
                if (c < '0' || c > '9' || value > 65535) break;
                value = value * 10 + static_cast<uint32_t>(c - '0');
            }
            if (value > 65535) {
                levelLines.push_back(std::to_string(levelFilter));
            } else {
                levelFilter = static_cast<uint16_t>(value);
            }
        }
    }

    bool changesUsersBbs() const { return edit == AccessFlags || edit == SecurityLevel; }
    size_t recordSize() const { return changesUsersBbs() ? UsersBbsRecordSize : UsersTxRecordSize; }
    size_t fieldOffset() const {
        switch (edit) {
            case AccessFlags: return UsersBbsAccessFlagsOffset;
            case ExpiryOn: return UsersTxExpiryFlagsOnOffset;
            case ExpiryOff: return UsersTxExpiryFlagsOffOffset;
            case LogLevelSetting: return UsersTxLogLevelOffset;
            default: return UsersBbsSecurityLevelOffset;
        }
    }
    size_t fieldSize() const { return edit == LogLevelSetting || edit == SecurityLevel ? 2 : 4; }
    bool isFlagEdit() const { return edit == AccessFlags || edit == ExpiryOn || edit == ExpiryOff; }
    bool aborted() const {
        return (isFlagEdit() && flagMask == 0) || levelAborted || (edit == SecurityLevel && newLevel == 0);
    }

    // The flags line typed at the flags prompt.
    std::string flagsLine() const {
        std::string line;
        for (int k = 1; k <= 32; ++k) {
            if (((flagMask >> (k - 1)) & 1u) == 0) continue;
            const char letter = FlagLetters[k - 1];
            line.push_back(lowerCase && letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a')
                                                                       : letter);
        }
        return line;
    }

    // The field value the change gives a record whose field holds old.
    uint32_t changed(uint32_t old) const {
        // Users.Bbs keeps flag k at bit k - 1, UsersTx.Bbs at bit 32 - k.
        const uint32_t mask = edit == AccessFlags ? flagMask : reversedBits(flagMask);
        switch (edit) {
            case LogLevelSetting: return newLogLevel;
            case SecurityLevel: return newLevel;
            default: return enable ? old | mask : old & ~mask;
        }
    }
};

uint32_t fieldValue(const std::string& image, size_t at, size_t size) {
    return size == 2 ? le16(image, at) : le32(image, at);
}

// Whether the scan selects record r of Users.Bbs.
bool selected(const Plan& plan, const std::string& usersBbs, int32_t r) {
    if (plan.levelFilter == 0 && plan.sexFilter == 0) return r < plan.hostCount;
    if (plan.bbsMissing || r >= wholeRecords(usersBbs.size(), UsersBbsRecordSize)) return false;
    const size_t record = static_cast<size_t>(r) * UsersBbsRecordSize;
    const bool levelMatches =
        plan.levelFilter == 0 || le16(usersBbs, record + UsersBbsSecurityLevelOffset) == plan.levelFilter;
    const bool sexMatches =
        plan.sexFilter == 0 || static_cast<uint8_t>(usersBbs[record + UsersBbsSexOffset]) == plan.sexFilter - 1;
    return levelMatches && sexMatches;
}

bool anySelected(const Plan& plan, const std::string& usersBbs) {
    if (plan.levelFilter == 0 && plan.sexFilter == 0) return plan.hostCount > 0;
    const int32_t records = plan.bbsMissing ? 0 : wholeRecords(usersBbs.size(), UsersBbsRecordSize);
    for (int32_t r = 0; r < records; ++r) {
        if (selected(plan, usersBbs, r)) return true;
    }
    return false;
}

// A fresh directory for the whole process; each run writes its files anew.
const sample::TempDir& directory() {
    static const sample::TempDir dir;
    return dir;
}

void place(const std::string& path, bool missing, const std::string& image) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (!missing) require(sample::writeFile(path, image), "could not write a user file for the run");
}

size_t moreChecks(const ScriptedHost& host) {
    return static_cast<size_t>(std::count(host.calls.begin(), host.calls.end(), std::string("MoreCheck -> 1")) +
                               std::count(host.calls.begin(), host.calls.end(), std::string("MoreCheck -> 0")));
}

void checkFiles(const Plan& plan, bool passRan, const std::string& bbsBefore, const std::string& txBefore) {
    const std::string bbsPath = directory().file(UsersBbsFileName);
    const std::string txPath = directory().file(UsersTxFileName);
    require(std::filesystem::exists(bbsPath) != plan.bbsMissing, "Users.Bbs appeared or went away");
    require(std::filesystem::exists(txPath) != plan.txMissing, "UsersTx.Bbs appeared or went away");
    const std::string bbsAfter = sample::readFile(bbsPath);
    const std::string txAfter = sample::readFile(txPath);
    require(bbsAfter.size() == bbsBefore.size(), "the length of Users.Bbs changed");
    require(txAfter.size() == txBefore.size(), "the length of UsersTx.Bbs changed");

    const std::string& before = plan.changesUsersBbs() ? bbsBefore : txBefore;
    const std::string& after = plan.changesUsersBbs() ? bbsAfter : txAfter;
    const std::string& other = plan.changesUsersBbs() ? txBefore : bbsBefore;
    const std::string& otherAfter = plan.changesUsersBbs() ? txAfter : bbsAfter;
    require(otherAfter == other, "the user file that the edit does not change was changed");

    const size_t size = plan.recordSize();
    const size_t offset = plan.fieldOffset();
    const size_t width = plan.fieldSize();
    const int32_t records = wholeRecords(before.size(), size);
    size_t at = 0;  // the bytes before `at` are checked
    for (int32_t r = 0; r < records; ++r) {
        const size_t field = static_cast<size_t>(r) * size + offset;
        require(before.compare(at, field - at, after, at, field - at) == 0, "a byte outside the edited field changed");
        const uint32_t old = fieldValue(before, field, width);
        const uint32_t now = fieldValue(after, field, width);
        const uint32_t wanted = passRan && selected(plan, bbsBefore, r) ? plan.changed(old) : old;
        require(now == wanted, passRan && selected(plan, bbsBefore, r) ? "a selected record does not hold the new value"
                                                                       : "a record that was not selected changed");
        at = field + width;
    }
    require(before.compare(at, std::string::npos, after, at, std::string::npos) == 0,
            "a byte outside the edited field changed");
}

}  // namespace

void fuzzInput(InputReader& in) {
    const Plan plan(in);
    const std::string bbsBefore = plan.bbsMissing ? std::string() : fileImage(in.rest(), in.left(), plan.bbsLength);
    const std::string txBefore = plan.txMissing ? std::string() : fileImage(in.rest(), in.left(), plan.txLength);
    place(directory().file(UsersBbsFileName), plan.bbsMissing, bbsBefore);
    place(directory().file(UsersTxFileName), plan.txMissing, txBefore);

    ScriptedHost host;
    host.setUserDirectory(directory().path());
    host.setUserCount(plan.hostCount);
    host.onEmptyPoll = feedKeyOnEmptyPoll;
    for (int i = 0; i < plan.listingGoesOn; ++i) host.moreAnswer(true);
    host.moreAnswer(false);
    startRun();

    const std::string sexKeys = "AUMF";
    const std::string sexKey(1, sexKeys[static_cast<size_t>(plan.sexFilter)]);
    if (plan.isFlagEdit()) host.line(plan.flagsLine());
    for (const std::string& line : plan.levelLines) host.line(line);
    if (plan.edit == SecurityLevel) host.line(std::to_string(plan.newLevel));
    host.answer(true);

    bool prepared = false;
    bool passRan = false;
    size_t listed = 0;
    try {
        EditMenu menu(Edits[plan.edit]);
        feed("\r");
        menu.list();
        listed = moreChecks(host);
        feed(plan.edit == LogLevelSetting ? sexKey + std::to_string(plan.newLogLevel + 1) + "\r" : sexKey + "\r");
        prepared = menu.prepareUpdate(plan.isFlagEdit() ? "Flags" : "Level", plan.enable);
        if (prepared) {
            feed("\r");
            menu.update();
            passRan = true;
        }
    } catch (const RunEnd& end) {
        std::fprintf(stderr, "%s\n", end.reason != nullptr ? end.reason : "the run ended");
        violated("the dialogue did not run to its end");
    }
    stopRun();

    const std::string& listedFile = plan.changesUsersBbs() ? bbsBefore : txBefore;
    const bool listedMissing = plan.changesUsersBbs() ? plan.bbsMissing : plan.txMissing;
    const size_t shown = listedMissing ? 0 : static_cast<size_t>(wholeRecords(listedFile.size(), plan.recordSize()));
    require(listed == std::min<size_t>(shown, size_t{plan.listingGoesOn} + 1),
            "the listing did not show every whole record up to where it was stopped");
    require(prepared == (!plan.aborted() && anySelected(plan, bbsBefore)),
            "the dialogue found records where there were none, or none where there were");
    checkFiles(plan, passRan, bbsBefore, txBefore);
}

}  // namespace rosterix::fuzz
