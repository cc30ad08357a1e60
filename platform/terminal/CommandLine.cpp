// Parsing and reporting of the rosterix command line. CLI11 splits the line
// into options, their values and the other words; this file says which
// options there are, with what each goes, and what the words mean.
#include "platform/terminal/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "console/Cp437.h"
#include "support/FlagSet.h"
#include "support/SafeText.h"
#include "support/Wildcard.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

constexpr int UsageError = 2;

struct CommandName {
    const char* word;
    CommandKind kind;
};
constexpr CommandName CommandNames[] = {
    {"list", CommandKind::List}, {"enable", CommandKind::Enable}, {"disable", CommandKind::Disable},
    {"set", CommandKind::Set},   {"check", CommandKind::Check},   {"history", CommandKind::History},
    {"undo", CommandKind::Undo},
};

const char* wordOf(CommandKind kind) {
    for (const CommandName& name : CommandNames) {
        if (name.kind == kind) return name.word;
    }
    return "";
}

const CommandName* commandNamed(std::string_view word) {
    for (const CommandName& name : CommandNames) {
        if (word == name.word) return &name;
    }
    return nullptr;
}

// Text from the command line with every byte that could drive the terminal
// shown as "?"; inQuotes() puts it in quotes.
std::string safe(std::string_view text) {
    std::string result(text.size() + 1, '\0');
    result.resize(safeText(text.data(), text.size(), result.data(), result.size()));
    return result;
}
std::string inQuotes(std::string_view text) { return "'" + safe(text) + "'"; }

// The edits between two words, a swap of neighbours counting as one (the
// usual slip of the fingers).
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::string unknownCommand(std::string_view word) {
    std::string message = "unknown command " + inQuotes(word);
    // The nearest command, when it is near enough to have been meant.
    const char* nearest = nullptr;
    size_t best = 3;
    for (const CommandName& name : CommandNames) {
        const size_t distance = editDistance(word, name.word);
        if (distance < best && distance < word.size()) {
            best = distance;
            nearest = name.word;
        }
    }
    if (nearest != nullptr) message += std::string("; did you mean '") + nearest + "'?";
    return message;
}

// A decimal number of at most `limit`; -1 for anything else, -2 for digits
// whose value is above the limit.
long long numberValue(std::string_view text, long long limit) {
    if (text.empty()) return -1;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
        if (value > limit) return -2;
    }
    return value;
}

// The canonical word of a value typed in any letter case, or of its
// one-letter key; an unknown value stays as it is. CLI11 does the matching
// for the options, and the same for the words of set log.
using WordPairs = std::vector<std::pair<std::string, std::string>>;
CLI::Transformer anyCase(const char* const* words, int count, bool keys) {
    WordPairs pairs;
    for (int i = 0; i < count; ++i) {
        pairs.emplace_back(words[i], words[i]);
        if (keys) pairs.emplace_back(std::string(1, words[i][0]), words[i]);
    }
    return CLI::Transformer(pairs, CLI::ignore_case);
}

int wordIndex(const std::string& value, const char* const* words, int count) {
    for (int i = 0; i < count; ++i) {
        if (value == words[i]) return i;
    }
    return -1;
}

constexpr const char* FormatWords[] = {"text", "csv", "json"};  // in ListFormat order

// A character that names a flag as the menu takes them: the letters of
// FlagLetters in either case.
bool namesFlag(char c) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return upper != '\0' && std::strchr(FlagLetters, upper) != nullptr;
}

// FLAGS with nothing but flags, spaces and dashes, and one flag at least;
// the error otherwise. The set itself is made by FlagSet once the host is
// there (FlagSet works in the host's heap).
std::string checkFlags(std::string_view text) {
    bool any = false;
    for (char c : text) {
        if (namesFlag(c)) {
            any = true;
        } else if (c != ' ' && c != '-') {
            return "flags " + inQuotes(text) + ": " + inQuotes(std::string_view(&c, 1)) +
                   " names no flag (the flags are A-Z and 1-6)";
        }
    }
    if (!any) return "flags " + inQuotes(text) + " name no flag (the flags are A-Z and 1-6)";
    return {};
}

