// Parsing and reporting of the rosterix command line.
#include "platform/terminal/CommandLine.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "support/FlagSet.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

constexpr int UsageError = 2;

// A command's usage error is one line; the menu's has a hint behind it.
CommandLine failure(bool command, std::string message) {
    CommandLine result;
    result.hasCommand = command;
    result.action = CommandLine::Action::Fail;
    result.error = std::move(message);
    result.exitStatus = UsageError;
    return result;
}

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

// The options, what their value is called in a message (null: no value),
// and with what they go.
enum Goes : unsigned {
    WithMenu = 1u << 0,
    WithList = 1u << 1,
    WithEdits = 1u << 2,  // enable, disable, set
    WithCheck = 1u << 3,
    WithHistory = 1u << 4,
    WithUndo = 1u << 5,
    WithAll = 0x3F,
};
struct OptionRule {
    const char* name;
    const char* value;
    unsigned goes;
};
constexpr OptionRule Options[] = {
    {"--dir", "a directory", WithAll},
    {"--no-color", nullptr, WithMenu},
    {"--cp437", nullptr, WithMenu},
    {"--journal", "a directory", WithMenu | WithEdits | WithHistory | WithUndo},
    {"--no-journal", nullptr, WithMenu | WithEdits | WithHistory | WithUndo},
    {"--level", "a level", WithList | WithEdits},
    {"--sex", "one of male, female, unknown, all", WithList | WithEdits},
    {"--format", "one of text, csv, json", WithList},
    {"--dry-run", nullptr, WithEdits | WithUndo},
};

unsigned goesFor(bool hasCommand, CommandKind kind) {
    if (!hasCommand) return WithMenu;
    switch (kind) {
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

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// A decimal number of at most 5 digits up to 65535; -1 for anything else,
// -2 for digits whose value is above 65535.
long levelValue(std::string_view text) {
    if (text.empty()) return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
        if (value > 65535) return -2;
    }
    return value;
}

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
            return "flags " + quoted(text) + ": " + quoted(std::string_view(&c, 1)) +
                   " names no flag (the flags are A-Z and 1-6)";
        }
    }
    if (!any) return "flags " + quoted(text) + " name no flag (the flags are A-Z and 1-6)";
    return {};
}

const char* fieldsFor(CommandKind kind) {
    return kind == CommandKind::Set ? "level or log" : "access, expiry-on or expiry-off";
}

// The positional arguments of a command after its name.
std::string readArguments(CommandLine& result, const std::vector<std::string>& words) {
    Command& command = result.command;
    const std::string name = wordOf(command.kind);
    size_t needed = 0;
    if (command.kind == CommandKind::Enable || command.kind == CommandKind::Disable ||
        command.kind == CommandKind::Set) {
        needed = 2;
        if (words.empty()) return quoted(name) + " needs a field: " + fieldsFor(command.kind);
        const EditKind* edit = editNamed(words[0].c_str());
        const bool flagsWanted = command.kind != CommandKind::Set;
        if (edit == nullptr || (edit->value == EditValueKind::Flags) != flagsWanted) {
            return "unknown field " + quoted(words[0]) + " for " + quoted(name) + ": " + fieldsFor(command.kind);
        }
        command.edit = edit;
        const std::string what = name + " " + words[0];
        if (words.size() < 2) {
            switch (edit->value) {
                case EditValueKind::Flags: return quoted(what) + " needs the flags to " + name;
                case EditValueKind::SecurityLevel: return quoted(what) + " needs the new level";
                case EditValueKind::LogLevel:
                    return quoted(what) + " needs the new log level: friend, normal, suspicious or extensive";
            }
        }
        const std::string& value = words[1];
        switch (edit->value) {
            case EditValueKind::Flags: {
                std::string error = checkFlags(value);
                if (!error.empty()) return error;
                result.flags = value;
                break;
            }
            case EditValueKind::SecurityLevel: {
                const long level = levelValue(value);
                if (level == -2) return "level " + quoted(value) + " is above 65535";
                if (level < 1) return "level " + quoted(value) + " is not a number from 1 to 65535";
                command.value.number = static_cast<uint16_t>(level);
                break;
            }
            case EditValueKind::LogLevel: {
                int found = -1;
                for (int i = 0; i < LogLevelCount; ++i) {
                    if (value == LogLevelWords[i]) found = i;
                }
                if (found < 0) return "log level " + quoted(value) + " is not friend, normal, suspicious or extensive";
                command.value.number = static_cast<uint16_t>(found);
                break;
            }
        }
    }
    if (words.size() > needed) return "unexpected argument " + quoted(words[needed]);
    return {};
}

