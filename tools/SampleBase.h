// Sample and fixture user bases: a matching Users.Bbs and UsersTx.Bbs built
// from a seed or from an exact list of users, and whole-file helpers for
// tests that compare the files before and after an edit.
//
// Every byte that Rosterix does not interpret gets a varied pattern drawn
// from the seed, so a test can see that it survives an edit. The same users
// and seed give the same bytes on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rosterix::sample {

// One user as both files hold it. Flags are given as letters of A-Z and 1-6
// (either case; anything else is ignored) and are stored in each file's own
// bit order.
struct FixtureUser {
    std::string name{};  // Users.Bbs keeps up to 255 characters, UsersTx.Bbs up to 128
    uint16_t securityLevel = 10;
    uint8_t sex = 1;  // 0 unknown, 1 male, 2 female; any other value is kept
    std::string accessFlags{};
    uint16_t logLevel = 1;  // 0 Friend, 1 Normal, 2 Suspicious, 3 Extensive
    std::string expiryFlagsOn{};
    std::string expiryFlagsOff{};
};

// The users of a sample base of `count` users (0 to 32767): believable names,
// record 0 a sysop of level 255, and when the base is large enough a name of
// 40 characters (record 1), one with a "%" in it (record 2) and a sex byte of 3
// (record 3); levels 5, 10, 20, 50, 100 and 255 each for several users from
// 16 users on, sexes 0 to 2, flags and log levels 0 to 3.
std::vector<FixtureUser> sampleUsers(int count, uint32_t seed);

// The whole contents of each file for a list of users.
std::string usersBbsImage(const std::vector<FixtureUser>& users, uint32_t seed);
std::string usersTxImage(const std::vector<FixtureUser>& users, uint32_t seed);

// Write Users.Bbs and UsersTx.Bbs (those exact names) into dir, which must
// exist; existing files are replaced. False when a file cannot be written.
bool writeFixtureBase(const std::string& dir, const std::vector<FixtureUser>& users, uint32_t seed = 1);
bool writeSampleBase(const std::string& dir, int users, uint32_t seed);

// A flag text as a 32-bit value in the order of Users.Bbs (flag k at bit
// k - 1) or in the order of UsersTx.Bbs and FlagSet (flag k at bit 32 - k).
uint32_t accessFlagBits(std::string_view letters);
uint32_t expiryFlagBits(std::string_view letters);

// Whole files as bytes. readFile gives an empty text for a missing file.
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, std::string_view bytes);

// Little-endian numbers inside a file image, for building expected images.
void putLe16(std::string& image, size_t offset, uint16_t value);
void putLe32(std::string& image, size_t offset, uint32_t value);

// A fresh directory under the system's temporary directory, removed with all
// it holds when the object goes. path() has no trailing slash.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(std::string_view name) const;

private:
    std::string path_;
};

}  // namespace rosterix::sample