// A word that CLI11 sees as an unknown option but that is meant as FLAGS:
// flags in the listing's form, which no mistyped option (they are all
// lowercase) can be.
bool flagsWithDash(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return !(c >= 'a' && c <= 'z'); }) &&
           checkFlags(word).empty();
}

// With what an option goes.
enum Goes : unsigned {
    WithMenu = 1u << 0,
    WithList = 1u << 1,
    WithEdits = 1u << 2,  // enable, disable, set
    WithCheck = 1u << 3,
    WithHistory = 1u << 4,
    WithUndo = 1u << 5,
    WithAll = 0x3F,
    WithSelection = WithList | WithEdits,
    WithJournal = WithMenu | WithEdits | WithHistory | WithUndo,
};

unsigned goesFor(const CommandLine& line) {
    if (!line.hasCommand) return WithMenu;
    switch (line.command.kind) {
        case CommandKind::List: return WithList;
        case CommandKind::Enable:
        case CommandKind::Disable:
        case CommandKind::Set: return WithEdits;
        case CommandKind::Check: return WithCheck;
        case CommandKind::History: return WithHistory;
        case CommandKind::Undo: return WithUndo;
    }
    return 0;
}

// Puts an option's value, checked, into the command line; the error
// otherwise. The value is never empty.
using ReadValue = std::string (*)(CommandLine& line, const std::string& value);

struct OptionRule {
    const char* name;
    const char* value;  // what the value is called in a message; null for a switch
    unsigned goes;
    ReadValue read;  // null for a switch, which CLI11 sets itself
    CLI::Option* option;
};

std::string readLevel(CommandLine& line, const std::string& value) {
    const long long level = numberValue(value, 65535);
    if (level == -2) return "level " + inQuotes(value) + " is above 65535";
    if (level < 0) return "level " + inQuotes(value) + " is not a number from 0 to 65535";
    line.command.level = static_cast<uint16_t>(level);
    return {};
}

std::string readSex(CommandLine& line, const std::string& value) {
    const int found = wordIndex(value, SexFilterWords, SexFilterCount);
    if (found < 0) return "sex " + inQuotes(value) + " is not male, female, unknown or all";
    line.command.sex = static_cast<SexFilter>(found);
    return {};
}

std::string readFormat(CommandLine& line, const std::string& value) {
    const int found = wordIndex(value, FormatWords, 3);
    if (found < 0) return "format " + inQuotes(value) + " is not text, csv or json";
    line.command.format = static_cast<ListFormat>(found);
    return {};
}

// The set of FLAGS that checkFlags has passed, made here rather than by
// FlagSet's parser, which needs the host's heap.
FlagSet flagsOf(std::string_view text) {
    FlagSet set;
    for (char c : text) {
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        const char* at = upper != '\0' ? std::strchr(FlagLetters, upper) : nullptr;
        if (at != nullptr) set.set(static_cast<int>(at - FlagLetters) + 1);
    }
    return set;
}

// The options of the flag criteria, each with its set in the criteria.
struct FlagCriterion {
    const char* name;
    FlagSet SelectionCriteria::*set;
};
constexpr FlagCriterion FlagCriteria[] = {
    {"--has", &SelectionCriteria::hasAccess},
    {"--lacks", &SelectionCriteria::lacksAccess},
    {"--has-expiry-on", &SelectionCriteria::hasExpiryOn},
    {"--lacks-expiry-on", &SelectionCriteria::lacksExpiryOn},
    {"--has-expiry-off", &SelectionCriteria::hasExpiryOff},
    {"--lacks-expiry-off", &SelectionCriteria::lacksExpiryOff},
};

template <size_t I>
std::string readFlagCriterion(CommandLine& line, const std::string& value) {
    const FlagCriterion& criterion = FlagCriteria[I];
    std::string error = checkFlags(value);
    if (!error.empty()) return std::string(criterion.name) + " " + error;
    line.command.criteria.*criterion.set = flagsOf(value);
    return {};
}

