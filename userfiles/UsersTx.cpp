// Transfers of whole UsersTx.Bbs records between the file and the object.
#include "userfiles/UsersTx.h"

#include <bit>
#include <cstring>

namespace rosterix {

namespace {

// Between native order and the file's little-endian order; its own inverse.
// The dates and the item set are bytes and stay as they are.
[[maybe_unused]] void swapMultiByteFields(uint8_t* bytes) {  // used on big-endian hosts only
    swapFieldBytes(bytes + UsersTxLogLevelOffset, sizeof(uint16_t));
    swapFieldBytes(bytes + UsersTxExpiryFlagsOnOffset, sizeof(FlagSet));
    swapFieldBytes(bytes + UsersTxExpiryFlagsOffOffset, sizeof(FlagSet));
}

}  // namespace

UsersTxFile::UsersTxFile(const char* directory, const char* fileName) {
    setPath(directory, fileName);
}

bool UsersTxFile::readCurrent() {
    UsersTxRecord& record = *this;
    const bool whole = BinFile::read(&record, UsersTxRecordSize) == UsersTxRecordSize;
    if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(reinterpret_cast<uint8_t*>(&record));
    return whole;
}

bool UsersTxFile::writeCurrent() {
    UsersTxRecord& record = *this;
    if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(reinterpret_cast<uint8_t*>(&record));
    const bool whole = BinFile::write(&record, UsersTxRecordSize) == UsersTxRecordSize;
    // The caller goes on with native values.
    if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(reinterpret_cast<uint8_t*>(&record));
    return whole;
}

void UsersTxFile::decodeRecord(const uint8_t* bytes) {
    UsersTxRecord& record = *this;
    std::memcpy(&record, bytes, UsersTxRecordSize);
    if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(reinterpret_cast<uint8_t*>(&record));
}

void UsersTxFile::encodeRecord(uint8_t* bytes) const {
    const UsersTxRecord& record = *this;
    std::memcpy(bytes, &record, UsersTxRecordSize);
    if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(bytes);
}

int16_t UsersTxFile::recordSize() const { return UsersTxRecordSize; }

}  // namespace rosterix
