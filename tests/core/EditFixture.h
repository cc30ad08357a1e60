// Shared ground of the tool core tests: a scripted host with the key input
// running, a temporary user base as the host's user directory, and the screen
// texts that every dialogue repeats, spelled out byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/KeyInput.h"
#include "console/RunState.h"
#include "console/Terminal.h"
#include "core/BatchEdit.h"
#include "host/ModuleFrame.h"
#include "platform/dos/DosHooks.h"
#include "tests/scripted/ScriptedHost.h"
#include "tools/SampleBase.h"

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

using sample::FixtureUser;

class EditFixture : public ::testing::Test {
protected:
    EditFixture() {
        startRun();
        resetDosHooks();
        host.setUserDirectory(dir.path());
    }
    ~EditFixture() override {
        stopRun();
        resetDosHooks();
    }

    // Writes both user files for these users; the host counts them.
    void base(const std::vector<FixtureUser>& users) {
        ASSERT_TRUE(sample::writeFixtureBase(dir.path(), users));
        host.setUserCount(static_cast<uint16_t>(users.size()));
    }

    std::string usersBbsPath() const { return dir.file("Users.Bbs"); }
    std::string usersTxPath() const { return dir.file("UsersTx.Bbs"); }
    std::string usersBbs() const { return sample::readFile(usersBbsPath()); }
    std::string usersTx() const { return sample::readFile(usersTxPath()); }

    // Queues the keys (typed at the prompts, one by one), the input lines and
    // the yes/no answers of a dialogue.
    void script(const std::string& keys, const std::vector<std::string>& lines, const std::vector<bool>& answers) {
        host.typeAtPrompts(keys);
        for (const std::string& line : lines) host.line(line);
        for (bool yes : answers) host.answer(yes);
    }

    // Runs a dialogue to its end; a script that runs out fails the test.
    template <typename Dialogue>
    void run(Dialogue&& dialogue) {
        try {
            dialogue();
        } catch (const RunEnd& end) {
            FAIL() << "the run ended: " << (end.reason ? end.reason : "(no reason)");
        }
        EXPECT_EQ(host.pendingKeys(), 0u) << "keys left unread";
    }

    ScriptedHost host;
    sample::TempDir dir;
};

// Whole files compared byte for byte; a difference is reported by its offset
// instead of two dumps of binary data.
inline ::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t n = std::min(actual.size(), expected.size());
    size_t at = static_cast<size_t>(std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(n),
                                                  expected.begin()).first -
                                    actual.begin());
    return ::testing::AssertionFailure() << "the files differ first at byte 0x" << std::hex << at << std::dec
                                         << " (sizes " << actual.size() << " and " << expected.size() << ")";
}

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

// The press-ENTER prompt.
inline const std::string pause = "                          " CC7 "Press [" CC4 "ENTER" CC7 "]  to continue.";

// The selection prompts and their echoes.
inline const std::string levelPrompt = CC7 "Apply to user level " CC6 "[ENTER to abort, 0 for ALL]: ";
inline const std::string sexPrompt = CC7 "(" CC2 "M" CC7 ")" CC6 "ale only" CC7 ", (" CC2 "F" CC7 ")" CC6
                                     "emale only" CC7 ", (" CC2 "U" CC7 ")" CC6 "nknown" CC7 ", (" CC2 "A" CC7
                                     ")" CC6 "ll" CC7 "? ";
inline const std::string confirmPrompt = CC6 "Are you sure " CC7 "(this may take some time!) ";
inline const std::string noRecords = "\n\n" CC1 "No records found with this filter!\n\n";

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

// A fixture user with only what the selection looks at.
inline FixtureUser user(std::string name, uint16_t level, uint8_t sex, uint16_t logLevel = 1) {
    FixtureUser u;
    u.name = std::move(name);
    u.securityLevel = level;
    u.sex = sex;
    u.logLevel = logLevel;
    return u;
}

}  // namespace rosterix::testing
