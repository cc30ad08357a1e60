// The journal of the update passes: for every pass that writes, and before
// each record goes out, the record number and its field's bytes as they were
// and as the pass makes them, so that a pass, even one killed half way, can
// be undone. One journal per user-file directory, kept outside it; several
// runs may append to it at the same time.
//
// A text file of lines, each whole in one write:
//   P <time> <file> <offset> <size> <edit> <action> <value> <level> <sex>
//   E <id> <record> <old field, hex> <new field, hex>
//   D <id> <matched> <changed> <not written>
//   U <id> <time> <restored> <left>
// A pass's id is where its P line starts in the file, so two runs never get
// the same one; <time> is seconds since 1970; <record> counts from 0; <offset>
// and <size> place the field in the record; <level> and <sex> are the
// selection (0 for all levels; 0 all, 1 unknown, 2 male, 3 female). A pass
// without its D line was cut short; one with a U line has been undone.
#pragma once

#include <cstdint>

#include "core/SexFilter.h"
#include "userfiles/BinFile.h"

namespace rosterix {

// The field bytes a journal entry holds at most.
constexpr int JournalFieldMax = 8;

// What a pass changes and for whom, as its P line tells it.
struct JournalPass {
    uint32_t id = 0;
    uint32_t time = 0;
    char file[16] = {};  // "Users.Bbs" or "UsersTx.Bbs"
    uint16_t offset = 0;
    uint16_t size = 0;
    char edit[16] = {};    // access, expiry-on, expiry-off, level, log
    char action[16] = {};  // enable, disable, set
    char value[40] = {};   // the flags, the level or the log level's name
    uint16_t level = 0;
    SexFilter sex = SexFilter::All;
};

struct JournalEntry {
    int16_t record = 0;
    uint8_t before[JournalFieldMax] = {};
    uint8_t after[JournalFieldMax] = {};
};

// Appends to the journal of one pass. Nothing is written to a user file
// before what the journal says of it is in the journal's file.
class JournalWriter {
public:
    JournalWriter() = default;
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Opens the journal at path (made when missing); false when it cannot.
    bool open(const char* path);
    // Writes the pass's P line; pass.id is filled in. False when it cannot.
    bool begin(JournalPass& pass);
    // Queues the entry of one record from its whole image before and after
    // the change. False when the queue is full: flush first.
    bool add(int16_t record, const uint8_t* before, const uint8_t* after);
    // Writes the queued entries; true when they are in the file.
    bool flush();
    // The D line, then closes.
    bool end(unsigned matched, unsigned changed, unsigned notWritten);
    void close() { file.close(); }

private:
    bool writeLine(const char* text, uint16_t length);

    BinFile file;
    JournalPass current;
    char* queue = nullptr;  // the entry lines waiting for flush
    uint16_t queued = 0;
    static constexpr uint16_t QueueBytes = 4096;
};

// Appends the U line of an undone pass. False when it cannot be written.
bool journalUndone(const char* path, uint32_t id, uint32_t time, unsigned restored, unsigned left);

// Reads a journal line by line. Each call gives the kind of the next line
// ('P', 'E', 'D', 'U'; 0 at the end or on a line that is not one of those)
// and fills what it tells.
class JournalReader {
public:
    bool open(const char* path);
    void close() { file.close(); }
    struct Line {
        char kind = 0;
        uint32_t id = 0;
        JournalPass pass;         // P
        JournalEntry entry;       // E
        unsigned counts[3] = {};  // D: matched, changed, not written; U: restored, left
        uint32_t time = 0;        // U
    };
    // False at the end of the file; a line it cannot read gives kind 0.
    bool next(Line& line);

private:
    BinFile file;
    uint32_t position = 0;  // where the next line starts
};

}  // namespace rosterix