// The code point of the UTF-8 character at text[at], which it steps over;
// -1 (one byte stepped over) for bytes that are no character.
long nextCodePoint(std::string_view text, size_t& at) {
    const auto lead = static_cast<uint8_t>(text[at++]);
    if (lead < 0x80) return lead;
    const int more = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
    if (more < 0 || at + static_cast<size_t>(more) > text.size()) return -1;
    long c = lead & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        const auto next = static_cast<uint8_t>(text[at]);
        if ((next & 0xC0) != 0x80) return -1;
        c = (c << 6) | (next & 0x3F);
        ++at;
    }
    // Overlong forms and surrogates are no characters either.
    static constexpr long Least[] = {0, 0x80, 0x800, 0x10000};
    if (c < Least[more] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return -1;
    return c;
}

// The pattern is typed in UTF-8 and matched on the bytes of the names, which
// Users.Bbs keeps in code page 437: so it is turned into those bytes once,
// here.
std::string readName(CommandLine& line, const std::string& value) {
    const std::string what = "name pattern " + inQuotes(value);
    char* out = line.command.criteria.namePattern;
    size_t n = 0;
    for (size_t at = 0; at < value.size();) {
        const size_t start = at;
        const long c = nextCodePoint(value, at);
        if (c < 0) return what + " is not UTF-8";
        const int byte = cp437Byte(static_cast<char32_t>(c));
        if (byte < 0) {
            return what + ": " + inQuotes(std::string_view(value).substr(start, at - start)) +
                   " is in no name (they are kept in code page 437)";
        }
        if (n == SelectionCriteria::NamePatternMax) return what + " is longer than 255 characters";
        out[n++] = static_cast<char>(byte);
    }
    out[n] = '\0';
    if (wildcardCheck(out, n) == WildcardError::UnclosedBracket) {
        out[0] = '\0';
        return what + ": a '[' opens a set that no ']' closes";
    }
    return {};
}

// LIST: record numbers counted from 1, and ranges N-M and N- (to the last
// record), joined by commas; kept in order, overlapping and neighbouring
// ranges joined.
std::string readRecords(CommandLine& line, const std::string& value) {
    const std::string what = "records " + inQuotes(value);
    constexpr long long Highest = 32767;
    std::vector<RecordRange> ranges;
    std::string_view rest = value;
    for (;;) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const size_t dash = item.find('-');
        const long long first = numberValue(item.substr(0, dash), Highest);
        long long last = first;
        if (dash != std::string_view::npos) {
            last = dash + 1 == item.size() ? RecordRange::OpenEnd + 1LL : numberValue(item.substr(dash + 1), Highest);
        }
        if (item.empty()) return what + ": an empty item between commas";
        if (first < 1 || last < 1) {
            return what + ": " + inQuotes(item) + " is no record number (1 to 32767) nor range (N-M, N-)";
        }
        if (last < first) return what + ": the range " + inQuotes(item) + " runs backwards";
        ranges.push_back({static_cast<int16_t>(first - 1), static_cast<int16_t>(last - 1)});
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const RecordRange& a, const RecordRange& b) { return a.first < b.first; });
    SelectionCriteria& criteria = line.command.criteria;
    criteria.rangeCount = 0;
    for (const RecordRange& range : ranges) {
        RecordRange* previous = criteria.rangeCount > 0 ? &criteria.ranges[criteria.rangeCount - 1] : nullptr;
        if (previous != nullptr && range.first <= int{previous->last} + 1) {
            previous->last = std::max(previous->last, range.last);
            continue;
        }
        if (criteria.rangeCount == SelectionCriteria::MaxRanges) {
            criteria.rangeCount = 0;
            return what + ": more than 64 ranges apart";
        }
        criteria.ranges[criteria.rangeCount++] = range;
    }
    return {};
}

// What stops the reading of the options before the end of the line.
struct Stop {
    int at;  // the word; argc when none does
    CommandLine::Action action;
    std::string error;  // for Fail
};

