// The file object of one user file: the record structure and RecordFile in
// one object, which is the buffer of one record. Users.Bbs and UsersTx.Bbs
// are instances of it, each with its record structure and its layout.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "userfiles/RecordFile.h"

namespace rosterix {

// One number of a record that takes more than one byte: where it sits and
// how many bytes it has. The file keeps it little-endian.
struct MultiByteField {
    size_t offset;
    size_t size;
};

// True when every field of Layout::MultiByteFields has at least two bytes
// and lies inside a record of Layout::RecordSize bytes.
template <typename Layout>
constexpr bool multiByteFieldsInside() {
    for (const MultiByteField& field : Layout::MultiByteFields) {
        if (field.size < 2 || field.offset + field.size > Layout::RecordSize) return false;
    }
    return true;
}

// Record is the structure of one record as the file holds it, with native
// values in its fields. Layout gives its size on disk (RecordSize) and its
// multi-byte numbers (MultiByteFields), which are turned between native order
// and the file's little-endian order; every other byte is taken as it is.
template <typename Record, typename Layout>
class UserFile : public Record, public RecordFile {
public:
    static constexpr uint16_t Size = static_cast<uint16_t>(Layout::RecordSize);

    static_assert(std::is_standard_layout_v<Record> && std::is_trivially_copyable_v<Record>,
                  "a record is moved as plain bytes");
    static_assert(sizeof(Record) == Layout::RecordSize, "the structure is the record as the file holds it");
    static_assert(Layout::RecordSize <= 0x7FFF, "a record size is a 16-bit count");
    static_assert(multiByteFieldsInside<Layout>(), "every multi-byte field lies inside the record");

    // Every holder passes the host's user-file directory and the file's name.
    UserFile(const char* directory, const char* fileName) { setPath(directory, fileName); }

    // True only when a whole record arrived / was written.
    bool readCurrent() override;
    bool writeCurrent() override;
    void decodeRecord(const uint8_t* bytes) override;
    void encodeRecord(uint8_t* bytes) const override;
    int16_t recordSize() const override { return Size; }

    // Reverses the bytes of each multi-byte field of a record's bytes: from
    // the file's little-endian order to big-endian order and back. The
    // transfers call it on a big-endian host only.
    static void swapMultiByteFields(uint8_t* bytes) {
        for (const MultiByteField& field : Layout::MultiByteFields) swapFieldBytes(bytes + field.offset, field.size);
    }

private:
    uint8_t* recordBytes() { return reinterpret_cast<uint8_t*>(static_cast<Record*>(this)); }
    const uint8_t* recordBytes() const { return reinterpret_cast<const uint8_t*>(static_cast<const Record*>(this)); }

    // Between native order and the file's order; its own inverse.
    static void toOrFromFileOrder(uint8_t* bytes) {
        if constexpr (std::endian::native == std::endian::big) swapMultiByteFields(bytes);
    }
};

template <typename Record, typename Layout>
bool UserFile<Record, Layout>::readCurrent() {
    const bool whole = BinFile::read(recordBytes(), Size) == Size;
    toOrFromFileOrder(recordBytes());
    return whole;
}

template <typename Record, typename Layout>
bool UserFile<Record, Layout>::writeCurrent() {
    toOrFromFileOrder(recordBytes());
    const bool whole = BinFile::write(recordBytes(), Size) == Size;
    // The caller goes on with native values.
    toOrFromFileOrder(recordBytes());
    return whole;
}

template <typename Record, typename Layout>
void UserFile<Record, Layout>::decodeRecord(const uint8_t* bytes) {
    std::memcpy(recordBytes(), bytes, Size);
    toOrFromFileOrder(recordBytes());
}

template <typename Record, typename Layout>
void UserFile<Record, Layout>::encodeRecord(uint8_t* bytes) const {
    std::memcpy(bytes, recordBytes(), Size);
    toOrFromFileOrder(bytes);
}

}  // namespace rosterix
