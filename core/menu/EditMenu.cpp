// The one sub-menu of the five batch edits, its prompts, summary and listing.
#include "core/menu/EditMenu.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "console/Cp437.h"
#include "console/KeyInput.h"
#include "console/Terminal.h"
#include "core/edits/Words.h"
#include "core/engine/PassEngine.h"
#include "core/menu/MenuBanner.h"
#include "host/ColorCodes.h"
#include "host/HostServices.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

constexpr char FlagsMenuKeys[] = "LED\r\x1B";
constexpr char LogLevelKeys[] = "1234Q\r\x1B";
constexpr int FlagsInputLength = 32;

// A summary line: its label in the text colour, then its dots up to the
// colon, which line up the values.
struct SummaryLabel {
    const char* label;
    const char* dots;
};

// What the sub-menu and the summary of each value kind show, in
// EditValueKind order.
struct KindText {
    const char* indent;        // before each line of the sub-menu
    const char* listText;      // its List and Modify lines; null for a flag edit, whose
    const char* modifyText;    // lines chooseFlagsAction draws
    SummaryLabel levelFilter;  // the summary line of the level in the selection
    SummaryLabel newValue;     // the summary line of the new value; null label for a flag edit
};

// The sub-menu lines stand 31 columns in, those of the log level edit 29.
constexpr KindText KindTexts[] = {
    {"                               ", nullptr, nullptr, {"Security level ", "....."}, {nullptr, nullptr}},
    {"                               ",
     "List Levels",
     "Modify Levels",
     {"Old security level ", "."},
     {"New security level ", "."}},
    {"                             ",
     "List Log Levels",
     "Modify Log Levels",
     {"Security level ", "....."},
     {"New log level ", "......"}},
};
static_assert(static_cast<int>(EditValueKind::Flags) == 0 && static_cast<int>(EditValueKind::SecurityLevel) == 1 &&
              static_cast<int>(EditValueKind::LogLevel) == 2);

const KindText& textOf(const EditKind& edit) { return KindTexts[static_cast<int>(edit.value)]; }

bool isFlagEdit(const EditKind& edit) { return edit.value == EditValueKind::Flags; }

const char* verbFor(bool enable) { return enable ? "Enable" : "Disable"; }

// The sub-menu of a flag edit on a fresh screen: 'L', 'E' or 'D', echoed
// behind the prompt, or 0 when the user leaves with Enter or Esc.
char chooseFlagsAction(const char* title, const char* indent) {
    static constexpr struct {
        char key;
        const char* text;
    } Lines[] = {{'L', "List flags"}, {'E', "Enable flags"}, {'D', "Disable flags"}};
    showBanner();
    printSubMenuHeader(title, "");
    for (const auto& line : Lines) {
        HostPrint("%s%c[%c%c%c]  %c%s\n", indent, ColorPlain, ColorKey, line.key, ColorPlain, ColorText, line.text);
    }
    HostPrint("\n%c        Select %c(%cL%c, %cE%c, %cD %cor %cESC %cto cancel): %c", ColorText, ColorPlain, ColorKey,
              ColorPlain, ColorKey, ColorPlain, ColorKey, ColorPlain, ColorKey, ColorPlain, ColorKey);
    char key = keyInput.choose(FlagsMenuKeys);
    if (key == '\r' || key == '\x1B') return 0;
    HostPrint("%c%c\n\n", ColorKey, key);
    return key;
}

// The log level menu: 0 to 3, or none for Q, Enter or Esc.
std::optional<uint8_t> chooseLogLevel() {
    HostPrint("\n");
    for (int level = 0; level < LogLevelCount; ++level) {
        HostPrint("    %c[%c%d%c] %c%s\n", ColorPlain, ColorKey, level + 1, ColorPlain, ColorText,
                  LogLevelTitles[level]);
    }
    HostPrint("\n        %cSelect %c(%cESC %cto cancel): %c", ColorText, ColorPlain, ColorKey, ColorPlain, ColorKey);
    char key = keyInput.choose(LogLevelKeys);
    HostPrint("\n");
    if (key >= '1' && key <= '4') return static_cast<uint8_t>(key - '1');
    return std::nullopt;
}

// A field as the menu shows it: the 32 flag positions, a security level in
// five columns, a log level by its name or, when it has none, as the number
// stored.
void shownValue(const EditKind& edit, uint32_t field, char* out, size_t size) {
    switch (edit.value) {
        case EditValueKind::Flags: {
            char text[33];
            FlagSet(field).writeText(text);
            std::snprintf(out, size, "%s", text);
            break;
        }
        case EditValueKind::SecurityLevel:
            std::snprintf(out, size, "%5u", static_cast<unsigned>(static_cast<uint16_t>(field)));
            break;
        case EditValueKind::LogLevel: {
            const auto level = static_cast<uint16_t>(field);
            if (level < LogLevelCount) {
                std::snprintf(out, size, "%s", LogLevelTitles[level]);
            } else {
                std::snprintf(out, size, "%u", static_cast<unsigned>(level));
            }
            break;
        }
    }
}

}  // namespace

EditMenu::EditMenu(const EditKind& kind, PassRunner runner) : edit(kind), pass(runner), batch(new BatchEdit) {}

