// Builds sample and fixture user bases byte by byte from the record layouts.
#include "tools/SampleBase.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <system_error>

#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::sample {

namespace {

// A small generator with a fixed definition, so a seed means the same bytes
// with every compiler and library (the standard distributions do not).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        // Only this addition moves the state on; the lines below mix a copy. The step is odd, so
        // the state runs through all 2^64 values before it repeats, and any seed will do, 0
        // included. The arithmetic relies on unsigned overflow wrapping.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Results run from 0 to bound - 1, so bound must not be 0. One call uses up one draw, whatever
    // the bound.
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 56); }

private:
    uint64_t state_;
};

constexpr const char* FirstNames[] = {"Alice",   "Brian",   "Carla", "Derek",   "Elena",  "Frank",  "Grace", "Henry",
                                      "Irene",   "Jacob",   "Karen", "Louis",   "Maria",  "Nigel",  "Olive", "Peter",
                                      "Queenie", "Ralph",   "Sarah", "Thomas",  "Ursula", "Victor", "Wendy", "Xavier",
                                      "Yvonne",  "Zachary", "Agnes", "Bernard", "Cecile", "Dmitri"};
constexpr const char* LastNames[] = {"Anderson",   "Baker",    "Castillo",  "Dubois",  "Eriksen",   "Fischer",
                                     "Garcia",     "Hughes",   "Ivanov",    "Jensen",  "Kowalski",  "Lambert",
                                     "Moreau",     "Nakamura", "O'Brien",   "Petrov",  "Quinn",     "Rossi",
                                     "Schmidt",    "Tanaka",   "Underwood", "Vasquez", "Walker",    "Young",
                                     "Zimmermann", "MacLeod",  "van Dijk",  "Okafor",  "Lindqvist", "Horvath"};
constexpr const char* FlagLettersText = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";

constexpr uint16_t Levels[] = {5, 10, 20, 50, 100, 255};
constexpr size_t LevelCount = std::size(Levels);

template <size_t N>
const char* pick(Random& random, const char* const (&names)[N]) {
    return names[random.below(N)];
}

// Flag number 1 to 32 of a character, 0 when it names no flag.
int flagNumber(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The position in the text gives the flag: 'C' is 3, '1' is 27 and '6' is 32. Stopping at 32
    // keeps the closing zero of the text from matching a zero character.
    for (int k = 0; k < 32; ++k)
        if (FlagLettersText[k] == c) return k + 1;
    return 0;
}

std::string lettersOf(uint32_t accessOrderBits) {
    std::string letters;
    for (int k = 1; k <= 32; ++k)
        if (accessOrderBits & (1u << (k - 1))) letters += FlagLettersText[k - 1];
    return letters;
}

// Sparse flags: about one flag in four.
uint32_t someFlags(Random& random) { return static_cast<uint32_t>(random.next() & random.next()); }

void fillPattern(Random& random, std::string& image, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) image[i] = static_cast<char>(random.byte());
}

void putDate(Random& random, std::string& image, size_t offset) {
    // Days stop at 28 so that the date exists in every month. Separate statements fix the order of
    // the draws, and with it the bytes a seed gives.
    image[offset] = static_cast<char>(1 + random.below(28));
    image[offset + 1] = static_cast<char>(1 + random.below(12));
    image[offset + 2] = static_cast<char>(90 + random.below(36));
}

// Seeds of the two files differ so that their patterns do.
constexpr uint64_t UsersBbsStream = 0x5553455253424253ull;
constexpr uint64_t UsersTxStream = 0x5553455253545842ull;

}  // namespace

// "AC" gives 0x5 and "6" gives 0x80000000. The bits are ORed in, so a repeated letter changes
// nothing.
uint32_t accessFlagBits(std::string_view letters) {
    uint32_t bits = 0;
    for (char c : letters)
        if (int k = flagNumber(c)) bits |= 1u << (k - 1);
    return bits;
}

