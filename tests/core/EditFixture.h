// Shared ground of the tool core tests: a scripted host with the key input
// running and a temporary user base as the host's user directory. The screen
// texts the dialogues are checked against are in ScreenTexts.h.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "console/KeyInput.h"
#include "console/RunState.h"
#include "console/Terminal.h"
#include "core/menu/BatchEdit.h"
#include "core/commands/Commands.h"
#include "core/menu/EditMenu.h"
#include "host/ModuleFrame.h"
#include "platform/dos/DosHooks.h"
#include "tests/scripted/ScreenTexts.h"
#include "tests/scripted/ScriptedHost.h"
#include "tools/SampleBase.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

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

    // Writes both user files for these users, keeps their images as they
    // were written, and lets the host count the users.
    void base(const std::vector<FixtureUser>& users) {
        ASSERT_TRUE(sample::writeFixtureBase(dir.path(), users));
        host.setUserCount(static_cast<uint16_t>(users.size()));
        bbsBefore = usersBbs();
        txBefore = usersTx();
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
            ADD_FAILURE() << "the run ended: " << (end.reason ? end.reason : "(no reason)");
        }
        EXPECT_FALSE(host.exhausted()) << "the script ran out";
        EXPECT_EQ(host.pendingKeys(), 0u) << "keys left unread";
    }

    ScriptedHost host;
    sample::TempDir dir;
    std::string bbsBefore;   // the user files as base() wrote them
    std::string txBefore;
};

// The ground of the tests of one edit's sub-menu: runEdit() types a script
// into the sub-menu of this edit with this title and runs it to its end.
class EditMenuFixture : public EditFixture {
protected:
    EditMenuFixture(EditId edit, const char* title) : edit_(edit), title_(title) {}

    void runEdit(const std::string& keys, const std::vector<std::string>& lines = {},
                 const std::vector<bool>& answers = {}) {
        script(keys, lines, answers);
        run([this] { runEditMenu(Edits[edit_], title_); });
    }

private:
    EditId edit_;
    const char* title_;
};

// Whole files compared byte for byte; a difference is reported by its offset
// instead of two dumps of binary data.
inline ::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t n = std::min(actual.size(), expected.size());
    size_t at = static_cast<size_t>(std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(n),
                                                  expected.begin()).first -
                                    actual.begin());
    // Each value goes into a stream of its own: a std::hex among them would
    // be lost, so the offset is written out here.
    char offset[2 * sizeof(size_t) + 1];
    std::snprintf(offset, sizeof offset, "%zx", at);
    return ::testing::AssertionFailure() << "the files differ first at byte 0x" << offset << " (sizes "
                                         << actual.size() << " and " << expected.size() << ")";
}

// What a command prints, kept for the test to look at.
class CapturedOutput : public CommandOutput {
public:
    void data(const char* bytes, size_t length) override { out.append(bytes, length); }
    void message(const char* line) override { err += std::string(line) + "\n"; }
    std::string out;
    std::string err;
};

// A Users.Bbs image with these records at this security level.
inline std::string withSecurityLevel(std::string image, const std::vector<int>& records, uint16_t level) {
    for (int r : records) sample::putLe16(image, size_t(r) * UsersBbsRecordSize + UsersBbsSecurityLevelOffset, level);
    return image;
}

// A UsersTx.Bbs image with these records at this log level.
inline std::string withLogLevel(std::string image, const std::vector<int>& records, uint16_t level) {
    for (int r : records) sample::putLe16(image, size_t(r) * UsersTxRecordSize + UsersTxLogLevelOffset, level);
    return image;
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

// A fixture user with its three flag fields as letters as well.
inline FixtureUser person(std::string name, uint16_t level, uint8_t sex, std::string access, std::string on = "",
                          std::string off = "", uint16_t log = 1) {
    FixtureUser u = user(std::move(name), level, sex, log);
    u.accessFlags = std::move(access);
    u.expiryFlagsOn = std::move(on);
    u.expiryFlagsOff = std::move(off);
    return u;
}

}  // namespace rosterix::testing
