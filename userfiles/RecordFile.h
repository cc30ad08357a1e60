// A file of fixed-size records addressed by number, read into and written from
// the file object's own record part; the common base of the two user files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/String.h"
#include "userfiles/BinFile.h"

namespace rosterix {

// What a record file is about to do; passed to notify before each operation.
enum class AccessEvent : uint8_t {
    Open = 0,
    Close = 1,
    Read = 2,
    Write = 3,
    Seek = 4,
};

// The buffer size every caller asks for; it sizes the BinFile I/O buffer only.
constexpr uint16_t RecordBufferSize = 0x4000;

// The largest number of records a file can hold: counts and numbers are 16-bit.
constexpr int16_t MaxRecordCount = 32767;

// The user's name as a record holds it: its bytes (code page 437) and how
// many there are. usersBbsName and usersTxName read it from the record's
// name field, of a file object or of the stored bytes alike.
struct UserName {
    const char* bytes;
    size_t length;
};

// Record numbers count from 0; CurrentRecord reads or writes at the current
// position, so a run of read(CurrentRecord) after open is a sequential pass.
constexpr int16_t CurrentRecord = -1;

// Whether a separator goes between directory and a file name: not after an
// empty directory (the current one), nor after one that ends in "\" or "/".
inline bool needsSeparatorAfter(const char* directory) {
    if (directory == nullptr || *directory == 0) return false;
    const char* last = directory;
    while (last[1] != 0) ++last;
    return *last != '\\' && *last != '/';
}

// The path of a user file, the one builder for every open of it: the scans,
// listings and updates (through RecordFile::setPath) and the host's count of
// users. The directory stays exactly as given, then a backslash unless
// needsSeparatorAfter says no, then the file name as given. Nothing is
// recased: the DOS layer takes each name as written where it exists and looks
// for one in another letter case only where it does not, so a sibling that
// differs only in case is never taken for the directory named. Text is String
// in the module and std::string in the host, which counts the users before
// the module's heap is there.
template <typename Text>
Text userFilePath(const char* directory, const char* fileName) {
    Text path(directory != nullptr ? directory : "");
    if (needsSeparatorAfter(directory)) path.append("\\");
    path.append(fileName);
    return path;
}

// Reverses the bytes of one multi-byte field: turns a little-endian field into
// native order on a big-endian machine, and back.
void swapFieldBytes(void* field, size_t size);

// Never instantiated on its own (its record size is 0): a concrete class
// derives first from its record structure, then from RecordFile, and supplies
// recordSize, readCurrent and writeCurrent. No operation prints anything or
// ends the run; every failure is a false result or a count of 0.
class RecordFile : public BinFile {
public:
    RecordFile() = default;
    // Closes the file without notify.
    virtual ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // path = userFilePath(directory, fileName): the directory as given, a
    // backslash unless it already ends in a separator, the file name. An
    // empty directory gives the file name alone: a file in the current
    // directory.
    void setPath(const char* directory, const char* fileName);
    const String& filePath() const { return path; }

    // Closes first when open (Close before Open), then opens path with a
    // BinFile mode (ModeReadOnly or ModeReadWrite; neither creates a missing
    // file) and an I/O buffer of ioBufferSize bytes.
    bool open(uint16_t openMode, uint16_t ioBufferSize);
    // Notifies Close, then writes out buffered records and closes. False when
    // buffered records could not be written: a write that was only buffered
    // shows its failure here. Closed afterwards either way.
    bool close();

    // Positions the file at the start of record n; true when it got there.
    bool seek(int16_t n);
    // Reads record n (or the one at the current position, for CurrentRecord)
    // into the record part. False beyond the end, for a partial record at the
    // end, on a closed file, and for numbers below -1; the record part may
    // then hold a part of a record or the previous one.
    bool read(int16_t n);
    // Writes the record part as record n (or at the current position). A
    // record beyond the end is preceded by zero-filled records, so the file
    // never has a hole; other records are never moved, rewritten or cut off.
    // False when positioning or the transfer fails, for numbers below -1, and
    // when the file's length cannot be learned or the scratch record for the
    // gap cannot be allocated (nothing is written then).
    bool write(int16_t n);
    // Whole records in the file (a partial tail is not one), 0 when closed;
    // at most MaxRecordCount. Raises no event.
    int16_t count();

    virtual void clearBuffer(void* record);
    virtual bool readCurrent();
    virtual bool writeCurrent();
    // The record part from the recordSize() bytes of one record as the file
    // holds them, and back into such bytes; for passes that transfer records
    // themselves (readAt, writeAt). Nothing beyond the record is touched.
    virtual void decodeRecord(const uint8_t* bytes);
    virtual void encodeRecord(uint8_t* bytes) const;
    virtual int16_t recordSize() const;
    virtual void notify(AccessEvent event);

protected:
    String path;

private:
    // Whole records in length bytes, at most MaxRecordCount; 0 for a length
    // of -1 (unknown).
    int16_t wholeRecords(int32_t length) const;
};

}  // namespace rosterix
