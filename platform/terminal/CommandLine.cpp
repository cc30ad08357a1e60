// Parsing and reporting of the rosterix command line. CLI11 reads it: the
// commands are its subcommands, built from their rows in CommandRows (the
// option groups each takes), the global options the main app's (each
// command hands the options it does not know to them), and each value is
// checked by a validator that words its own message. What is written here
// is what CLI11 has no means for: the words of those messages, the
// suggestion for a mistyped command, and the values it cannot check alone
// (flags, name patterns, record lists).
#include "platform/terminal/CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "console/Cp437.h"
#include "core/commands/CommandRow.h"
#include "support/FlagSet.h"
#include "support/Outcome.h"
#include "support/SafeText.h"
#include "support/Wildcard.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

const char* wordOf(CommandKind kind) { return commandRow(kind).word; }

// Text from the command line in quotes, as a message shows it: every byte
// that could drive the terminal as "?", and at most QuotedMost characters,
// a longer text cut with an ellipsis where a character begins.
constexpr size_t QuotedMost = 64;
std::string inQuotes(std::string_view text) {
    // A character has at most 4 bytes: more than this many are more characters than are shown.
    text = text.substr(0, 4 * QuotedMost + 4);
    std::string safe(text.size() + 1, '\0');
    safe.resize(safeText(text.data(), text.size(), safe.data(), safe.size()));
    size_t characters = 0;
    for (size_t at = 0; at < safe.size(); ++at) {
        if ((static_cast<uint8_t>(safe[at]) & 0xC0) == 0x80) continue;
        if (++characters == QuotedMost && safe.size() - at > utf8Length(safe.data() + at, safe.size() - at)) {
            safe.resize(at);
            safe += "\xE2\x80\xA6";  // …
            break;
        }
    }
    return "'" + safe + "'";
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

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

// The command a mistyped word was meant for, whatever its letter case: the
// one it begins (when it begins one only), else the nearest one, when near
// enough to have been meant; null for none.
const char* meantCommand(std::string_view typed) {
    const std::string word = lowerCase(typed);
    if (word.empty()) return nullptr;
    const char* begun = nullptr;
    int begins = 0;
    for (const CommandRow* row : CommandRows) {
        if (word == row->word) return row->word;
        if (std::string_view(row->word).starts_with(word)) {
            begun = row->word;
            ++begins;
        }
    }
    if (begins == 1) return begun;
    const char* nearest = nullptr;
    size_t best = 3;
    for (const CommandRow* row : CommandRows) {
        const size_t distance = editDistance(word, row->word);
        if (distance < best && distance < word.size()) {
            best = distance;
            nearest = row->word;
        }
    }
    return nearest;
}

// A command line that is wrong, in these words.
Outcome misuse(const std::string& why) { return Outcome::misuse("%s", why.c_str()); }
// What a validator of CLI11 says of a value: an empty message for a right one.
Outcome validated(const std::string& message) { return message.empty() ? Outcome::success() : misuse(message); }

std::string unknownCommand(std::string_view word) {
    std::string message = "unknown command " + inQuotes(word);
    if (const char* meant = meantCommand(word)) message += std::string("; did you mean '") + meant + "'?";
    return message;
}

// A validator of CLI11 whose message is `message(value as typed)` however
// `inner` words its own; it changes the value as `inner` does (IsMember
// gives the word as listed).
using Wording = std::function<std::string(const std::string&)>;
CLI::Validator worded(const CLI::Validator& inner, Wording message) {
    return CLI::Validator(
        [inner, message](std::string& value) {
            const std::string typed = value;
            return inner(value).empty() ? std::string() : message(typed);
        },
        inner.get_description());
}

// A check of ours as a validator of CLI11, which takes an empty message for
// a value that is right.
CLI::Validator checking(std::function<Outcome(const std::string&)> check) {
    return CLI::Validator(
        [check](std::string& value) {
            const Outcome checked = check(value);
            return checked ? std::string() : std::string(checked.why());
        },
        "");
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "WHAT 'VALUE' is above HIGH" for digits, else that it is no number from LOW to HIGH.
Wording numberMessage(std::string what, long long low, long long high) {
    return [what, low, high](const std::string& value) {
        const std::string digits = value.substr(std::min(value.find_first_not_of('0'), value.size()));
        const std::string most = std::to_string(high);
        if (allDigits(value) && (digits.size() > most.size() || (digits.size() == most.size() && digits > most))) {
            return what + " " + inQuotes(value) + " is above " + most;
        }
        return what + " " + inQuotes(value) + " is not a number from " + std::to_string(low) + " to " +
               std::to_string(high);
    };
}

// A number from low to high, typed in decimal digits only, for CLI11 reads
// "010" as octal, "0x10" as hex and takes " 5" and "+5"; the leading zeros
// are dropped for its conversion. (Checked here: CLI11's range check words
// a description of its own, which the message replaces anyway.)
CLI::Validator number(const char* what, long long low, long long high) {
    return CLI::Validator(
        [message = numberMessage(what, low, high), low, high](std::string& text) {
            if (!allDigits(text)) return message(text);
            const size_t zeros = std::min(text.find_first_not_of('0'), text.size() - 1);
            unsigned long long value = 0;
            const auto [end, error] = std::from_chars(text.data() + zeros, text.data() + text.size(), value);
            if (error != std::errc() || value < static_cast<unsigned long long>(low) ||
                value > static_cast<unsigned long long>(high)) {
                return message(text);
            }
            text.erase(0, zeros);
            return std::string();
        },
        "DECIMAL");
}

// One of `words` in any letter case; with `keys`, also the first letter of
// one. The value becomes the word as listed.
std::vector<std::string> wordList(const char* const* words, int count, bool keys) {
    std::vector<std::string> list(words, words + count);
    if (keys) {
        for (int i = 0; i < count; ++i) list.emplace_back(1, words[i][0]);
    }
    return list;
}
int wordIndex(const std::string& value, const char* const* words, int count) {
    for (int i = 0; i < count; ++i) {
        if (value == words[i] || (value.size() == 1 && value[0] == words[i][0])) return i;
    }
    return -1;
}

constexpr const char* FormatWords[] = {"text", "csv", "json"};  // in ListFormat order
constexpr const char* FlagsRule = " (the flags are A-Z and 1-6, and '-' for a flag that is off)";

// The index in FlagLetters of a character that names a flag, letters in
// either case; -1 for any other.
int flagIndex(char c) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    const char* at = upper != '\0' ? std::strchr(FlagLetters, upper) : nullptr;
    return at != nullptr ? static_cast<int>(at - FlagLetters) : -1;
}

// FLAGS as the menu shows them: letters in either case and digits 1 to 6
// for the flags that are on, "-" for one that is off (the 32 columns of the
// listing), one flag at least; the error otherwise, with the character
// that names no flag as it was typed. The set itself is made once the host
// is there (FlagSet works in the host's heap), or by flagsOf.
Outcome checkFlags(std::string_view text, bool noneAllowed = false) {
    bool any = false;
    for (size_t at = 0; at < text.size();) {
        const size_t length = std::max<size_t>(1, utf8Length(text.data() + at, text.size() - at));
        if (flagIndex(text[at]) >= 0) {
            any = true;
        } else if (text[at] != '-') {
            return misuse("flags " + inQuotes(text) + ": " + inQuotes(text.substr(at, length)) + " names no flag" +
                          FlagsRule);
        }
        at += length;
    }
    if (!any && !noneAllowed) return misuse("flags " + inQuotes(text) + " name no flag" + FlagsRule);
    return Outcome::success();
}

FlagSet flagsOf(std::string_view text) {
    FlagSet set;
    for (char c : text) {
        if (flagIndex(c) >= 0) set.set(flagIndex(c) + 1);
    }
    return set;
}

// The pattern is typed in UTF-8 and matched on the bytes of the names, which
// Users.Bbs keeps in code page 437: so it is turned into those bytes once,
// here, each character looked up among the code page's.
Outcome readName(SelectionCriteria& criteria, const std::string& value) {
    const std::string what = "name pattern " + inQuotes(value);
    char* out = criteria.namePattern;
    size_t n = 0;
    for (size_t at = 0; at < value.size();) {
        const size_t length = utf8Length(value.data() + at, value.size() - at);
        if (length == 0) return misuse(what + " is not UTF-8");
        const std::string_view character(value.data() + at, length);
        int byte = 0;
        char utf8[3];
        while (byte < 256 && std::string_view(utf8, cp437Utf8(static_cast<uint8_t>(byte), utf8)) != character) ++byte;
        if (byte == 256) {
            return misuse(what + ": " + inQuotes(character) + " is in no name (they are kept in code page 437)");
        }
        if (n == SelectionCriteria::NamePatternMax) return misuse(what + " is longer than 255 characters");
        out[n++] = static_cast<char>(byte);
        at += length;
    }
    out[n] = '\0';
    switch (wildcardCheck(out, n)) {
        case WildcardError::None: return Outcome::success();
        case WildcardError::Empty: break;
        case WildcardError::UnclosedBracket: return misuse(what + ": a '[' opens a set that no ']' closes");
        case WildcardError::EmptyRange: return misuse(what + ": a range of a set runs backwards and holds nothing");
    }
    out[0] = '\0';
    return misuse(what + " is empty");
}

// A record number of LIST, counted from 1: any that fits 64 bits, one past
// the most records a file holds standing for every one beyond (they select
// nobody); 0 for anything else.
uint64_t recordNumber(std::string_view text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// LIST: record numbers counted from 1, and ranges N-M and N- (to the last
// record), joined by commas; kept in order, overlapping and neighbouring
// ranges joined. Numbers past the end of any user file select nobody.
Outcome readRecords(SelectionCriteria& criteria, const std::string& value) {
    const std::string what = "records " + inQuotes(value);
    std::vector<RecordRange> ranges;
    std::string_view rest = value;
    for (;;) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        if (item.empty()) return misuse(what + ": an empty item between commas");
        const size_t dash = item.find('-');
        const uint64_t first = recordNumber(item.substr(0, dash));
        uint64_t last = first;
        if (dash != std::string_view::npos)
            last = dash + 1 == item.size() ? UINT64_MAX : recordNumber(item.substr(dash + 1));
        if (first == 0 || last == 0) {
            return misuse(what + ": " + inQuotes(item) + " is no record number (1 or more) nor range (N-M, N-)");
        }
        if (last < first) return misuse(what + ": the range " + inQuotes(item) + " runs backwards");
        // Records from 0, OpenEnd for the end of the file; a range that
        // begins past the most records a file holds stands at OpenEnd.
        auto place = [](uint64_t record) {
            return static_cast<int16_t>(std::min<uint64_t>(record - 1, RecordRange::OpenEnd));
        };
        ranges.push_back({place(first), place(last)});
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const RecordRange& a, const RecordRange& b) { return a.first < b.first; });
    criteria.rangeCount = 0;
    for (const RecordRange& range : ranges) {
        RecordRange* previous = criteria.rangeCount > 0 ? &criteria.ranges[criteria.rangeCount - 1] : nullptr;
        if (previous != nullptr && range.first <= int{previous->last} + 1) {
            previous->last = std::max(previous->last, range.last);
            continue;
        }
        if (criteria.rangeCount == SelectionCriteria::MaxRanges) {
            criteria.rangeCount = 0;
            return misuse(what + ": more than 64 ranges apart");
        }
        criteria.ranges[criteria.rangeCount++] = range;
    }
    return Outcome::success();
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

// The fields a command's FIELD may name, in its messages.
const char* fieldsFor(FieldArguments fields) {
    return fields == FieldArguments::Any ? "level, log, access, expiry-on or expiry-off"
                                         : "access, expiry-on or expiry-off";
}

// The command line's apps and options; parse() fills the CommandLine.
class Parser {
public:
    // Every command's options; or, given the line, only those of the
    // commands whose word it holds (the others could only make it fail).
    explicit Parser(CommandLine& line, int argc = 0, const char* const* argv = nullptr) : line_(line) {
        app_.set_help_flag();  // our own --help: a command has one of its own
        app_.allow_extras();   // unknown words are worded by extraError
        app_.fallthrough();    // a command hands the options it lacks to the main app
        app_.require_subcommand(0, 1);
        app_.option_defaults()->disable_flag_override();
        help_ = app_.add_flag("-h,--help");
        version_ = app_.add_flag("--version");

        // The global options, which go with every command.
        TerminalOptions& options = line.options;
        const CLI::Validator any([](std::string&) { return std::string(); }, "");
        value(app_, "--dir", "a directory", options.directory, any);
        app_.add_flag("--no-color", options.noColor);
        app_.add_flag("--cp437", options.cp437);
        CLI::Option* journal = value(app_, "--journal", "a directory", options.journalDirectory, any);
        journal->excludes(app_.add_flag("--no-journal", options.noJournal));

        for (const CommandRow* row : CommandRows) {
            const bool named = argv == nullptr || std::find(argv + std::min(argc, 1), argv + argc,
                                                            std::string_view(row->word)) != argv + argc;
            if (named) {
                addCommand(*row);
            } else {
                commands_.push_back(nullptr);
            }
        }
    }

    // What is wrong with the line, a misuse; a success when it is right.
    Outcome parse(int argc, const char* const* argv) {
        if (Outcome after = wordsAfterDashes(argc, argv); !after) return after;
        const Outcome read = this->read(argc, argv);
        findCommand();
        // The words before "--" in order. A value in a word of its own never
        // begins with "-": "--journal --dry-run" is a --journal without its
        // directory. And "--dir=" has none (CLI11 would take the next word).
        for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
            const std::string_view word = argv[i];
            const CLI::Option* option = optionNamed(word);
            // Every other word that begins with "-" is an unknown option,
            // also "-5", which CLI11 would take for a number.
            if (option == nullptr && word.size() > 1 && word[0] == '-') {
                return extraError(std::string(word), argc, argv);
            }
            // "--dry-run=" is no --dry-run: a switch takes no value, an
            // empty one neither.
            const std::string name(word.substr(0, word.find('=')));
            const CLI::Option* own = app_.get_option_no_throw(name);
            if (own == nullptr && command_ != nullptr) own = command_->get_option_no_throw(name);
            if (own != nullptr && own->get_expected_min() == 0 && word.find('=') != std::string_view::npos) {
                return misuse("option '" + std::string(word.substr(0, word.find('='))) + "' takes no value");
            }
            if (option == nullptr || option->get_expected_min() == 0) continue;
            const size_t equals = word.find('=');
            if (equals + 1 == word.size() ||
                (equals == std::string_view::npos && i + 1 < argc && argv[i + 1][0] == '-')) {
                return misuse(needs(option->get_name()));
            }
            if (equals == std::string_view::npos) ++i;
        }
        // An unknown option first: its value may have been taken for an argument.
        if (!app_.remaining().empty()) return extraError(app_.remaining().front(), argc, argv);
        if (!read) return read;
        line_.options.journalGiven = app_.get_option("--journal")->count() > 0;

        const bool programHelp = help_->count() > 0;
        const bool commandHelp = command_ != nullptr && command_->get_option("--help")->count() > 0;
        const auto& order = app_.parse_order();
        const bool versionFirst =
            version_->count() > 0 && (!programHelp || std::find(order.begin(), order.end(), version_) <
                                                          std::find(order.begin(), order.end(), help_));
        if (versionFirst) {
            line_.action = CommandLine::Action::ShowVersion;
        } else if (programHelp || commandHelp) {
            line_.action = CommandLine::Action::ShowHelp;
            line_.hasCommand = !programHelp && line_.hasCommand;
        } else if (command_ != nullptr) {
            line_.action = CommandLine::Action::RunCommand;
            return missingArgument();
        }
        return Outcome::success();
    }

    // The long options a line with the command of that kind takes: its own,
    // then the main app's.
    std::vector<std::string> optionsOf(CommandKind kind) const {
        std::vector<std::string> names;
        for (const CLI::App* app : {static_cast<const CLI::App*>(commands_[static_cast<size_t>(kind)]), &app_}) {
            for (const CLI::Option* option : app->get_options()) {
                for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
            }
        }
        return names;
    }

private:
    // After "--" every word is an argument of the command, never an option,
    // whatever it looks like: one more than the command has places left for
    // is a misuse. (CLI11 would hand it to the program's options.)
    Outcome wordsAfterDashes(int argc, const char* const* argv) {
        const auto* end = argv + argc;
        const auto* dashes = std::find(argv + std::min(argc, 1), end, std::string_view("--"));
        if (dashes == end) return Outcome::success();
        // The words before it that are neither options nor their values: the
        // command, then its arguments.
        std::vector<std::string_view> words;
        for (const auto* at = argv + 1; at < dashes; ++at) {
            const std::string_view word = *at;
            if (word.size() > 1 && word[0] == '-') {
                const CLI::Option* option = optionNamed(word);
                if (option != nullptr && option->get_expected_min() > 0 && word.find('=') == std::string_view::npos &&
                    at + 1 < dashes) {
                    ++at;
                }
                continue;
            }
            words.push_back(word);
        }
        const CLI::App* command = nullptr;
        for (size_t i = 0; i < CommandRowCount && !words.empty(); ++i) {
            if (words.front() != CommandRows[i]->word || commands_[i] == nullptr) continue;
            command = commands_[i];
            line_.hasCommand = true;  // for the help the message points to
            line_.command.kind = CommandRows[i]->kind;
        }
        size_t places = 0;
        if (command != nullptr) {
            for (const CLI::Option* option : command->get_options()) {
                if (option->get_positional())
                    places += static_cast<size_t>(std::max(0, option->get_items_expected_max()));
            }
        }
        const size_t taken = words.empty() ? 0 : words.size() - 1;
        const size_t left = places > taken ? places - taken : 0;
        const auto after = static_cast<size_t>(end - dashes - 1);
        if (after <= left) return Outcome::success();
        const std::string extra = dashes[1 + left];
        if (command == nullptr && !words.empty()) return misuse(unknownCommand(std::string(words.front())));
        if (command == nullptr)
            return misuse("unexpected argument " + inQuotes(extra) + " (a command goes before '--')");
        return misuse("unexpected argument " + inQuotes(extra));
    }

    // The command given, if any.
    void findCommand() {
        for (size_t i = 0; i < CommandRowCount; ++i) {
            if (commands_[i] != nullptr && commands_[i]->parsed()) {
                line_.hasCommand = true;
                line_.command.kind = CommandRows[i]->kind;
                command_ = commands_[i];
            }
        }
    }

    // The line as CLI11 reads it; its error in our words.
    Outcome read(int argc, const char* const* argv) {
        try {
            app_.parse(argc, argv);
        } catch (const CLI::ValidationError& error) {
            // "NAME: message": our validators word the message.
            const std::string what = error.what();
            return misuse(what.substr(what.find(": ") + 2));
        } catch (const CLI::ArgumentMismatch& error) {
            const std::string what = error.what();
            std::string name = what.substr(0, what.find_first_of(": "));
            if (!name.starts_with("-")) name = "--" + name;  // a switch is named without its dashes
            if (what.find("flag override") != std::string::npos) return misuse("option '" + name + "' takes no value");
            if (what.find("At Most") != std::string::npos) {
                return misuse("option '" + name + "' may be given only once");
            }
            return misuse(needs(name));
        } catch (const CLI::ExcludesError& error) {
            const std::string what = error.what();  // "A excludes B"
            const size_t space = what.find(' ');
            return misuse("options '" + what.substr(0, space) + "' and '" + what.substr(what.rfind(' ') + 1) +
                          "' do not go together");
        } catch (const CLI::RequiresError& error) {
            const std::string what = error.what();  // "A requires B"
            findCommand();
            return misuse("option '" + what.substr(0, what.find(' ')) + "' goes with '" + wordOf(line_.command.kind) +
                          "' only with '" + what.substr(what.rfind(' ') + 1) + "'");
        } catch (const CLI::ParseError& error) {
            const std::string what = inQuotes(error.what());  // CLI11's own words, made safe
            return misuse(what.substr(1, what.size() - 2));
        }
        return Outcome::success();
    }

    // An option with a value, given once, checked (and changed) by
    // `validator`; an empty value is a missing one. (CLI11 runs the
    // validators that change a value first, the one added last before all.)
    // The empty value, the validator and what a right value marks (`given`,
    // when not null) in the one check of CLI11, so that an option costs one
    // validator to build.
    template <class T>
    CLI::Option* value(CLI::App& app, const char* name, const char* what, T& target, const CLI::Validator& validator,
                       bool* given = nullptr) {
        valueNames_[name] = what;
        return app.add_option(name, target)
            ->transform(CLI::Validator(
                [this, name, validator, given](std::string& v) {
                    if (v.empty()) return needs(name);
                    std::string message = validator(v);
                    if (message.empty() && given != nullptr) *given = true;
                    return message;
                },
                ""));
    }
    // One that keeps the text only to check it and put what it names into the command.
    CLI::Option* value(CLI::App& app, const char* name, const char* what, const CLI::Validator& validator,
                       bool* given = nullptr) {
        return value(app, name, what, kept_.emplace_back(), validator, given);
    }

    std::string needs(const std::string& name) const {
        const auto found = valueNames_.find(name);
        return name + " needs " + (found != valueNames_.end() ? found->second : "a value");
    }

    // A command's subcommand, with the options of its row. They are added in
    // one order for every command, which is the order CLI11 checks them in.
    void addCommand(const CommandRow& row) {
        CLI::App* app = app_.add_subcommand(row.word);
        commands_.push_back(app);
        app->add_flag("-h,--help");
        Command& command = line_.command;
        const CommandOptions& takes = row.options;
        const std::vector<CLI::Option*> selection = takes.selection ? addSelection(*app) : std::vector<CLI::Option*>();
        if (takes.wide) app->add_flag("--wide", command.wide);
        if (takes.dryRun) app->add_flag("--dry-run", command.dryRun);
        if (takes.format) {
            const std::vector<std::string> formats = wordList(FormatWords, 3, false);
            CLI::Option* format =
                value(
                    *app, "--format", "one of text, csv, json",
                    worded(CLI::IsMember(formats, CLI::ignore_case),
                           [](const std::string& v) { return "format " + inQuotes(v) + " is not text, csv or json"; }))
                    ->each([&command](const std::string& v) {
                        command.format = static_cast<ListFormat>(wordIndex(v, FormatWords, 3));
                    });
            // The rows --show prints are what --format is for.
            if (takes.show) format->needs(app->add_flag("--show", command.show)->needs("--dry-run"));
        }
        if (takes.fields != FieldArguments::None) addField(*app, row);
        CLI::Option* id = nullptr;
        if (takes.passId) id = app->add_option("ID", command.passId)->transform(number("pass id", 1, UINT32_MAX));
        if (takes.keepGoing) app->add_flag("--keep-going", command.keepGoing);
        // Every directory's passes, or one pass of this one.
        CLI::Option* all = takes.all ? app->add_flag("--all", command.all) : nullptr;
        if (all != nullptr && id != nullptr) all->excludes(id);
        // The users of a selection are users of this directory, and a pass
        // has rows of its own (history).
        for (CLI::Option* option : selection) {
            if (id != nullptr) option->excludes(id);
            if (all != nullptr) option->excludes(all);
        }
    }

    // The field and its value of an edit (enable, disable, set).
    void addField(CLI::App& app, const CommandRow& row) {
        Command& command = line_.command;
        const FieldArguments takes = row.options.fields;
        const char* name = row.word;
        std::vector<std::string> fields;
        for (const EditKind& edit : Edits) {
            if (takes == FieldArguments::Any || edit.value == EditValueKind::Flags) fields.emplace_back(edit.fieldName);
        }
        auto& field = kept_.emplace_back();
        // The field is checked before its value, which needs it: CLI11 runs
        // the checks in the order the arguments were added.
        app.add_option("FIELD", field)
            ->transform(worded(CLI::IsMember(fields, CLI::ignore_case),
                               [name, takes](const std::string& v) {
                                   return "unknown field " + inQuotes(v) + " for '" + name + "': " + fieldsFor(takes);
                               }))
            ->each([&command](const std::string& v) { command.edit = editNamed(v.c_str()); });
        auto& value = kept_.emplace_back();
        app.add_option("VALUE", value)->transform(checking([this, &command, takes](const std::string& v) {
            switch (command.edit->value) {
                case EditValueKind::Flags: {
                    // Flags given exactly (set): none at all is one of
                    // them ("-", or the listing's 32 dashes).
                    Outcome checked = checkFlags(v, takes == FieldArguments::Any);
                    if (checked) line_.flags = v;
                    return checked;
                }
                case EditValueKind::SecurityLevel: {
                    std::string text = v;
                    Outcome checked = validated(number("level", 1, 65535)(text));
                    if (checked) command.value.number = static_cast<uint16_t>(std::stoul(text));
                    return checked;
                }
                case EditValueKind::LogLevel: {
                    const std::string word = lowerCase(v);
                    const auto* found = std::find(LogLevelWords, LogLevelWords + LogLevelCount, word);
                    if (found == LogLevelWords + LogLevelCount) {
                        return misuse("log level " + inQuotes(v) + " is not friend, normal, suspicious or extensive");
                    }
                    command.value.number = static_cast<uint16_t>(found - LogLevelWords);
                    return Outcome::success();
                }
            }
            return Outcome::success();
        }));
    }

    // The options that choose the users a command works on (list, enable,
    // disable, set); a new one goes here and into SelectionHelp, its field
    // into the selection of Command.
    std::vector<CLI::Option*> addSelection(CLI::App& app) {
        Command& command = line_.command;
        SelectionCriteria& criteria = command.criteria;
        bool* given = &command.selectionGiven;
        std::vector<CLI::Option*> options;
        options.push_back(value(app, "--level", "a level", command.level, number("level", 0, 65535), given));
        const std::vector<std::string> sexes = wordList(SexFilterWords, SexFilterCount, true);
        options.push_back(value(app, "--sex", "one of male, female, unknown, all",
                                worded(CLI::IsMember(sexes, CLI::ignore_case),
                                       [](const std::string& v) {
                                           return "sex " + inQuotes(v) + " is not male, female, unknown or all";
                                       }),
                                given)
                              ->each([&command](const std::string& v) {
                                  command.sex = static_cast<SexFilter>(wordIndex(v, SexFilterWords, SexFilterCount));
                              }));
        for (const FlagCriterion& criterion : FlagCriteria) {
            options.push_back(value(app, criterion.name, "flags",
                                    checking([&criteria, &criterion](const std::string& v) {
                                        const Outcome checked = checkFlags(v);
                                        if (!checked) return misuse(std::string(criterion.name) + " " + checked.why());
                                        criteria.*criterion.set = flagsOf(v);
                                        return Outcome::success();
                                    }),
                                    given));
        }
        options.push_back(value(app, "--name", "a pattern",
                                checking([&criteria](const std::string& v) { return readName(criteria, v); }), given));
        options.push_back(value(app, "--records", "a list of records",
                                checking([&criteria](const std::string& v) { return readRecords(criteria, v); }),
                                given));
        return options;
    }

    // The option of that name (up to an "="), the main app's or a command's.
    const CLI::Option* optionNamed(std::string_view word) const {
        const std::string name(word.substr(0, word.find('=')));
        if (name.size() < 2 || name[0] != '-') return nullptr;
        if (const CLI::Option* option = app_.get_option_no_throw(name)) return option;
        for (const CLI::App* command : commands_) {
            if (command == nullptr) continue;
            if (const CLI::Option* option = command->get_option_no_throw(name)) return option;
        }
        return nullptr;
    }

    // What is wrong with the first word that neither the main app nor the
    // command took.
    Outcome extraError(const std::string& word, int argc, const char* const* argv) const {
        // After "--" every word is an argument.
        const auto* end = argv + argc;
        const auto* dashes = std::find(argv, end, std::string_view("--"));
        const bool argument = std::find(argv, dashes, word) == dashes && std::find(dashes, end, word) != end;
        if (word.empty() || word[0] != '-' || word == "-" || argument) {
            return misuse(command_ == nullptr ? unknownCommand(word) : "unexpected argument " + inQuotes(word));
        }
        const std::string name = word.substr(0, word.find('='));
        if (optionNamed(word) != nullptr) {
            if (command_ == nullptr) return misuse("option '" + name + "' does not go with the menu");
            const std::string command = wordOf(line_.command.kind);
            if (command_->get_option_no_throw(name) != nullptr) {
                return misuse("option '" + name + "' goes after '" + command + "'");
            }
            return misuse("option '" + name + "' does not go with '" + command + "'");
        }
        std::string message = "unknown option " + inQuotes(word);
        const FieldArguments fields =
            line_.hasCommand ? commandRow(line_.command.kind).options.fields : FieldArguments::None;
        const bool flagField = line_.command.edit != nullptr && line_.command.edit->value == EditValueKind::Flags;
        const bool takesFlags = fields == FieldArguments::Flags || (fields == FieldArguments::Any && flagField);
        // Not for "--dry-rn": a long option in lowercase was meant as one.
        const bool longOption = word.starts_with("--") &&
                                std::any_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (takesFlags && !longOption && checkFlags(word).ok()) message += " (FLAGS that begin with '-' go after '--')";
        return misuse(message);
    }

    // A command without the arguments it needs.
    Outcome missingArgument() const {
        const Command& command = line_.command;
        const std::string name = wordOf(command.kind);
        if (commandRow(command.kind).options.passIdNeeded && command.passId == 0) {
            return misuse(inQuotes(name) + " needs the ID of a pass");
        }
        const CLI::Option* field = command_->get_option_no_throw("FIELD");
        if (field == nullptr || command_->get_option("VALUE")->count() > 0) return Outcome::success();
        if (field->count() == 0) {
            return misuse(inQuotes(name) + " needs a field: " + fieldsFor(commandRow(command.kind).options.fields));
        }
        const std::string what = inQuotes(name + " " + command.edit->fieldName);
        switch (command.edit->value) {
            case EditValueKind::Flags: return misuse(what + " needs the flags to " + name);
            case EditValueKind::SecurityLevel: return misuse(what + " needs the new level");
            case EditValueKind::LogLevel:
                return misuse(what + " needs the new log level: friend, normal, suspicious or extensive");
        }
        return Outcome::success();
    }

    CommandLine& line_;
    CLI::App app_;
    CLI::Option* help_ = nullptr;
    CLI::Option* version_ = nullptr;
    std::vector<CLI::App*> commands_;  // in CommandRows order
    CLI::App* command_ = nullptr;      // the one given
    std::map<std::string, std::string> valueNames_;
    std::deque<std::string> kept_;  // the texts of the values made into something else
};

