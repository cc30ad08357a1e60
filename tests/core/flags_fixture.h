// The test bed of the flag edits: a scripted host with the user files of a
// fixture base in a temporary directory, and the screen texts of the dialogue
// that the expected outputs are built from.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/KeyInput.h"
#include "console/RunState.h"
#include "console/Terminal.h"
#include "core/BatchEdit.h"
#include "core/MainMenu.h"
#include "host/ModuleFrame.h"
#include "platform/dos/DosHooks.h"
#include "tests/scripted/ScriptedHost.h"
#include "tools/SampleBase.h"

namespace rosterix::flagstest {

using sample::FixtureUser;

// 26 spaces, then "Press [ENTER]  to continue." in its colours.
inline const std::string Pause = std::string(26, ' ') + "\x07Press [\x04" "ENTER\x07]  to continue.";

inline const std::string LevelPrompt = "\x07" "Apply to user level \x06[ENTER to abort, 0 for ALL]: ";
inline const std::string SexPrompt =
    "\x07(\x02M\x07)\x06" "ale only\x07, (\x02" "F\x07)\x06" "emale only\x07, (\x02U\x07)\x06nknown\x07, "
    "(\x02" "A\x07)\x06ll\x07? ";
inline const std::string Confirm = "\x06" "Are you sure \x07(this may take some time!) ";
inline const std::string Scanning = "\x06Scanning userlist:  \x07";

inline std::string flagsPrompt(const std::string& verb) {
    return "\x07" "Flags to \x03" + verb + " \x06[ENTER to abort]: ";
}

inline std::string summary(const std::string& verb, const std::string& flags, const std::string& level,
                           const std::string& sex) {
    return "\n\n\x06" "Flags to \x03" + verb + " \x07...: \x02" + flags + "\n" +
           "\x06Security level \x07.....: \x02" + level + "\n" + "\x06Sex \x07................: \x02" + sex + "\n\n";
}

// The update pass for n records with the percentages it shows, then its pause.
inline std::string updateLine(unsigned n, std::initializer_list<unsigned> percents) {
    std::string text = "\r\x03Updating userlist (" + std::to_string(n) + " records):     \x07";
    for (unsigned p : percents) {
        char shown[8];
        std::snprintf(shown, sizeof shown, "%3u%%", p);
        text += std::string("\x07\b\b\b\b") + shown;
    }
    return text;
}
inline std::string updatePass(unsigned n, std::initializer_list<unsigned> percents) {
    return updateLine(n, percents) + "\n\n" + Pause;
}

// The same for a pass whose file holds no record for `missing` of the users.
inline std::string updatePassMissing(const std::string& file, unsigned n, std::initializer_list<unsigned> percents,
                                     unsigned missing) {
    const std::string count = std::to_string(missing);
    return updateLine(n, percents) + "\n\n\x01" "Could not write " + file + "! Selected records not written: " +
           count + "\n\x01" + file + " holds no record for " + count + " of the selected users!\n\n" + Pause;
}

// One listing line; name must already be 36 characters or fewer.
inline std::string listing(int number, const std::string& name, const std::string& flags) {
    char head[8];
    std::snprintf(head, sizeof head, "%5d", number);
    return "\x03" + std::string(head) + " \x07\xB3 \x06" + name + std::string(36 - name.size(), ' ') +
           " \x07\xB3 \x02" + flags + "\n";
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

class FlagEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.setUserDirectory(dir.path());
        startRun();
        resetDosHooks();
    }
    void TearDown() override {
        stopRun();
        resetDosHooks();
    }

    // Writes both files and publishes their record count as the host's.
    void writeBase(const std::vector<FixtureUser>& users) {
        ASSERT_TRUE(sample::writeFixtureBase(dir.path(), users));
        host.setUserCount(static_cast<uint16_t>(users.size()));
        bbsBefore = bbs();
        txBefore = tx();
    }
    std::string bbs() const { return sample::readFile(dir.file("Users.Bbs")); }
    std::string tx() const { return sample::readFile(dir.file("UsersTx.Bbs")); }

    // Runs the sub-menu to its end; a script that runs out fails the test.
    template <typename Edit>
    void run(Edit& edit, const char* title) {
        try {
            edit.run(title);
        } catch (const RunEnd&) {
            ADD_FAILURE() << "the script ran out";
        }
        EXPECT_FALSE(host.exhausted());
        EXPECT_EQ(host.pendingKeys(), 0u) << "keys left unread";
    }

    // The screens as the shared routines draw them.
    std::string banner() {
        std::string before = host.takeOutput();
        showBanner();
        std::string drawn = host.takeOutput();
        host.output = before;
        return drawn;
    }
    std::string header(const char* title, const char* subtitle) {
        std::string before = host.takeOutput();
        printSubMenuHeader(title, subtitle);
        std::string drawn = host.takeOutput();
        host.output = before;
        return drawn;
    }
    std::string menu(const char* title) {
        return banner() + header(title, "") + MenuLines;
    }

    // The sub-menu below its header, up to the key echo.
    static inline const std::string MenuLines =
        std::string(31, ' ') + "\x07[\x02L\x07]  \x06List flags\n" + std::string(31, ' ') +
        "\x07[\x02" "E\x07]  \x06" "Enable flags\n" + std::string(31, ' ') + "\x07[\x02" "D\x07]  \x06" "Disable flags\n" +
        "\n\x06        Select \x07(\x02L\x07, \x02" "E\x07, \x02" "D \x07or \x02" "ESC \x07to cancel): \x02";

    ScriptedHost host;
    sample::TempDir dir;
    std::string bbsBefore;
    std::string txBefore;
};

}  // namespace rosterix::flagstest