// The options and words of one command line, read by CLI11 into a
// CommandLine.
class Reader {
public:
    explicit Reader(CommandLine& line) : line_(line) {
        app_.set_help_flag();  // --help stops the reading: see findStop
        app_.allow_extras();   // unknown options are told apart below
        words_option_ = app_.add_option("arguments", words_);

        value("--dir", "a directory", WithAll, [](CommandLine& l, const std::string& v) {
            l.options.directory = v;
            return std::string();
        });
        flag("--no-color", line.options.noColor, WithAll);
        flag("--cp437", line.options.cp437, WithAll);
        value("--journal", "a directory", WithJournal, [](CommandLine& l, const std::string& v) {
            l.options.journalDirectory = v;
            l.options.journalGiven = true;
            return std::string();
        });
        flag("--no-journal", line.options.noJournal, WithJournal);
        addSelection();
        // The edits take a format for the rows of --show only: see readOptions.
        format_option_ = value("--format", "one of text, csv, json", WithSelection, readFormat);
        format_option_->transform(anyCase(FormatWords, 3, false));
        flag("--wide", line.command.wide, WithList);
        flag("--dry-run", line.command.dryRun, WithEdits | WithUndo);
        flag("--show", line.command.show, WithEdits);
    }

    // The first word that ends the reading: --help, -h or --version, or an
    // option word that CLI11 would read otherwise than this command line's
    // rules have it (a value taken from a word that begins with "-", an empty
    // --option=, a switch given a value). Words after "--" are arguments.
    Stop findStop(int argc, const char* const* argv) const {
        for (int i = 1; i < argc; ++i) {
            const std::string_view word = argv[i];
            if (word == "--") break;
            if (word == "--help" || word == "-h") return {i, CommandLine::Action::ShowHelp, {}};
            if (word == "--version") return {i, CommandLine::Action::ShowVersion, {}};
            const size_t equals = word.find('=');
            const OptionRule* rule = ruleNamed(word.substr(0, equals));
            if (rule == nullptr) continue;
            if (rule->read == nullptr) {
                if (equals == std::string_view::npos) continue;
                return {i, CommandLine::Action::Fail, "option '" + std::string(rule->name) + "' takes no value"};
            }
            const bool missing =
                equals != std::string_view::npos ? equals + 1 == word.size() : i + 1 == argc || argv[i + 1][0] == '-';
            if (missing) return {i, CommandLine::Action::Fail, needs(*rule)};
            if (equals == std::string_view::npos) ++i;
        }
        return {argc, CommandLine::Action::Run, {}};
    }

    // Reads the first argc words of argv (argv[0] the program); the first
    // error, if any. `partial`: the words before --help or --version, where
    // an argument that is still missing is no error.
    std::string read(int argc, const char* const* argv, bool partial) {
        try {
            app_.parse(argc, argv);
        } catch (const CLI::ParseError& error) {
            return safe(error.what());
        }
        std::vector<std::string> extras = app_.remaining();
        // CLI11 keeps the "--" that ends the options among them.
        std::erase(extras, "--");
        std::vector<std::string> arguments;
        if (!words_.empty()) {
            const CommandName* name = commandNamed(words_[0]);
            if (name == nullptr) return unknownCommand(words_[0]);
            line_.hasCommand = true;
            line_.command.kind = name->kind;
            arguments.assign(words_.begin() + 1, words_.end());
        }
        // FLAGS that CLI11 took for an option (see flagsWithDash).
        const bool takesFlags = line_.hasCommand && (line_.command.kind == CommandKind::Enable ||
                                                     line_.command.kind == CommandKind::Disable);
        if (takesFlags && arguments.size() == 1 && !extras.empty() && flagsWithDash(extras[0])) {
            arguments.push_back(extras[0]);
            extras.erase(extras.begin());
        }
        if (!extras.empty()) {
            std::string message = "unknown option " + inQuotes(extras[0]);
            if (takesFlags && arguments.size() == 1 && checkFlags(extras[0]).empty()) {
                message += " (FLAGS that begin with '-' go after '--')";
            }
            return message;
        }
        std::string error = readArguments(arguments, partial);
        if (!error.empty()) return error;
        return readOptions();
    }

private:
    CLI::Option* value(const char* name, const char* what, unsigned goes, ReadValue reader) {
        // Every occurrence is kept, so that a repeated one can be refused.
        CLI::Option* option = app_.add_option(name)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        rules_.push_back({name, what, goes, reader, option});
        return option;
    }