// A listing as scripts give it: "list", then options of the list and global
// ones, each once and each with its value in the word after it, every value
// right. Read so without building the parser; false for any other line
// (the line as it stands then is of no use), which the parser reads for
// what it says of it.
bool readPlainListing(int argc, const char* const* argv, CommandLine& line) {
    if (argc < 2 || std::string_view(argv[1]) != wordOf(CommandKind::List)) return false;
    TerminalOptions& options = line.options;
    Command& command = line.command;
    SelectionCriteria& criteria = command.criteria;
    // The options of the line, by their place in Names, each given once at most.
    constexpr const char* Names[] = {"--dir",
                                     "--journal",
                                     "--no-journal",
                                     "--no-color",
                                     "--cp437",
                                     "--wide",
                                     "--format",
                                     "--level",
                                     "--sex",
                                     "--name",
                                     "--records",
                                     "--has",
                                     "--lacks",
                                     "--has-expiry-on",
                                     "--lacks-expiry-on",
                                     "--has-expiry-off",
                                     "--lacks-expiry-off"};
    constexpr size_t NameCount = sizeof Names / sizeof Names[0];
    constexpr size_t FirstValueless = 2, FirstWithValue = 6, FirstSelection = 7, FirstFlags = 11;
    bool seen[NameCount] = {};
    for (int i = 2; i < argc; ++i) {
        const std::string_view word = argv[i];
        const auto* found = std::find(Names, Names + NameCount, word);
        if (found == Names + NameCount) return false;
        const auto option = static_cast<size_t>(found - Names);
        if (seen[option]) return false;
        seen[option] = true;
        const bool takesValue = option < FirstValueless || option >= FirstWithValue;
        if (!takesValue) continue;
        if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-') return false;
        const std::string value = argv[++i];
        if (option >= FirstSelection) command.selectionGiven = true;
        if (option >= FirstFlags) {
            if (!checkFlags(value)) return false;
            criteria.*FlagCriteria[option - FirstFlags].set = flagsOf(value);
            continue;
        }
        switch (option) {
            case 0: options.directory = value; break;
            case 1: options.journalDirectory = value; break;
            case 6: {
                const int format = wordIndex(lowerCase(value), FormatWords, 3);
                if (format < 0 || value.size() == 1) return false;
                command.format = static_cast<ListFormat>(format);
                break;
            }
            case 7: {
                std::string digits = value;
                if (!number("level", 0, 65535)(digits).empty()) return false;
                command.level = static_cast<uint16_t>(std::stoul(digits));
                break;
            }
            case 8: {
                const int sex = wordIndex(lowerCase(value), SexFilterWords, SexFilterCount);
                if (sex < 0) return false;
                command.sex = static_cast<SexFilter>(sex);
                break;
            }
            case 9:
                if (!readName(criteria, value)) return false;
                break;
            case 10:
                if (!readRecords(criteria, value)) return false;
                break;
            default: return false;
        }
    }
    // The two journal options do not go together.
    if (seen[1] && seen[2]) return false;
    options.journalGiven = seen[1];
    options.noJournal = seen[2];
    options.noColor = seen[3];
    options.cp437 = seen[4];
    command.wide = seen[5];
    command.kind = CommandKind::List;
    line.hasCommand = true;
    line.action = CommandLine::Action::RunCommand;
    return true;
}