// Takes the value of an option; an error text when it is wrong.
std::string takeValue(CommandLine& result, std::string_view name, const std::string& value) {
    Command& command = result.command;
    if (name == "--dir") {
        result.options.directory = value;
    } else if (name == "--journal") {
        result.options.journalDirectory = value;
        result.options.journalGiven = true;
    } else if (name == "--level") {
        const long level = levelValue(value);
        if (level == -2) return "level " + quoted(value) + " is above 65535";
        if (level < 0) return "level " + quoted(value) + " is not a number from 0 to 65535";
        command.level = static_cast<uint16_t>(level);
    } else if (name == "--sex") {
        int found = -1;
        for (int i = 0; i < SexFilterCount; ++i) {
            if (value == SexFilterWords[i]) found = i;
        }
        if (found < 0) return "sex " + quoted(value) + " is not male, female, unknown or all";
        command.sex = static_cast<SexFilter>(found);
    } else if (name == "--format") {
        if (value == "text") {
            command.format = ListFormat::Text;
        } else if (value == "csv") {
            command.format = ListFormat::Csv;
        } else if (value == "json") {
            command.format = ListFormat::Json;
        } else {
            return "format " + quoted(value) + " is not text, csv or json";
        }
    }
    return {};
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    std::vector<std::string> words;
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            result.action = CommandLine::Action::ShowHelp;
            return result;
        }
        if (argument == "--version") {
            result.action = CommandLine::Action::ShowVersion;
            return result;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            const size_t equals = argument.substr(0, 2) == "--" ? argument.find('=') : std::string_view::npos;
            const std::string_view name = argument.substr(0, equals);
            const OptionRule* rule = nullptr;
            for (const OptionRule& option : Options) {
                if (name == option.name) rule = &option;
            }
            if (rule == nullptr) return failure(result.hasCommand, "unknown option " + quoted(argument));
            given.insert(rule->name);
            if (rule->value == nullptr) {
                if (equals != std::string_view::npos) {
                    return failure(result.hasCommand, "option " + quoted(name) + " takes no value");
                }
                if (name == "--no-color") result.options.noColor = true;
                if (name == "--cp437") result.options.cp437 = true;
                if (name == "--no-journal") result.options.noJournal = true;
                if (name == "--dry-run") result.command.dryRun = true;
                continue;
            }
            std::string value;
            if (equals != std::string_view::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            }
            if (value.empty()) return failure(result.hasCommand, "option " + quoted(name) + " needs " + rule->value);
            std::string error = takeValue(result, name, value);
            if (!error.empty()) return failure(result.hasCommand, error);
            continue;
        }
        if (!result.hasCommand && words.empty()) {
            bool known = false;
            for (const CommandName& command : CommandNames) {
                if (argument == command.word) {
                    result.command.kind = command.kind;
                    known = true;
                }
            }
            if (!known) return failure(result.hasCommand, "unexpected argument " + quoted(argument));
            result.hasCommand = true;
            continue;
        }
        words.emplace_back(argument);
    }

    if (result.hasCommand) {
        std::string error = readArguments(result, words);
        if (!error.empty()) return failure(result.hasCommand, error);
    }
    const unsigned goes = goesFor(result.hasCommand, result.command.kind);
    for (const OptionRule& option : Options) {
        if (given.count(option.name) == 0 || (option.goes & goes) != 0) continue;
        return failure(result.hasCommand,
                       "option " + quoted(option.name) + " does not go with " +
                           (result.hasCommand ? quoted(wordOf(result.command.kind)) : std::string("the menu")));
    }
    if (result.options.journalGiven && result.options.noJournal) {
        return failure(result.hasCommand, "options '--journal' and '--no-journal' do not go together");
    }
    if (result.hasCommand) result.action = CommandLine::Action::RunCommand;
    return result;
}

const char* usageText() {
    return "Usage: rosterix [--dir DIR] [--no-color] [--cp437]\n"
           "       rosterix COMMAND [ARGUMENTS] [--dir DIR]\n"
           "Edits the user list of the BBS in bulk: access flags, expiration flags,\n"
           "log levels and security levels. Without a command it opens the menu.\n"
           "\n"
           "Commands (rosterix COMMAND --help tells more of each):\n"
           "  list [SELECTION] [--format text|csv|json]\n"
           "                 the selected users and their fields, in record order\n"
           "  enable  access|expiry-on|expiry-off FLAGS [SELECTION] [--dry-run]\n"
           "  disable access|expiry-on|expiry-off FLAGS [SELECTION] [--dry-run]\n"
           "                 switch flags on or off for the selected users\n"
           "  set level N [SELECTION] [--dry-run]\n"
           "  set log friend|normal|suspicious|extensive [SELECTION] [--dry-run]\n"
           "                 give the selected users a security level or a log level\n"
           "  check          look both user files over\n"
           "  history        the update passes, newest first\n"
           "  undo [--dry-run]\n"
           "                 take back the newest update pass not yet undone\n"
           "SELECTION: --level N (1-65535; 0 or absent: every level)\n"
           "           --sex male|female|unknown|all (absent: all)\n"
           "\n"
           "  --dir DIR      the directory that holds Users.Bbs and UsersTx.Bbs\n"
           "                 (default: the current directory)\n"
           "  --journal DIR  keep the journal of the update passes in DIR\n"
           "  --no-journal   keep no journal\n"
           "  --no-color     no colours in the menu; also when NO_COLOR is set\n"
           "  --cp437        send box characters as code page 437 bytes, for BBS terminals\n"
           "  --help         show this help and exit\n"
           "  --version      show the version and exit\n"
           "\n"
           "Exit status: 0 done, 1 failed (or check found something), 2 a wrong command line.\n";
}