    void flag(const char* name, bool& target, unsigned goes) {
        rules_.push_back({name, nullptr, goes, nullptr, app_.add_flag(name, target)});
    }

    // The options that choose the users a command works on (list, enable,
    // disable, set); a new one goes here and into SelectionHelp, its field
    // into the selection of Command.
    void addSelection() {
        value("--level", "a level", WithSelection, readLevel);
        value("--sex", "one of male, female, unknown, all", WithSelection, readSex)
            ->transform(anyCase(SexFilterWords, SexFilterCount, true));
        value(FlagCriteria[0].name, "flags", WithSelection, readFlagCriterion<0>);
        value(FlagCriteria[1].name, "flags", WithSelection, readFlagCriterion<1>);
        value(FlagCriteria[2].name, "flags", WithSelection, readFlagCriterion<2>);
        value(FlagCriteria[3].name, "flags", WithSelection, readFlagCriterion<3>);
        value(FlagCriteria[4].name, "flags", WithSelection, readFlagCriterion<4>);
        value(FlagCriteria[5].name, "flags", WithSelection, readFlagCriterion<5>);
        static_assert(std::size(FlagCriteria) == 6);
        value("--name", "a pattern", WithSelection, readName);
        value("--records", "a list of records", WithSelection, readRecords);
    }

    const OptionRule* ruleNamed(std::string_view name) const {
        for (const OptionRule& rule : rules_) {
            if (name == rule.name) return &rule;
        }
        return nullptr;
    }

    static std::string needs(const OptionRule& rule) { return std::string(rule.name) + " needs " + rule.value; }

    // The options in the order given: each one that goes with the command,
    // given once when it takes a value, and that value right.
    std::string readOptions() {
        const unsigned goes = goesFor(line_);
        std::vector<const CLI::Option*> seen;
        for (const CLI::Option* option : app_.parse_order()) {
            if (option == words_option_) continue;
            const auto rule = std::find_if(rules_.begin(), rules_.end(),
                                           [option](const OptionRule& r) { return r.option == option; });
            if ((rule->goes & goes) == 0) {
                return "option '" + std::string(rule->name) + "' does not go with " +
                       (line_.hasCommand ? "'" + std::string(wordOf(line_.command.kind)) + "'"
                                         : std::string("the menu"));
            }
            if (rule->read == nullptr) continue;
            if (std::find(seen.begin(), seen.end(), option) != seen.end()) {
                return "option '" + std::string(rule->name) + "' may be given only once";
            }
            seen.push_back(option);
            const std::string& value = option->results().front();
            if (value.empty()) return needs(*rule);
            std::string error = rule->read(line_, value);
            if (!error.empty()) return error;
        }
        if (line_.options.journalGiven && line_.options.noJournal) {
            return "options '--journal' and '--no-journal' do not go together";
        }
        const Command& command = line_.command;
        if (command.show && !command.dryRun) return "option '--show' goes only with '--dry-run'";
        if (command.kind != CommandKind::List && format_option_->count() > 0 && !command.show) {
            return "option '--format' goes with '" + std::string(wordOf(command.kind)) + "' only with '--show'";
        }
        return {};
    }

    std::string readArguments(const std::vector<std::string>& words, bool partial);

    CommandLine& line_;
    CLI::App app_;
    std::vector<std::string> words_;
    CLI::Option* words_option_ = nullptr;
    CLI::Option* format_option_ = nullptr;
    std::vector<OptionRule> rules_;
};

const char* fieldsFor(CommandKind kind) {
    return kind == CommandKind::Set ? "level or log" : "access, expiry-on or expiry-off";
}

