// The screen texts of the dialogues, byte for byte as the program writes
// them through the host. Each text stands here once; the tests build the
// screens they expect from these pieces.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Colour codes as they stand in the output. Separate literals, so that a
// following hex digit never joins the escape.
#define CC1 "\x01"
#define CC2 "\x02"
#define CC3 "\x03"
#define CC4 "\x04"
#define CC5 "\x05"
#define CC6 "\x06"
#define CC7 "\x07"
#define BAR "\xB3"   // │

namespace rosterix::testing {

// The banner that every screen starts with.
inline std::string banner() {
    return "\f"
           "\n"
           CC5 "\xC9" + std::string(77, '\xCD') + "\xBB\n"
           CC5 "\xBA     " CC6 "Rosterix version 1.00  " CC7 "\xC4\xC4  " CC3
           "Copyright (c) 2026, Rosterix developers.     " CC5 "\xBA\n"
           CC5 "\xC8" + std::string(77, '\xCD') + "\xBC\n"
           "\n\n";
}

// A sub-menu header: the title line and its underline, centred in 79 columns.
inline std::string header(const std::string& titleLine, int visible) {
    int left = visible >= 79 ? 0 : (79 - visible) / 2;
    int right = visible >= 79 ? 0 : 79 - visible - left;
    std::string pad = std::string(static_cast<size_t>(left), ' ');
    std::string tail = std::string(static_cast<size_t>(right), ' ');
    return pad + titleLine + tail + "\n" CC7 + pad + std::string(static_cast<size_t>(visible), '\xC4') + tail + "\n\n";
}
inline std::string header(const std::string& title) { return header(CC7 + title, static_cast<int>(title.size())); }
inline std::string header(const std::string& title, const std::string& subtitle) {
    return header(CC7 + title + CC3 " \xC4\xC4 " CC6 + subtitle, static_cast<int>(title.size() + 4 + subtitle.size()));
}

// A key chosen at a menu, echoed with the blank line below it.
inline std::string chosen(char key) { return CC2 + std::string(1, key) + "\n\n"; }

// The main menu below the banner, up to the key echo.
inline std::string mainMenu() {
    return banner() +
           "                                   " CC7 "MAIN MENU\n"
           "                                   " CC7 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n"
           "\n"
           "                             " CC7 "[" CC2 "1" CC7 "]  " CC6 "Access flags\n"
           "                             " CC7 "[" CC2 "2" CC7 "]  " CC6 "Expiration flags ON\n"
           "                             " CC7 "[" CC2 "3" CC7 "]  " CC6 "Expiration flags OFF\n"
           "                             " CC7 "[" CC2 "4" CC7 "]  " CC6 "Log Level settings\n"
           "                             " CC7 "[" CC2 "5" CC7 "]  " CC6 "User level settings\n"
           "                             " CC7 "[" CC2 "H" CC7 "]  " CC6 "Help\n"
           "\n        " CC6 "Select " CC7 "(" CC2 "ESC " CC7 "to cancel): " CC2;
}

// The press-ENTER prompt.
inline const std::string pause = "                          " CC7 "Press [" CC4 "ENTER" CC7 "]  to continue.";

// The selection prompts and their echoes.
inline const std::string levelPrompt = CC7 "Apply to user level " CC6 "[ENTER to abort, 0 for ALL]: ";
inline const std::string levelAlert = CC1 "The highest level is 65535!\n";
inline const std::string sexPrompt = CC7 "(" CC2 "M" CC7 ")" CC6 "ale only" CC7 ", (" CC2 "F" CC7 ")" CC6
                                     "emale only" CC7 ", (" CC2 "U" CC7 ")" CC6 "nknown" CC7 ", (" CC2 "A" CC7
                                     ")" CC6 "ll" CC7 "? ";
inline const std::string confirmPrompt = CC6 "Are you sure " CC7 "(this may take some time!) ";

// The scan of Users.Bbs and what ends a selection early.
inline const std::string scanning = CC6 "Scanning userlist:  " CC7;
inline const std::string noRecords = "\n\n" CC1 "No records found with this filter!\n\n";
inline std::string unreadable(const std::string& file) {
    return "\n\n" CC1 "The user file " + file + " could not be read!\n\n";
}
inline std::string unreadableWhole(const std::string& file) {
    return "\n\n" CC1 "The user file " + file + " could not be read whole!\n\n";
}
inline const std::string noListMemory = "\n\n" CC1 "Not enough memory for the list of selected users!\n\n";

// The summary lines of the selection.
inline std::string levelLine(const std::string& level) { return CC6 "Security level " CC7 ".....: " CC2 + level + "\n"; }
inline std::string sexLine(const std::string& sex) { return CC6 "Sex " CC7 "................: " CC2 + sex + "\n"; }

// The progress line of an update pass over n records, with the percentages
// it shows in turn.
inline std::string progress(unsigned n, const std::vector<unsigned>& percents) {
    std::string text = "\r" CC3 "Updating userlist (" + std::to_string(n) + " records):     " CC7;
    for (unsigned p : percents) {
        std::string digits = std::to_string(p);
        text += CC7 "\b\b\b\b" + std::string(3 - digits.size(), ' ') + digits + "%";
    }
    return text;
}

// What a pass says of records it could not write or open.
inline std::string writeFailed(const std::string& file, unsigned notWritten, unsigned selected) {
    return CC1 "Not every selected record could be written to " + file + "! Selected records not written: " +
           std::to_string(notWritten) + " of " + std::to_string(selected) + "\n";
}
inline std::string missingRecords(const std::string& file, unsigned missing) {
    return CC1 + file + " holds no record for " + std::to_string(missing) + " of the selected users!\n";
}
// Why, as the pass words it, and the count, with the line breaks the alert
// gets between its words.
inline std::string openFailed(const std::string& text) { return "\r" CC1 + text + "\n\n"; }
const std::string NoUsersBbs =
    "Could not open Users.Bbs for writing: No such file or directory! Selected\nrecords not written: 3";

// A whole update pass: its progress line, then its pause.
inline std::string updatePass(unsigned n, const std::vector<unsigned>& percents) {
    return progress(n, percents) + "\n\n" + pause;
}

// The same for a pass whose file holds no record for `missing` of the users.
inline std::string updatePassMissing(const std::string& file, unsigned n, const std::vector<unsigned>& percents,
                                     unsigned missing) {
    return progress(n, percents) + "\n\n" + writeFailed(file, missing, n) + missingRecords(file, missing) + "\n" + pause;
}

// One listing line: the record number, the name (36 characters or fewer)
// and the listed value.
inline std::string listing(int number, const std::string& name, const std::string& value) {
    char head[8];
    std::snprintf(head, sizeof head, "%5d", number);
    return CC3 + std::string(head) + " " CC7 BAR " " CC6 + name + std::string(36 - name.size(), ' ') + " " CC7 BAR
           " " CC2 + value + "\n";
}

// The three flag edits: their sub-menu, the flags prompt and the summary.
inline const std::string flagsMenuLines =
    "                               " CC7 "[" CC2 "L" CC7 "]  " CC6 "List flags\n"
    "                               " CC7 "[" CC2 "E" CC7 "]  " CC6 "Enable flags\n"
    "                               " CC7 "[" CC2 "D" CC7 "]  " CC6 "Disable flags\n"
    "\n" CC6 "        Select " CC7 "(" CC2 "L" CC7 ", " CC2 "E" CC7 ", " CC2 "D " CC7 "or " CC2 "ESC " CC7
    "to cancel): " CC2;
inline std::string flagsMenu(const std::string& title) { return banner() + header(title) + flagsMenuLines; }

inline std::string flagsPrompt(const std::string& verb) {
    return CC7 "Flags to " CC3 + verb + " " CC6 "[ENTER to abort]: ";
}
inline std::string flagsSummary(const std::string& verb, const std::string& flags, const std::string& level,
                                const std::string& sex) {
    return "\n\n" CC6 "Flags to " CC3 + verb + " " CC7 "...: " CC2 + flags + "\n" + levelLine(level) + sexLine(sex) +
           "\n";
}

// Flag letters in the 32 positions of the shown text.
inline std::string flagText(const std::string& letters) {
    static const std::string Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";
    std::string text(32, '-');
    for (char c : letters) {
        size_t k = Letters.find(c);
        if (k != std::string::npos) text[k] = c;
    }
    return text;
}

// The security level edit.
inline std::string securityMenu() {
    return banner() + header("Security Level") +
           "                               " CC7 "[" CC2 "L" CC7 "]  " CC6 "List Levels\n"
           "                               " CC7 "[" CC2 "M" CC7 "]  " CC6 "Modify Levels\n"
           "\n" CC6 "        Select " CC7 "(" CC2 "L" CC7 ", " CC2 "M " CC7 "or " CC2 "ESC " CC7 "to cancel): " CC2;
}
inline const std::string newLevelPrompt = CC7 "New security level " CC6 "[ENTER to abort]: ";
inline std::string securitySummary(const std::string& level, const std::string& sex, const std::string& newLevel) {
    return "\n\n" CC6 "Old security level " CC7 ".: " CC2 + level + "\n" + sexLine(sex) +
           CC6 "New security level " CC7 ".: " CC2 + newLevel + "\n\n\n";
}

// The log level edit.
inline std::string logLevelMenu() {
    return banner() + header("Log Level") +
           "                             " CC7 "[" CC2 "L" CC7 "]  " CC6 "List Log Levels\n"
           "                             " CC7 "[" CC2 "M" CC7 "]  " CC6 "Modify Log Levels\n"
           "\n" CC6 "        Select " CC7 "(" CC2 "L" CC7 ", " CC2 "M " CC7 "or " CC2 "ESC " CC7 "to cancel): " CC2;
}
inline const std::string logLevelChoices = "\n"
                                           "    " CC7 "[" CC2 "1" CC7 "] " CC6 "Friend\n"
                                           "    " CC7 "[" CC2 "2" CC7 "] " CC6 "Normal\n"
                                           "    " CC7 "[" CC2 "3" CC7 "] " CC6 "Suspicious\n"
                                           "    " CC7 "[" CC2 "4" CC7 "] " CC6 "Extensive\n"
                                           "\n        " CC6 "Select " CC7 "(" CC2 "ESC " CC7 "to cancel): " CC2 "\n";
inline std::string logLevelSummary(const std::string& level, const std::string& sex, const std::string& newLevel) {
    return "\n\n" + levelLine(level) + sexLine(sex) + CC6 "New log level " CC7 "......: " CC2 + newLevel + "\n\n\n";
}

// The same screens as a terminal shows them: the pieces that the tests of
// the real program wait for.
namespace shown {

// A text without its colour codes and the spaces around it.
inline std::string plain(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c < 1 || c > 7) out += c;
    }
    size_t first = out.find_first_not_of(' ');
    size_t last = out.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

inline const std::string mainMenuTitle = "MAIN MENU";
inline const std::string menuPrompt = "Select (ESC to cancel):";
inline const std::string levelPrompt = "Apply to user level";
inline const std::string sexPrompt = "(A)ll?";
inline const std::string confirmPrompt = "Are you sure";
inline const std::string pause = plain(testing::pause);
inline const std::string listLevels = "List Levels";
inline const std::string modifyLevels = "Modify Levels";
inline const std::string morePrompt = "-- More --";

}  // namespace shown

}  // namespace rosterix::testing