// What enable and disable share of their help.
#define FlagsHelp                                                              \
    "FLAGS are letters A-Z in either case and digits 1-6; spaces and dashes\n" \
    "are ignored. Prints: matched M, changed C, not written F.\n"              \
    "\n"                                                                       \
    "  --level N      users of this security level only (0: every level)\n"    \
    "  --sex SEX      male, female, unknown or all (the default)\n"            \
    "  --dry-run      write nothing; print: matched M, would change C\n"       \
    "  --journal DIR, --no-journal   where the journal of the pass is kept, or none\n"

const char* usageText(CommandKind kind) {
    switch (kind) {
        case CommandKind::List:
            return "Usage: rosterix list [--level N] [--sex male|female|unknown|all] [--format text|csv|json]\n"
                   "                     [--dir DIR]\n"
                   "Lists the selected users in record order, one row each: record (counted\n"
                   "from 1), name, level, sex, access, expiry-on, expiry-off and log. A user\n"
                   "without a record in UsersTx.Bbs has the last three empty (null in json).\n"
                   "\n"
                   "  --level N      users of this security level only (0: every level)\n"
                   "  --sex SEX      male, female, unknown or all (the default)\n"
                   "  --format text  aligned columns under a header, flags in 32 columns (default)\n"
                   "  --format csv   comma-separated values with a header row, flags as letters\n"
                   "  --format json  one array of objects, flags as letters\n";
        case CommandKind::Enable:
            return "Usage: rosterix enable access|expiry-on|expiry-off FLAGS [SELECTION] [--dry-run] [--dir DIR]\n"
                   "Switches the flags on for the selected users: access in Users.Bbs,\n"
                   "expiry-on and expiry-off in UsersTx.Bbs.\n" FlagsHelp;
        case CommandKind::Disable:
            return "Usage: rosterix disable access|expiry-on|expiry-off FLAGS [SELECTION] [--dry-run] [--dir DIR]\n"
                   "Switches the flags off for the selected users: access in Users.Bbs,\n"
                   "expiry-on and expiry-off in UsersTx.Bbs.\n" FlagsHelp;
        case CommandKind::Set:
            return "Usage: rosterix set level N [SELECTION] [--dry-run] [--dir DIR]\n"
                   "       rosterix set log friend|normal|suspicious|extensive [SELECTION] [--dry-run] [--dir DIR]\n"
                   "Gives the selected users the security level N (1-65535, in Users.Bbs) or\n"
                   "the log level (in UsersTx.Bbs). Prints: matched M, changed C, not written F.\n"
                   "\n"
                   "  --level N      users of this security level only (0: every level)\n"
                   "  --sex SEX      male, female, unknown or all (the default)\n"
                   "  --dry-run      write nothing; print: matched M, would change C\n"
                   "  --journal DIR, --no-journal   where the journal of the pass is kept, or none\n";
        case CommandKind::Check:
            return "Usage: rosterix check [--dir DIR]\n"
                   "Reads both user files and reports, a line each: their record counts, a\n"
                   "partial record at the end of either, a UsersTx.Bbs shorter or longer than\n"
                   "Users.Bbs, sex bytes above 2 and log levels above 3. Exit status 0 when\n"
                   "it finds nothing, 1 otherwise.\n";
        case CommandKind::History:
            return "Usage: rosterix history [--journal DIR] [--dir DIR]\n"
                   "Lists the update passes of the journal, newest first: when, which edit and\n"
                   "selection, the users matched and the records changed, and whether the pass\n"
                   "was undone or cut short.\n";
        case CommandKind::Undo:
            return "Usage: rosterix undo [--dry-run] [--journal DIR] [--dir DIR]\n"
                   "Takes back the newest update pass not yet undone: puts back the old bytes in\n"
                   "every record whose field still holds what that pass wrote, and leaves the\n"
                   "records changed since. Prints 'restored R, left L'.\n"
                   "  --dry-run   write nothing; print 'would restore R, leave L'\n";
    }
    return usageText();
}

#undef FlagsHelp

int reportCommandLine(const CommandLine& commandLine, const char* version) {
    switch (commandLine.action) {
        case CommandLine::Action::ShowHelp:
            std::fputs(commandLine.hasCommand ? usageText(commandLine.command.kind) : usageText(), stdout);
            break;
        case CommandLine::Action::ShowVersion: std::printf("rosterix %s\n", version); break;
        case CommandLine::Action::Fail:
            std::fprintf(stderr, "rosterix: %s\n", commandLine.error.c_str());
            if (!commandLine.hasCommand) std::fputs("Try 'rosterix --help' for more information.\n", stderr);
            break;
        case CommandLine::Action::Run:
        case CommandLine::Action::RunCommand: break;
    }
    // Help or version that could not be written is not a success.
    if (std::fflush(stdout) != 0 && commandLine.exitStatus == 0) return 1;
    return commandLine.exitStatus;
}

}  // namespace rosterix
