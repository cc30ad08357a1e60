// Outcomes: a failure keeps its whole sentence, its code and the exit
// status a command ends with for it.
#include "support/Outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace rosterix {
namespace {

TEST(Outcome, EachKindCarriesItsExitStatusAndCode) {
    // A leading integer is the code, not part of the sentence. A success ignores withCode and
    // keeps code 0, and a failure whose sentence comes out empty reads "failed", so the user still
    // gets some text.
    const struct {
        Outcome outcome;
        bool ok;
        int status;
        int code;
        const char* why;
    } cases[] = {
        {Outcome::success(), true, 0, 0, ""},
        {Outcome::failure("could not open %s", "Users.Bbs"), false, 1, 0, "could not open Users.Bbs"},
        {Outcome::failure(7, "%u records", 3U), false, 1, 7, "3 records"},
        {Outcome::misuse("unknown option '%s'", "-x"), false, 2, 0, "unknown option '-x'"},
        {Outcome::misuse("%s", "bad").withCode(4), false, 2, 4, "bad"},
        {Outcome::success().withCode(4), true, 0, 0, ""},
        {Outcome::failure("%s", ""), false, 1, 0, "failed"},
    };
    // The why column is both the expected sentence and the label that names a failing row.
    for (const auto& c : cases) {
        EXPECT_EQ(c.outcome.ok(), c.ok) << c.why;
        EXPECT_EQ(c.outcome.exitStatus(), c.status) << c.why;
        EXPECT_EQ(c.outcome.code(), c.code) << c.why;
        EXPECT_STREQ(c.outcome.why(), c.why);
    }
    // Converting an Outcome to a Result must keep the status 2 of a misuse. A Result with a value
    // exits with 0, whatever the value is.
    const Result<int> failed = Outcome::misuse("x");
    EXPECT_EQ(failed.exitStatus(), 2);
    EXPECT_EQ(Result<int>(5).exitStatus(), 0);
}

TEST(Outcome, ALongSentenceIsKeptWhole) {
    // The long name stands in the middle, so a fixed buffer that cuts the sentence would lose
    // "disk full" at the end.
    const std::string name(5000, 'n');
    const Outcome outcome = Outcome::failure("the journal %s could not be written: %s", name.c_str(), "disk full");
    EXPECT_EQ(std::string(outcome.why()), "the journal " + name + " could not be written: disk full");
}

}  // namespace
}  // namespace rosterix