// The mirror image of accessFlagBits: "A" gives 0x80000000, "AC" gives 0xA0000000 and "6" gives 1.
uint32_t expiryFlagBits(std::string_view letters) {
    uint32_t bits = 0;
    for (char c : letters)
        if (int k = flagNumber(c)) bits |= 1u << (32 - k);
    return bits;
}

void putLe16(std::string& image, size_t offset, uint16_t value) {
    image[offset] = static_cast<char>(value & 0xFF);
    image[offset + 1] = static_cast<char>(value >> 8);
}

void putLe32(std::string& image, size_t offset, uint32_t value) {
    putLe16(image, offset, static_cast<uint16_t>(value & 0xFFFF));
    putLe16(image, offset + 2, static_cast<uint16_t>(value >> 16));
}

std::vector<FixtureUser> sampleUsers(int count, uint32_t seed) {
    // One generator serves all users in turn and no draw depends on count, so with the same seed a
    // shorter list is the beginning of a longer one.
    Random random(seed);
    std::vector<FixtureUser> users;
    // A BBS keeps its users' names unique: a name drawn again gets a number.
    std::map<std::string, int> drawn;
    for (int i = 0; i < count; ++i) {
        FixtureUser user;
        user.name = std::string(pick(random, FirstNames)) + ' ';
        if (random.below(4) == 0) user.name += std::string(1, static_cast<char>('A' + random.below(26))) + ". ";
        user.name += pick(random, LastNames);

        // Every level for at least two users once the base has 16, then a
        // spread with the ordinary levels most common.
        if (i >= 4 && i < 4 + 2 * static_cast<int>(LevelCount)) {
            // Records 4 to 15 walk the table twice: record 4 gets level 5, record 9 gets 255 and
            // record 10 starts again at 5.
            user.securityLevel = Levels[(i - 4) % LevelCount];
        } else {
            // The weights pair with Levels by index and add up to the 14 of the roll, so the loop
            // stops inside the table. A roll of 6 loses 2 and is then below 5, giving index 1 and
            // level 10; a roll of 13 ends at index 5, level 255.
            static constexpr uint8_t Weights[] = {2, 5, 3, 2, 1, 1};
            uint32_t roll = random.below(14);
            size_t level = 0;
            while (roll >= Weights[level]) roll -= Weights[level++];
            user.securityLevel = Levels[level];
        }

        const uint32_t sexRoll = random.below(10);
        user.sex = sexRoll < 5 ? UsersBbsSexMale : sexRoll < 8 ? UsersBbsSexFemale : UsersBbsSexUnknown;
        user.accessFlags = lettersOf(someFlags(random));
        const uint32_t logRoll = random.below(10);
        user.logLevel = logRoll == 0 ? LogFriend : logRoll < 7 ? LogNormal : logRoll < 9 ? LogSuspicious : LogExtensive;
        if (random.below(10) < 3) user.expiryFlagsOn = lettersOf(someFlags(random));
        if (random.below(10) < 3) user.expiryFlagsOff = lettersOf(someFlags(random));

        // The fixed records are overwritten only after their random fields were drawn, so these
        // changes do not shift the draws of the users that follow.
        switch (i) {
            case 0:
                user.name = "Sam Sysop";
                user.securityLevel = 255;
                user.sex = UsersBbsSexMale;
                user.accessFlags = FlagLettersText;
                break;
            case 1: user.name = "Bartholomew Maximilian Featherstonehaugh"; break;
            case 2: user.name = "Max 100% Effort"; break;
            case 3: user.sex = 3; break;
            default: break;
        }
        // Counts the name before a number is added: the second "Alice Baker" becomes "Alice Baker
        // 2", the third "Alice Baker 3". It runs after the switch so that the fixed names count
        // too.
        if (const int times = ++drawn[user.name]; times > 1) user.name += " " + std::to_string(times);
        users.push_back(std::move(user));
    }
    return users;
}

