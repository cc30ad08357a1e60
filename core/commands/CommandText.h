// The pieces the commands share: data handed out in large blocks, one line
// of text built in place, the selection of a command, and the messages of a
// failed scan or open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/commands/Command.h"
#include "core/edits/Words.h"
#include "support/Outcome.h"

namespace rosterix {

class BinFile;
class Journal;
class RecordFile;
class Selection;
struct JournalPass;
struct JournalledPass;
struct PassResult;

namespace commands {

// Data on its way to the output, handed over in large blocks.
class DataBuffer {
public:
    explicit DataBuffer(CommandOutput& out) : out_(out) {}
    ~DataBuffer() { flush(); }
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    void put(const char* bytes, size_t length) {
        if (used_ + length > sizeof bytes_) flush();
        if (length > sizeof bytes_) {
            out_.data(bytes, length);
            return;
        }
        std::memcpy(bytes_ + used_, bytes, length);
        used_ += length;
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void flush() {
        if (used_ > 0) out_.data(bytes_, used_);
        used_ = 0;
    }

private:
    CommandOutput& out_;
    char bytes_[16384];
    size_t used_ = 0;
};

// One line of text built in place, for messages and rows.
class Line {
public:
    Line& add(const char* text) { return add(text, std::strlen(text)); }
    Line& add(const char* text, size_t length) {
        const size_t room = sizeof text_ - 1 - used_;
        if (length > room) length = room;
        std::memcpy(text_ + used_, text, length);
        used_ += length;
        text_[used_] = '\0';
        return *this;
    }
    Line& add(char c) { return add(&c, 1); }
    Line& number(unsigned long value) {
        char digits[24];
        return add(decimal(value, digits));
    }
    Line& spaces(size_t n) {
        while (n-- > 0) add(' ');
        return *this;
    }
    // Drops the spaces at the end.
    Line& trimRight() {
        while (used_ > 0 && text_[used_ - 1] == ' ') text_[--used_] = '\0';
        return *this;
    }
    const char* text() const { return text_; }
    size_t length() const { return used_; }

private:
    // The widest row: a name of 255 bytes as UTF-8 (3 bytes each) or quoted
    // with its quotes doubled, and the short fields around it.
    char text_[2048] = {};
    size_t used_ = 0;
};

void say(CommandOutput& out, const Line& line);

// Makes the selection of the command; false (said why) when it could not be
// made. An empty selection is a selection.
bool select(Selection& batch, const Command& command, CommandOutput& out);

// "could not open <file>: <reason>" and "<file> could not be read whole:
// <reason>" (no reason for a record cut short at the end), with the reason
// the file kept.
void reportOpenFailure(CommandOutput& out, const char* fileName, const BinFile& file);
void reportReadFailure(CommandOutput& out, const char* fileName, const BinFile& file);

// One record a pass would change: its field before and after, as the edit's
// field() gives them.
struct ShownChange {
    int16_t record;
    uint32_t before;
    uint32_t after;
};

// The rows of --show, one per change in the order given: record (counted
// from 1), name as list shows it, old and new value, in the format of list
// (the text form fitting 80 columns). False (said why) when Users.Bbs, which
// holds the names, cannot be opened or read.
bool showChanges(const EditKind& edit, const ShownChange* changes, size_t count, ListFormat format, CommandOutput& out);

// A value of the edit's field as those rows give it, in `out` (40 bytes)
// where it is text (core/RowWriter.h has Cell).
class Cell;
Cell changeCell(const EditKind& edit, uint32_t value, ListFormat format, char* out);

// The lines on standard error of a pass's records not written (each with
// its user and why, the first few of them) and of a journal that failed
// part way.
void reportPassProblems(const PassResult& result, const EditKind& edit, CommandOutput& out);

// The passes of other directories that the pass's end dropped from the
// journal, a line for each directory.
void reportDroppedPasses(const PassResult& result, CommandOutput& out);

// The journal of the run, or null having said why there is none to use.
Journal* journalOrSay(CommandOutput& out);

// The failure's sentence on standard error.
void sayOutcome(CommandOutput& out, const Outcome& outcome);

// The pass `found` gave, read back into `journalled` (core/engine/Undo.h);
// false, having said why, when it was not found or cannot be read.
bool readPassOrSay(Journal& journal, const Outcome& found, const JournalPass& pass, JournalledPass& journalled,
                   CommandOutput& out);

// What a pass did, in words: "set level 20", "undo of pass 3", "redo of
// pass 2" (an undo of an undo of pass 2).
void describePass(const JournalPass& pass, char* out, size_t size);

// The name of the user record `record` holds now, made safe (UTF-8), or "?".
std::string nameAt(const EditKind& edit, RecordFile& file, int32_t record);

// The names of records read as rows go along a pass's records in file
// order: a block of whole records at a time, read where the pass's own
// record is not in the block read last; a record off that way (a user who
// moved) is read alone. Only the block is kept.
class NamesAlong {
public:
    NamesAlong(const EditKind& edit, RecordFile& file);
    // The name of `record` (-1 for none) as nameAt gives it: made safe, or
    // "?" for a record that was none, or could not be read; `along` is the
    // pass's record of the row. Valid until the next call.
    const char* shown(int32_t record, int32_t along);

private:
    const EditKind& edit_;
    RecordFile& file_;
    std::vector<char> block_;
    int32_t first_ = -1;  // the first record in block_
    int32_t whole_ = 0;   // whole records read into it
    std::string shown_;   // as large as nameAt's
};

// The value of a field's stored bytes as edit.field gives it (flags in
// FlagSet order, a level as its number), for changeCell: from the bytes, or
// from their little-endian number.
uint32_t storedFieldValue(const EditKind& edit, const uint8_t* bytes);
uint32_t storedFieldValue(const EditKind& edit, uint32_t stored);

// When a pass began, in local time: for the eye in text, and in ISO 8601
// with the offset from UTC (2027-01-04T18:23:14+01:00) for programs.
void passTime(int64_t seconds, ListFormat format, char* out, size_t size);

}  // namespace commands

}  // namespace rosterix
