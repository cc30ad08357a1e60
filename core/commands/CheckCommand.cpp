// check: what the two user files hold that the host would not write.
#include <utility>

#include "core/commands/CommandRow.h"
#include "core/commands/CommandText.h"
#include "core/commands/HelpText.h"
#include "host/Dos.h"
#include "host/HostServices.h"
#include "userfiles/RecordFile.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::commands {

namespace {

// The numbers of the records of one finding, in the host's heap.
class RecordList {
public:
    // A new list holds no memory and reports a count of 0, so one that is never reserved can still
    // be written and destroyed.
    RecordList() = default;
    ~RecordList() {
        if (numbers_ != nullptr) HostFree(numbers_);
    }
    // The list owns its block from the host's heap: a copy would free the same block a second
    // time.
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;

    // Room for `records` numbers; false when the host has none.
    bool reserve(int16_t records) {
        // An empty file needs no block: the list keeps capacity 0 and the call still succeeds, so
        // false means only that memory ran out. Call it once per list, because the destructor
        // frees just the block numbers_ points to last.
        if (records <= 0) return true;
        numbers_ = static_cast<int16_t*>(HostAllocate(static_cast<size_t>(records) * sizeof(int16_t)));
        capacity_ = numbers_ != nullptr ? records : 0;
        return numbers_ != nullptr;
    }
    void add(int16_t record) {
        // A number beyond the reserved room is dropped, not written past the block. runCheck
        // reserves one place per record it reads and adds each record at most once, so its lists
        // never get that full.
        if (count_ < capacity_) numbers_[count_++] = record;
    }
    int16_t count() const { return count_; }
    // ": 4, 17" for the records 3 and 16, counted from 1 as the listings do.
    void write(DataBuffer& data) const {
        // Writes only the numbers, each after a space or a comma; the colon before them comes from
        // the caller's text. Each number goes out in a Line of its own, so no single Line has to
        // hold the whole list. The + 1 is done in int and cannot overflow 16 bits.
        for (int16_t i = 0; i < count_; ++i) {
            Line number;
            number.add(i == 0 ? " " : ", ").number(static_cast<unsigned long>(numbers_[i] + 1));
            data.put(number.text(), number.length());
        }
    }

private:
    int16_t* numbers_ = nullptr;
    int16_t capacity_ = 0;
    int16_t count_ = 0;
};

// As constructed it describes a missing file; factsOf is what sets present.
struct FileFacts {
    bool present = false;
    int32_t records = 0;
    int32_t partialBytes = 0;
};

// Length, whole records and the partial record at the end of an open file.
FileFacts factsOf(RecordFile& file) {
    // The caller must have ruled out a negative size first. With records of 100 bytes, a file of
    // 1050 bytes gives 10 records and a partial one of 50 bytes.
    FileFacts facts;
    const int32_t size = file.size();
    facts.present = true;
    facts.records = size / file.recordSize();
    facts.partialBytes = size % file.recordSize();
    return facts;
}

// The records a 16-bit record number reaches.
constexpr int32_t MaxRecords = MaxRecordCount;

// Returns the exit status, so that a caller can say why and leave in one statement.
int noMemory(CommandOutput& out) {
    out.message("not enough memory for the report");
    return 1;
}

// Reads both files to their end before it puts out the first line of the report, so a file that
// cannot be read gives a message and status 1 but never half a report.
int runCheck(const Command&, CommandOutput& out) {
    DataBuffer data(out);
    unsigned findings = 0;
    // Ends each line itself and counts it only when it is a finding; a plain record count leaves
    // the exit status at 0.
    auto report = [&](const Line& line, bool finding) {
        data.put(line.text(), line.length());
        data.put("\n");
        if (finding) ++findings;
    };
    auto plural = [](long n) { return n == 1 ? "" : "s"; };

    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    // Users.Bbs has to be there: unlike UsersTx.Bbs below, its absence ends the command here
    // instead of becoming a line of the report.
    if (!users.open(ModeReadOnly, RecordBufferSize) || users.size() < 0) {
        reportOpenFailure(out, UsersBbsFileName, users);
        return 1;
    }
    // The facts keep the record count in 32 bits for the report, while the loop runs on the 16-bit
    // count that record numbers use.
    const FileFacts bbs = factsOf(users);
    const int16_t bbsRecords = users.count();
    RecordList oddSex;
    if (!oddSex.reserve(bbsRecords)) return noMemory(out);
    for (int16_t r = 0; r < bbsRecords; ++r) {
        if (!users.read(r)) {
            reportReadFailure(out, UsersBbsFileName, users);
            return 1;
        }
        // The text of the finding further down gives this limit as 2; change the two together.
        if (users.sex > UsersBbsSexFemale) oddSex.add(r);
    }
    users.close();

    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    // Stays at its defaults when the file is not found, which the report then shows as missing.
    FileFacts tx;
    RecordList oddLog;
    if (usersTx.open(ModeReadOnly, RecordBufferSize)) {
        if (usersTx.size() < 0) {
            reportOpenFailure(out, UsersTxFileName, usersTx);
            return 1;
        }
        tx = factsOf(usersTx);
        const int16_t txRecords = usersTx.count();
        if (!oddLog.reserve(txRecords)) return noMemory(out);
        for (int16_t r = 0; r < txRecords; ++r) {
            if (!usersTx.read(r)) {
                reportReadFailure(out, UsersTxFileName, usersTx);
                return 1;
            }
            // Levels count from 0, so LogLevelCount itself is the first value out of range; the
            // finding's text says "above 3" and must follow any change of it.
            if (uint16_t{usersTx.logLevel} >= LogLevelCount) oddLog.add(r);
        }
        // Only a file that is not there is a finding. Any other failure to open it says nothing
        // about its contents, so the command stops with a message.
        usersTx.close();
    } else if (usersTx.lastError() != DosErrorFileNotFound) {
        reportOpenFailure(out, UsersTxFileName, usersTx);
        return 1;
    }

    for (const auto& [name, facts] : {std::pair{UsersBbsFileName, bbs}, std::pair{UsersTxFileName, tx}}) {
        // Can hold for UsersTx.Bbs alone, since a Users.Bbs that did not open has already ended
        // the command.
        if (!facts.present) {
            report(Line().add(name).add(": missing"), true);
            continue;
        }
        // Comes before the count line and does not replace it: an oversized file gets both, and
        // only this one is a finding.
        if (facts.records > MaxRecords) {
            // Only the first of them can be reached by any edit.
            report(Line()
                       .add(name)
                       .add(": ")
                       .number(static_cast<unsigned long>(facts.records))
                       .add(" records, more than the ")
                       .number(MaxRecords)
                       .add(" that record numbers reach: only the first ")
                       .number(MaxRecords)
                       .add(" are checked, and list, the edits and the menu refuse the file"),
                   true);
        }
        report(Line()
                   .add(name)
                   .add(": ")
                   .number(static_cast<unsigned long>(facts.records))
                   .add(" record")
                   .add(plural(facts.records)),
               false);
        if (facts.partialBytes > 0) {
            report(Line()
                       .add(name)
                       .add(": a partial record of ")
                       .number(static_cast<unsigned long>(facts.partialBytes))
                       .add(" byte")
                       .add(plural(facts.partialBytes))
                       .add(" at the end"),
                   true);
        }
    }
    // Compares whole records only, and skips a missing file, which would otherwise be reported
    // twice. With 120 records in Users.Bbs and 117 here, the line says 3 records fewer.
    if (tx.present && tx.records != bbs.records) {
        const long difference = tx.records > bbs.records ? tx.records - bbs.records : bbs.records - tx.records;
        report(Line()
                   .add(UsersTxFileName)
                   .add(": ")
                   .number(static_cast<unsigned long>(difference))
                   .add(" record")
                   .add(plural(difference))
                   .add(tx.records > bbs.records ? " more" : " fewer")
                   .add(" than ")
                   .add(UsersBbsFileName),
               true);
    }
    // Writes one line per list and counts it as one finding, however many records it names. `what`
    // must end in a colon, as the numbers follow it directly: records 3 and 16 give "2 records
    // with a sex byte above 2: 4, 17". It does not go through report because the numbers belong
    // before the line end.
    auto records = [&](const char* name, const RecordList& list, const char* what) {
        if (list.count() == 0) return;
        Line line;
        line.add(name)
            .add(": ")
            .number(static_cast<unsigned long>(list.count()))
            .add(" record")
            .add(plural(list.count()))
            .add(what);
        data.put(line.text(), line.length());
        list.write(data);
        data.put("\n");
        ++findings;
    };
    records(UsersBbsFileName, oddSex, " with a sex byte above 2:");
    records(UsersTxFileName, oddLog, " with a log level above 3:");
    // Status 1 also stands for a file that could not be read, so a script tells the two apart by
    // the output, not by the status.
    return findings == 0 ? 0 : 1;
}

}  // namespace

// The empty options leave check with just the global ones, and needs.journal stays false because
// the run never touches the journal. oversizedIsFinding lets the command reach a file with too
// many records and report it, where the host would otherwise refuse the directory.
extern const CommandRow CheckCommand = {
    .word = "check",
    .kind = CommandKind::Check,
    .summary = "  check          look both user files over\n",
    .help =
        "Usage: rosterix check\n"
        "Reads both user files and reports, a line each: their record counts, a\n"
        "partial record at the end of either, a UsersTx.Bbs shorter or longer than\n"
        "Users.Bbs, sex bytes above 2 and log levels above 3.\n"
        "check reads no journal: --journal and --no-journal are taken and ignored.\n"
        "\n" GlobalHelp LineHelp
        "Exit status:\n"
        "  0  nothing found\n"
        "  1  something found, or a file could not be read\n"
        "  2  a wrong command line: nothing was read\n",
    .options = {},
    .needs = {.oversizedIsFinding = true},
    .run = runCheck,
};

}  // namespace rosterix::commands