// The whole line through the parser.
CommandLine parsedLine(int argc, const char* const* argv) {
    CommandLine line;
    // Most lines are read with the options of the command they name alone;
    // a line that fails so is read again with every command's, for the
    // message that knows them all.
    Outcome parsed = Parser(line, argc, argv).parse(argc, argv);
    if (!parsed) {
        line = CommandLine();
        parsed = Parser(line).parse(argc, argv);
    }
    if (!parsed) {
        line.action = CommandLine::Action::Fail;
        line.error = parsed.why();
        line.exitStatus = parsed.exitStatus();
    }
    return line;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    if (!readPlainListing(argc, argv, line)) line = parsedLine(argc, argv);
    // ROSTERIX_JOURNAL names the journal's directory as --journal does, for
    // the cron jobs and the sysop who share one; either option comes first.
    TerminalOptions& options = line.options;
    const char* shared = std::getenv("ROSTERIX_JOURNAL");
    if (!options.journalGiven && !options.noJournal && shared != nullptr && *shared != '\0') {
        options.journalDirectory = shared;
        options.journalGiven = true;
    }
    return line;
}

std::vector<std::string> commandOptions(CommandKind kind) {
    CommandLine line;
    return Parser(line).optionsOf(kind);
}

bool menuStreamsUsable() {
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return true;
    auto door = [](int fd) {
        struct stat status {};
        return fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    };
    return door(STDIN_FILENO) && door(STDOUT_FILENO);
}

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