EditMenu::~EditMenu() { delete batch; }

void EditMenu::run(const char* title) {
    const KindText& text = textOf(edit);
    for (;;) {
        const char key = isFlagEdit(edit) ? chooseFlagsAction(title, text.indent)
                                          : chooseListOrModify(title, text.indent, text.listText, text.modifyText);
        if (key == 0) return;
        if (key == 'L') {
            HostMoreReset();
            list();
        } else if (prepareUpdate(title, key != 'D')) {
            update();
        }
    }
}

bool EditMenu::prepareUpdate(const char* title, bool enable) {
    chosen = EditValue{};
    chosen.enable = enable;
    const char* verb = isFlagEdit(edit) ? verbFor(enable) : "Modify";
    printSubMenuHeader(title, verb);
    // Nothing is asked that the pass would then refuse to do.
    if (journalRefusesChanges()) return false;
    // A flag edit asks for the flags first, a level edit for the new level
    // after the selection.
    if (isFlagEdit(edit) && !askValue(verb)) return false;
    if (!batch->askLevel()) return false;
    if (!batch->askSex()) return false;
    if (!isFlagEdit(edit) && !askValue(verb)) return false;
    showSummary(verb);
    if (!batch->confirm()) return false;
    // The scan keeps what the pass's plan needs of a field of Users.Bbs.
    if (SipKey key; edit.file == EditFile::UsersBbs && hostFingerprintKey(key)) {
        batch->keepField(edit.fieldOffset, edit.fieldSize, key);
    }
    return batch->selectRecords();
}

bool EditMenu::update() { return pass(*batch, edit, chosen); }

bool EditMenu::askValue(const char* verb) {
    switch (edit.value) {
        case EditValueKind::Flags: {
            HostPrint("%cFlags to %c%s %c[ENTER to abort]: ", ColorPlain, ColorAccent, verb, ColorText);
            char line[FlagsInputLength + 1] = {};
            HostInput(line, FlagsInputLength, InputModeText);
            chosen.flags.addText(line);
            HostPrint("\n");
            // Enter alone, or a line without any flag letter.
            return chosen.flags.value() != 0;
        }
        case EditValueKind::SecurityLevel: {
            // Enter alone or the entry 0.
            chosen.number = askLevelNumber("New security level ", "").value_or(0);
            return chosen.number != 0;
        }
        case EditValueKind::LogLevel: {
            const std::optional<uint8_t> level = chooseLogLevel();
            chosen.number = level.value_or(0);
            return level.has_value();
        }
    }
    return false;
}

void EditMenu::showSummary(const char* verb) const {
    const KindText& text = textOf(edit);
    HostPrint("\n\n");
    if (isFlagEdit(edit)) {
        char flags[sizeof FlagLetters];
        chosen.flags.writeText(flags);
        HostPrint("%cFlags to %c%s %c...: %c%s\n", ColorText, ColorAccent, verb, ColorPlain, ColorKey, flags);
    }
    HostPrint("%c%s%c%s: %c%s\n", ColorText, text.levelFilter.label, ColorPlain, text.levelFilter.dots, ColorKey,
              levelFilterText(batch->levelFilter()));
    HostPrint("%cSex %c................: %c", ColorText, ColorPlain, ColorKey);
    HostPrint("%s", sexFilterText(batch->sexFilter()));
    if (text.newValue.label != nullptr) {
        char value[16];
        if (edit.value == EditValueKind::LogLevel) {
            std::snprintf(value, sizeof value, "%s", LogLevelTitles[chosen.number]);
        } else {
            std::snprintf(value, sizeof value, "%u", static_cast<unsigned>(chosen.number));
        }
        HostPrint("\n%c%s%c%s: %c%s\n", ColorText, text.newValue.label, ColorPlain, text.newValue.dots, ColorKey,
                  value);
    }
    HostPrint("\n\n");
}

void EditMenu::list() {
    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    const bool inUsersBbs = edit.file == EditFile::UsersBbs;
    RecordFile& file = inUsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    runListingPass(file, [&](int16_t number) {
        // The name in "Users.Bbs" is length-prefixed and may hold any byte;
        // the one in "UsersTx.Bbs" ends at its NUL.
        const UserName name = userNameIn(edit.file, inUsersBbs ? users.name : usersTx.name);
        return listLine(static_cast<int16_t>(number + 1), name.bytes, name.length, edit.field(file));
    });
}

bool EditMenu::listLine(int16_t number, const char* name, size_t nameLength, uint32_t field) const {
    // A backspace, line end or colour code in a stored name must not move
    // the cursor or shift the columns.
    char shown[ListedNameSize];
    printableCopy(shown, sizeof shown, name, nameLength);
    char value[40];
    shownValue(edit, field, value, sizeof value);
    const char* line = HostFormat("%c%5d %c" CP437_BAR " %c%-36.36s %c" CP437_BAR " %c%s\n", ColorAccent, number,
                                  ColorPlain, ColorText, shown, ColorPlain, ColorKey, value);
    HostPrint("%s", line);
    return HostMoreCheck() != 0;
}

void runEditMenu(const EditKind& edit, const char* title) {
    EditMenu menu(edit);
    menu.run(title);
}

}  // namespace rosterix
