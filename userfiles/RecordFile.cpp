// Record numbering, growth without holes and the path of a record file.
#include "userfiles/RecordFile.h"

#include <algorithm>

#include "host/HostServices.h"

namespace rosterix {

void swapFieldBytes(void* field, size_t size) {
    auto* bytes = static_cast<uint8_t*>(field);
    std::reverse(bytes, bytes + size);
}

RecordFile::~RecordFile() { BinFile::close(); }

void RecordFile::setPath(const char* directory, const char* fileName) {
    path = userFilePath<String>(directory, fileName);
}

bool RecordFile::open(uint16_t openMode, uint16_t ioBufferSize) {
    if (isOpen()) close();
    notify(AccessEvent::Open);
    return BinFile::open(path.text(), openMode, ioBufferSize);
}

bool RecordFile::close() {
    notify(AccessEvent::Close);
    return BinFile::close();
}

bool RecordFile::seek(int16_t n) {
    notify(AccessEvent::Seek);
    const int32_t target = int32_t{n} * recordSize();
    return BinFile::seek(target, 0) == target;
}

bool RecordFile::read(int16_t n) {
    notify(AccessEvent::Read);
    if (n < CurrentRecord) return false;
    const bool positioned = n == CurrentRecord || seek(n);
    return positioned && readCurrent();
}

bool RecordFile::write(int16_t n) {
    notify(AccessEvent::Write);
    if (n < CurrentRecord) return false;
    const int32_t length = n == CurrentRecord ? 0 : BinFile::size();
    // A length that cannot be learned (pending bytes that failed to go out,
    // say) is no empty file: growing from 0 would write zero records over
    // the real ones.
    if (length < 0) return false;
    const int16_t records = wholeRecords(length);
    if (n != CurrentRecord && records < n) {
        const auto size = static_cast<size_t>(recordSize());
        void* scratch = HostAllocate(size);
        // Without the zero records the write would leave a hole of undefined
        // bytes in a file the host reads as records.
        if (scratch == nullptr) return false;
        seek(records);
        for (int16_t gap = records; gap < n; ++gap) {
            notify(AccessEvent::Write);
            clearBuffer(scratch);
            BinFile::write(scratch, static_cast<uint16_t>(size));
        }
        HostFree(scratch);
    }
    const bool positioned = n == CurrentRecord || seek(n);
    return positioned && writeCurrent();
}

int16_t RecordFile::wholeRecords(int32_t length) const {
    const int32_t size = recordSize();
    if (size <= 0 || length < 0) return 0;
    return static_cast<int16_t>(std::min<int32_t>(length / size, MaxRecordCount));
}

int16_t RecordFile::count() { return wholeRecords(BinFile::size()); }

void RecordFile::clearBuffer(void* record) { HostMemoryFill(record, 0, static_cast<size_t>(recordSize())); }

bool RecordFile::readCurrent() { return false; }

bool RecordFile::writeCurrent() { return false; }

void RecordFile::decodeRecord(const uint8_t*) {}

void RecordFile::encodeRecord(uint8_t*) const {}

int16_t RecordFile::recordSize() const { return 0; }

void RecordFile::notify(AccessEvent) {}

}  // namespace rosterix
