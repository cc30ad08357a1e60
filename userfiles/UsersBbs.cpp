// Transfers of whole Users.Bbs records between the file and the object.
#include "userfiles/UsersBbs.h"

#include <bit>

namespace rosterix {

namespace {

// Between native order and the file's little-endian order; its own inverse.
void swapMultiByteFields(UsersBbsRecord& record) {
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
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
    if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(record);
    return whole;
}

bool UsersBbsFile::writeCurrent() {
    UsersBbsRecord& record = *this;
    if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(record);
    const bool whole = BinFile::write(&record, UsersBbsRecordSize) == UsersBbsRecordSize;
    // The caller goes on with native values.
    if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(record);
    return whole;
}

int16_t UsersBbsFile::recordSize() const { return UsersBbsRecordSize; }

}  // namespace rosterix