// The words after the command's name.
std::string Reader::readArguments(const std::vector<std::string>& words, bool partial) {
    if (!line_.hasCommand) return {};
    Command& command = line_.command;
    const std::string name = wordOf(command.kind);
    size_t taken = 0;
    switch (command.kind) {
        case CommandKind::Enable:
        case CommandKind::Disable:
        case CommandKind::Set: {
            if (words.empty()) {
                if (partial) return {};
                return inQuotes(name) + " needs a field: " + fieldsFor(command.kind);
            }
            const EditKind* edit = editNamed(words[0].c_str());
            const bool flagsWanted = command.kind != CommandKind::Set;
            if (edit == nullptr || (edit->value == EditValueKind::Flags) != flagsWanted) {
                return "unknown field " + inQuotes(words[0]) + " for " + inQuotes(name) + ": " +
                       fieldsFor(command.kind);
            }
            command.edit = edit;
            taken = 2;
            if (words.size() < 2) {
                if (partial) return {};
                const std::string what = name + " " + words[0];
                switch (edit->value) {
                    case EditValueKind::Flags: return inQuotes(what) + " needs the flags to " + name;
                    case EditValueKind::SecurityLevel: return inQuotes(what) + " needs the new level";
                    case EditValueKind::LogLevel:
                        return inQuotes(what) + " needs the new log level: friend, normal, suspicious or extensive";
                }
            }
            std::string value = words[1];
            switch (edit->value) {
                case EditValueKind::Flags: {
                    std::string error = checkFlags(value);
                    if (!error.empty()) return error;
                    line_.flags = value;
                    break;
                }
                case EditValueKind::SecurityLevel: {
                    const long long level = numberValue(value, 65535);
                    if (level == -2) return "level " + inQuotes(value) + " is above 65535";
                    if (level < 1) return "level " + inQuotes(value) + " is not a number from 1 to 65535";
                    command.value.number = static_cast<uint16_t>(level);
                    break;
                }
                case EditValueKind::LogLevel: {
                    anyCase(LogLevelWords, LogLevelCount, false)(value);
                    const int found = wordIndex(value, LogLevelWords, LogLevelCount);
                    if (found < 0) {
                        return "log level " + inQuotes(words[1]) + " is not friend, normal, suspicious or extensive";
                    }
                    command.value.number = static_cast<uint16_t>(found);
                    break;
                }
            }
            break;
        }
        case CommandKind::History:
        case CommandKind::Undo:
            if (!words.empty()) {
                const long long id = numberValue(words[0], UINT32_MAX);
                if (id < 1) return "pass id " + inQuotes(words[0]) + " is not a number from 1 to 4294967295";
                command.passId = static_cast<uint32_t>(id);
                taken = 1;
            }
            break;
        case CommandKind::List:
        case CommandKind::Check: break;
    }
    if (words.size() > taken) return "unexpected argument " + inQuotes(words[taken]);
    return {};
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    std::string error;
    Stop stop{argc, CommandLine::Action::Run, {}};
    {
        Reader reader(line);
        stop = reader.findStop(argc, argv);
        error = reader.read(stop.at, argv, stop.at < argc);
    }
    if (error.empty() && stop.action == CommandLine::Action::Fail) error = stop.error;
    if (!error.empty()) {
        line.action = CommandLine::Action::Fail;
        line.error = std::move(error);
        line.exitStatus = UsageError;
        return line;
    }
    if (stop.at < argc) {
        line.action = stop.action;
    } else if (line.hasCommand) {
        line.action = CommandLine::Action::RunCommand;
    }
    return line;
}

// The selection options, as the program's help and that of list, enable,
// disable and set show them.
#define SelectionHelp                                                               \
    "  --level N      users of this security level only (0: every level)\n"         \
    "  --sex SEX      male, female, unknown or all (the default), or m, f, u, a;\n" \
    "                 in any letter case\n"                                         \
    "  --has FLAGS    users with every one of the access flags FLAGS\n"             \
    "  --lacks FLAGS  users with none of them\n"                                    \
    "  --has-expiry-on FLAGS, --lacks-expiry-on FLAGS,\n"                           \
    "  --has-expiry-off FLAGS, --lacks-expiry-off FLAGS\n"                          \
    "                 the same for the expiration flags in UsersTx.Bbs; a user\n"   \
    "                 without a record there matches none of these\n"               \
    "  --name PATTERN users whose name matches PATTERN: * any characters, ? one,\n" \
    "                 [a-z] one of a set, [!a-z] or [^a-z] one not in it, \\c c;\n" \
    "                 A-Z in either case; matched on the names' code page 437\n"    \
    "  --records LIST the records of LIST, counted from 1: 1-100,250,300-\n"        \
    "                 (an open end runs to the last record)\n"                      \
    "                 A user is selected when every criterion given holds.\n"

