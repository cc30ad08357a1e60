// Transfers of whole Users.Bbs records between the file and the object.
#include "userfiles/UsersBbs.h"

#include <bit>
#include <cstring>

namespace rosterix {

namespace {

// Between native order and the file's little-endian order; its own inverse.
[[maybe_unused]] void swapMultiByteFields(uint8_t* bytes) {  // used on big-endian hosts only
    swapFieldBytes(bytes + UsersBbsAccessFlagsOffset, sizeof(FlagSet));
    swapFieldBytes(bytes + UsersBbsSecurityLevelOffset, sizeof(uint16_t));
}

}  // namespace

UsersBbsFile::UsersBbsFile(const char* directory, const char* fileName) {
    setPath(directory, fileName);
}

bool UsersBbsFile::readCurrent() {
    UsersBbsRecord& record = *this;
    const bool whole = BinFile::read(&record, UsersBbsRecordSize) == UsersBbsRecordSize;
    if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(reinterpret_cast<uint8_t*>(&record));
    return whole;
}

bool UsersBbsFile::writeCurrent() {
    UsersBbsRecord& record = *this;
    if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(reinterpret_cast<uint8_t*>(&record));
    const bool whole = BinFile::write(&record, UsersBbsRecordSize) == UsersBbsRecordSize;
    // The caller goes on with native values.
    if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(reinterpret_cast<uint8_t*>(&record));
    return whole;
}

void UsersBbsFile::decodeRecord(const uint8_t* bytes) {
    UsersBbsRecord& record = *this;
    std::memcpy(&record, bytes, UsersBbsRecordSize);
    if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(reinterpret_cast<uint8_t*>(&record));
}

void UsersBbsFile::encodeRecord(uint8_t* bytes) const {
    const UsersBbsRecord& record = *this;
    std::memcpy(bytes, &record, UsersBbsRecordSize);
    if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(bytes);
}

int16_t UsersBbsFile::recordSize() const { return UsersBbsRecordSize; }

}  // namespace rosterix