std::string usersBbsImage(const std::vector<FixtureUser>& users, uint32_t seed) {
    Random random(seed ^ UsersBbsStream);
    std::string image(users.size() * UsersBbsRecordSize, '\0');
    for (size_t r = 0; r < users.size(); ++r) {
        const FixtureUser& user = users[r];
        const size_t base = r * UsersBbsRecordSize;
        // The pattern must go in first, since it covers the whole record and would destroy fields
        // already written. The number of draws does not depend on the user, so changing one user's
        // fields leaves the filler of the other records alone.
        fillPattern(random, image, base, base + UsersBbsRecordSize);

        // The length goes in a single byte ahead of the characters, hence the limit of 255. No
        // zero is added: the bytes after the name keep their pattern.
        const size_t length = std::min<size_t>(user.name.size(), 255);
        image[base + UsersBbsNameOffset] = static_cast<char>(length);
        user.name.copy(&image[base + UsersBbsNameOffset + 1], length);
        putLe32(image, base + UsersBbsAccessFlagsOffset, accessFlagBits(user.accessFlags));
        putLe16(image, base + UsersBbsSecurityLevelOffset, user.securityLevel);
        image[base + UsersBbsSexOffset] = static_cast<char>(user.sex);
    }
    return image;
}

std::string usersTxImage(const std::vector<FixtureUser>& users, uint32_t seed) {
    Random random(seed ^ UsersTxStream);
    std::string image(users.size() * UsersTxRecordSize, '\0');
    for (size_t r = 0; r < users.size(); ++r) {
        const FixtureUser& user = users[r];
        const size_t base = r * UsersTxRecordSize;
        fillPattern(random, image, base, base + UsersTxRecordSize);

        // Here the name ends in a zero byte instead of having a length in front, so one byte of
        // the field is kept back for it and a longer name is cut.
        const size_t length = std::min<size_t>(user.name.size(), UsersTxNameSize - 1);
        user.name.copy(&image[base + UsersTxNameOffset], length);
        image[base + UsersTxNameOffset + length] = '\0';
        for (size_t offset : UsersTxDateOffsets) putDate(random, image, base + offset);
        putLe16(image, base + UsersTxLogLevelOffset, user.logLevel);
        putLe32(image, base + UsersTxExpiryFlagsOnOffset, expiryFlagBits(user.expiryFlagsOn));
        putLe32(image, base + UsersTxExpiryFlagsOffOffset, expiryFlagBits(user.expiryFlagsOff));
    }
    return image;
}

std::string readFile(const std::string& path) {
    // Whole blocks at a time: the images of full-size bases are tens of MB.
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    // The last read can come up short and fail, yet gcount still tells how much arrived: 100000
    // bytes come as 65536 and then 34464. The next read gets 0 and ends the loop.
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0) bytes.append(block, static_cast<size_t>(in.gcount()));
    return bytes;
}

bool writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing pushes out what the stream still buffers, so a full disk may show only here; the
    // state is therefore tested afterwards.
    out.close();
    return static_cast<bool>(out);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rosterix-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and path_ is taken only
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, remove_all reports file system errors instead of throwing them out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

namespace {

// The BBS sees file names without regard to case, so a base written beside a
// USERS.BBS must replace it rather than stand next to it.
void removeCaseVariants(const std::string& dir, std::string_view name) {
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty loop, not an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, error)) {
        std::string found = entry.path().filename().string();
        // A file with the exact name is left in place, since writeFile cuts it to nothing before
        // writing.
        if (found != name && lower(found) == lower(std::string(name))) std::filesystem::remove(entry.path(), error);
    }
}

}  // namespace

bool writeFixtureBase(const std::string& dir, const std::vector<FixtureUser>& users, uint32_t seed) {
    // An empty dir stays empty, meaning the current directory; a slash added to it would point at
    // the root.
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + '/';
    removeCaseVariants(dir, UsersBbsFileName);
    removeCaseVariants(dir, UsersTxFileName);
    return writeFile(prefix + UsersBbsFileName, usersBbsImage(users, seed)) &&
           writeFile(prefix + UsersTxFileName, usersTxImage(users, seed));
}

bool writeSampleBase(const std::string& dir, int users, uint32_t seed) {
    return writeFixtureBase(dir, sampleUsers(users, seed), seed);
}

}  // namespace rosterix::sample