const char* usageText() {
    return "Usage: rosterix [OPTIONS]\n"
           "       rosterix COMMAND [ARGUMENTS] [OPTIONS]\n"
           "Edits the user list of the BBS in bulk: access flags, expiration flags,\n"
           "log levels and security levels. Without a command it opens the menu.\n"
           "\n"
           "Commands (rosterix COMMAND --help tells more of each):\n"
           "  list [SELECTION] [--format text|csv|json] [--wide]\n"
           "                 the selected users and their fields, in record order\n"
           "  enable  access|expiry-on|expiry-off FLAGS [SELECTION] [SHOW]\n"
           "  disable access|expiry-on|expiry-off FLAGS [SELECTION] [SHOW]\n"
           "                 switch flags on or off for the selected users\n"
           "  set level N [SELECTION] [SHOW]\n"
           "  set log friend|normal|suspicious|extensive [SELECTION] [SHOW]\n"
           "                 give the selected users a security level or a log level\n"
           "  check          look both user files over\n"
           "  history [ID]   the update passes, newest first, or the pass ID only\n"
           "  undo [ID] [--dry-run]\n"
           "                 take back the newest update pass not yet undone, or pass ID\n"
           "SELECTION, the users a command works on (absent: all of them):\n" SelectionHelp
           "SHOW, what an edit would do: [--dry-run [--show [--format text|csv|json]]]\n"
           "\n"
           "Options:\n"
           "  --dir DIR      the directory that holds Users.Bbs and UsersTx.Bbs\n"
           "                 (default: the current directory)\n"
           "  --journal DIR  keep the journal of the update passes in DIR\n"
           "  --no-journal   keep no journal\n"
           "                 (both for the menu, enable, disable, set, history and undo)\n"
           "  --no-color     no colours in the menu; also when NO_COLOR is set\n"
           "  --cp437        send box characters as code page 437 bytes, for BBS terminals\n"
           "                 (the commands print neither, and ignore both)\n"
           "  -h, --help     show this help, or with a command its help, and exit\n"
           "  --version      show the version and exit\n"
           "\n"
           "Options may stand anywhere, before or after the command and its arguments.\n"
           "An option with a value takes it as --option VALUE or --option=VALUE; a\n"
           "VALUE that begins with '-' only in the second form. Each such option may be\n"
           "given once. The words of --sex, --format and set log may be written in any\n"
           "letter case. '--' ends the options: every word after it is an argument.\n"
           "\n"
           "Exit status: 0 done, 1 failed (or check found something), 2 a wrong command line.\n";
}

// What the edits share of their help: the dry run and what it shows.
#define DryRunHelp                                                                      \
    "  --dry-run      write nothing; print: matched M, would change C\n"                \
    "  --show         with --dry-run: first a row for each record that would change:\n" \
    "                 record, name, old value, new value\n"                             \
    "  --format text|csv|json\n"                                                        \
    "                 with --show: the form of the rows, as in list\n"                  \
    "  --journal DIR, --no-journal   where the journal of the pass is kept, or none\n"

// What enable and disable share of their help.
#define FlagsHelp                                                                     \
    "FLAGS are letters A-Z in either case and digits 1-6; spaces and dashes\n"        \
    "are ignored, as in the menu. FLAGS that begin with '-' go after '--'\n"          \
    "('enable access -- -A'), unless they hold no lowercase letter and are no\n"      \
    "option, like the listing's form '--CD---H--KL'. Prints: matched M, changed C,\n" \
    "not written F.\n"                                                                \
    "\n" SelectionHelp DryRunHelp

const char* usageText(CommandKind kind) {
    switch (kind) {
        case CommandKind::List:
            return "Usage: rosterix list [SELECTION] [--format text|csv|json] [--wide] [--dir DIR]\n"
                   "Lists the selected users in record order, one row each: record (counted\n"
                   "from 1), name, level, sex, access, expiry-on, expiry-off and log. A user\n"
                   "without a record in UsersTx.Bbs has the last three empty (null in json).\n"
                   "\n" SelectionHelp
                   "  --format text  aligned columns under a header, flags in 32 columns (default)\n"
                   "  --format csv   comma-separated values with a header row, flags as letters\n"
                   "  --format json  one array of objects, flags as letters\n"
                   "                 (text, csv and json in any letter case)\n"
                   "  --wide         the text listing at its full width (csv and json are whole)\n";
        case CommandKind::Enable:
            return "Usage: rosterix enable access|expiry-on|expiry-off FLAGS [SELECTION]\n"
                   "                       [--dry-run [--show [--format F]]] [--dir DIR]\n"
                   "Switches the flags on for the selected users: access in Users.Bbs,\n"
                   "expiry-on and expiry-off in UsersTx.Bbs.\n" FlagsHelp;
        case CommandKind::Disable:
            return "Usage: rosterix disable access|expiry-on|expiry-off FLAGS [SELECTION]\n"
                   "                        [--dry-run [--show [--format F]]] [--dir DIR]\n"
                   "Switches the flags off for the selected users: access in Users.Bbs,\n"
                   "expiry-on and expiry-off in UsersTx.Bbs.\n" FlagsHelp;
        case CommandKind::Set:
            return "Usage: rosterix set level N [SELECTION] [--dry-run [--show [--format F]]]\n"
                   "                    [--dir DIR]\n"
                   "       rosterix set log friend|normal|suspicious|extensive [SELECTION]\n"
                   "                    [--dry-run [--show [--format F]]] [--dir DIR]\n"
                   "Gives the selected users the security level N (1-65535, in Users.Bbs) or\n"
                   "the log level (in UsersTx.Bbs; the word in any letter case). Prints:\n"
                   "matched M, changed C, not written F.\n"
                   "\n" SelectionHelp DryRunHelp;
        case CommandKind::Check:
            return "Usage: rosterix check [--dir DIR]\n"
                   "Reads both user files and reports, a line each: their record counts, a\n"
                   "partial record at the end of either, a UsersTx.Bbs shorter or longer than\n"
                   "Users.Bbs, sex bytes above 2 and log levels above 3. Exit status 0 when\n"
                   "it finds nothing, 1 otherwise.\n";
        case CommandKind::History:
            return "Usage: rosterix history [ID] [--journal DIR] [--dir DIR]\n"
                   "Lists the update passes of the journal, newest first: when, which edit and\n"
                   "selection, the users matched and the records changed, and whether the pass\n"
                   "was undone or cut short. With ID (a pass's number, 1 or more), that pass.\n";
        case CommandKind::Undo:
            return "Usage: rosterix undo [ID] [--dry-run] [--journal DIR] [--dir DIR]\n"
                   "Takes back the newest update pass not yet undone, or with ID (a pass's\n"
                   "number, 1 or more) that pass: puts back the old bytes in every record whose\n"
                   "field still holds what the pass wrote, and leaves the records changed since.\n"
                   "Prints 'restored R, left L'.\n"
                   "  --dry-run   write nothing; print 'would restore R, leave L'\n";
    }
    return usageText();
}

#undef FlagsHelp
#undef DryRunHelp
#undef SelectionHelp

std::string usageErrorText(const CommandLine& commandLine) {
    const std::string help =
        commandLine.hasCommand ? std::string("rosterix ") + wordOf(commandLine.command.kind) : "rosterix";
    return "rosterix: " + commandLine.error + "\nTry '" + help + " --help'.\n";
}

int reportCommandLine(const CommandLine& commandLine, const char* version) {
    switch (commandLine.action) {
        case CommandLine::Action::ShowHelp:
            std::fputs(commandLine.hasCommand ? usageText(commandLine.command.kind) : usageText(), stdout);
            break;
        case CommandLine::Action::ShowVersion: std::printf("rosterix %s\n", version); break;
        case CommandLine::Action::Fail: std::fputs(usageErrorText(commandLine).c_str(), stderr); break;
        case CommandLine::Action::Run:
        case CommandLine::Action::RunCommand: break;
    }
    // Help or version that could not be written is not a success.
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (failed && commandLine.exitStatus == 0) {
        std::fputs("rosterix: standard output could not be written\n", stderr);
        return 1;
    }
    return commandLine.exitStatus;
}

}  // namespace rosterix
