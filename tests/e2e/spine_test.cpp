// The program on a real terminal: the banner, the help screen, the listing on
// a small terminal, and leaving or suspending with the terminal restored.
// What takes real time to measure is in spine_timing_test.cpp.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/e2e/SpineTest.h"
#include "tests/e2e/TmuxSession.h"
#include "tests/scripted/ScreenTexts.h"
#include "tools/SampleBase.h"

namespace rosterix::e2e {
namespace {

namespace shown = testing::shown;

// The banner leaves row 0 blank and draws its frame in rows 1 to 3, so the table checks the
// corners and sides row by row. Column 80 has to stay empty: cellAt gives 0 there.
TEST_F(SpineTest, BannerFrameClosesInColumn79) {
    TmuxSession session(TmuxSession::rosterix({"--dir", base.path()}));
    // "Select" on the screen is the sign that the menu is drawn. Reading the lines before that
    // would race the program's output.
    ASSERT_TRUE(session.waitForText("Select")) << session.screen();
    auto lines = session.lines();
    // An assertion, not an expectation, because the checks below index up to lines[3] and a
    // shorter screen would be read past its end.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    struct {
        size_t row;
        char32_t first;
        char32_t last;
    } frame[] = {{1, U'╔', U'╗'}, {2, U'║', U'║'}, {3, U'╚', U'╝'}};
    for (const auto& f : frame) {
        EXPECT_EQ(cellAt(lines[f.row], 1), f.first) << lines[f.row];
        EXPECT_EQ(cellAt(lines[f.row], 79), f.last) << lines[f.row];
        EXPECT_EQ(cellAt(lines[f.row], 80), 0u) << "nothing behind the frame: " << lines[f.row];
    }
    EXPECT_NE(lines[2].find("Rosterix version 1.00"), std::string::npos);
}

// Walks the help from the menu to its last page and back. The menu title must be gone while the
// help shows, and "HELP" must be gone afterwards, so neither screen is written over the rest of
// the other.
TEST_F(SpineTest, HelpKeyShowsTheHelpScreenUntilAKey) {
    TmuxSession session(TmuxSession::rosterix({"--dir", base.path()}));
    ASSERT_TRUE(session.waitForText("Select")) << session.screen();
    session.type("h");
    ASSERT_TRUE(session.waitForText("ROSTERIX  -  HELP")) << session.screen();
    EXPECT_FALSE(session.showsText(shown::mainMenuTitle));
    // The text is longer than a page of 25 rows.
    ASSERT_TRUE(session.waitForText(shown::morePrompt)) << session.screen();
    // Enter answers the more-prompt; the closing line and the last section can be checked only
    // after it.
    session.press("Enter");
    ASSERT_TRUE(session.waitForText("Press any key to return")) << session.screen();
    EXPECT_TRUE(session.showsText("WHAT IS WRITTEN"));
    EXPECT_FALSE(session.showsText(shown::morePrompt)) << "the prompt erases itself";
    session.type("x");
    ASSERT_TRUE(session.waitForText(shown::mainMenuTitle)) << session.screen();
    EXPECT_FALSE(session.showsText("HELP"));
}

// On a narrow or short terminal the more-prompt comes before a listed line
// scrolls off unseen: the first user is still on screen at the first prompt.
TEST_F(SpineTest, ListingPageFitsASmallTerminal) {
    // The listing has to run past the 15 rows of the larger terminal. A shorter one would end
    // without a more-prompt and the wait for it would fail.
    ASSERT_TRUE(sample::writeSampleBase(base.path(), 40, 1));
    struct {
        int columns;
        // On 60 columns a wider line wraps and takes more than one row, so counting lines instead
        // of rows would page too late. With 2 rows there is space for one listed row and the
        // prompt.
        int rows;
    } sizes[] = {{60, 15}, {100, 2}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        TmuxSession::Options options;
        options.columns = size.columns;
        options.rows = size.rows;
        TmuxSession session(TmuxSession::rosterix({"--dir", base.path()}), options);
        ASSERT_TRUE(session.waitForText("Select")) << session.screen();
        session.type("1");
        ASSERT_TRUE(session.waitForText("L, E, D")) << session.screen();
        session.type("l");
        ASSERT_TRUE(session.waitForText(shown::morePrompt)) << session.screen();
        // rfind with position 0 can match only at the start, so this is a "begins with" test. The
        // number is set right in five columns, hence the four spaces before the 1.
        EXPECT_EQ(session.lines()[0].rfind("    1 \u2502 ", 0), 0u) << session.screen();
    }
}

// How a run is ended, and the exit status the shell sees.
struct Ending {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores, as GoogleTest demands.
    const char* name;
    const char* key;   // a key to press, or null
    int signal;        // else a signal to send
    // 0 when rosterix leaves by itself, else 128 plus the signal number as the shell reports it:
    // SIGTERM is 15, which gives 143.
    int status;
};

// GoogleTest finds this by the argument's type and uses it in its messages. Without it a failing
// case would be printed as the raw bytes of the struct.
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class LeavingTest : public SpineTest, public ::testing::WithParamInterface<Ending> {};

// A shell script wraps the run: it saves the settings, starts rosterix, then writes the exit
// status and the settings again. The script traps SIGQUIT with a command instead of ignoring it,
// because an ignored signal would stay ignored in the program it starts.
TEST_P(LeavingTest, RestoresTheTerminalSettings) {
    const Ending& ending = GetParam();
    // The script records the settings before and after, and rosterix's pid.
    base.write("run.sh",
               "cd " + shellQuote(base.path()) +
                   "\n"
                   "ulimit -c 0\n"
                   // Ctrl-\ reaches the whole foreground group: the script lives on.
                   "trap : QUIT\n"
                   "stty -g > before\n"
                   "sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " +
                   shellCommand({rosterixBinary(), "--dir", base.path()}) +
                   "\n"
                   "echo $? > status\n"
                   "stty -g > after\n");
    TmuxSession session("exec sh " + shellQuote(base.file("run.sh")));
    // The script writes "before" and "pid" ahead of starting rosterix, so both files are there
    // once the menu shows.
    ASSERT_TRUE(session.waitForText("Select")) << session.screen();
    std::string tty = session.paneTty();
    ProgramResult during = runProgram({"stty", "-g", "-F", tty});
    // Read from outside through the pane's tty while rosterix runs. If the settings were unchanged
    // here, finding them unchanged at the end would prove nothing.
    EXPECT_NE(during.out, base.read("before")) << "raw mode while rosterix runs";

    if (ending.key != nullptr) {
        session.press(ending.key);
    } else {
        // The inner sh writes its own pid and then execs rosterix, which keeps that pid. The
        // signal therefore hits rosterix alone, and the script survives to record the status. stol
        // stops at the newline.
        pid_t pid = static_cast<pid_t>(std::stol(base.read("pid")));
        ASSERT_EQ(kill(pid, ending.signal), 0);
    }
    // The shell creates "after" before stty has written to it, so the file's existence is not
    // enough; the next wait looks for the closing newline. "status" is written earlier and is
    // complete by then.
    ASSERT_TRUE(waitUntil([&] { return base.exists("after"); })) << session.screen();
    ASSERT_TRUE(waitUntil([&] { return base.read("after").find('\n') != std::string::npos; }));
    // Two empty files would compare equal, so a failed stty must not pass for restored settings.
    EXPECT_FALSE(base.read("before").empty());
    EXPECT_EQ(base.read("after"), base.read("before"));
    EXPECT_EQ(base.read("status"), std::to_string(ending.status) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Endings, LeavingTest,
                         ::testing::Values(Ending{"Q", "q", 0, 0},                  // the menu's own way out
                                           Ending{"Esc", "Escape", 0, 0},           // ESC alone arrives as ESC
                                           Ending{"Sigterm", nullptr, SIGTERM, 128 + SIGTERM},
                                           Ending{"Sighup", nullptr, SIGHUP, 128 + SIGHUP},
                                           Ending{"Sigint", nullptr, SIGINT, 128 + SIGINT},
                                           // A crash restores the terminal, then dies of its signal.
                                           Ending{"Sigsegv", nullptr, SIGSEGV, 128 + SIGSEGV},
                                           Ending{"Sigabrt", nullptr, SIGABRT, 128 + SIGABRT},
                                           // Every other signal whose default ends the process: the
                                           // terminal is restored, then the signal does what it does.
                                           Ending{"CtrlBackslash", "C-\\", 0, 128 + SIGQUIT},
                                           Ending{"Sigquit", nullptr, SIGQUIT, 128 + SIGQUIT},
                                           Ending{"Sigtrap", nullptr, SIGTRAP, 128 + SIGTRAP},
                                           Ending{"Sigsys", nullptr, SIGSYS, 128 + SIGSYS},
                                           Ending{"Sigxcpu", nullptr, SIGXCPU, 128 + SIGXCPU},
                                           Ending{"Sigxfsz", nullptr, SIGXFSZ, 128 + SIGXFSZ},
                                           Ending{"Sigusr1", nullptr, SIGUSR1, 128 + SIGUSR1},
                                           Ending{"Sigusr2", nullptr, SIGUSR2, 128 + SIGUSR2},
                                           Ending{"Sigalrm", nullptr, SIGALRM, 128 + SIGALRM},
                                           Ending{"Sigvtalrm", nullptr, SIGVTALRM, 128 + SIGVTALRM},
                                           Ending{"Sigprof", nullptr, SIGPROF, 128 + SIGPROF},
                                           Ending{"Sigio", nullptr, SIGIO, 128 + SIGIO},
                                           Ending{"Sigpwr", nullptr, SIGPWR, 128 + SIGPWR},
                                           Ending{"Sigstkflt", nullptr, SIGSTKFLT, 128 + SIGSTKFLT},
                                           Ending{"Sigrtmin", nullptr, SIGRTMIN, 128 + SIGRTMIN},
                                           Ending{"Sigrtmid", nullptr, (SIGRTMIN + SIGRTMAX) / 2,
                                                  128 + (SIGRTMIN + SIGRTMAX) / 2},
                                           Ending{"Sigrtmax", nullptr, SIGRTMAX, 128 + SIGRTMAX}),
                         [](const auto& test) { return std::string(test.param.name); });

// Ctrl-Z at the menu, then fg, in an interactive shell with job control.
TEST_F(SpineTest, SuspendRestoresTheTerminalAndResumeRedrawsInRawMode) {
    // Running bash is the probe for it: a nonzero status skips the test instead of failing it.
    if (runProgram({"bash", "--version"}).status != 0) GTEST_SKIP() << "bash is not installed";
    TmuxSession::Options options;
    options.environment = {"PS1=$ "};
    // The start-up files are left out so that they cannot change the prompt set above, and -i
    // makes the shell interactive, which turns on the job control that Ctrl-Z and fg need.
    TmuxSession session("exec bash --norc --noprofile -i", options);
    ASSERT_TRUE(session.waitForText("$")) << session.screen();
    session.type("cd " + shellQuote(base.path()) + "; stty -g > before; " +
                 shellCommand({rosterixBinary(), "--dir", base.path()}));
    session.press("Enter");
    ASSERT_TRUE(session.waitForText("Select")) << session.screen();

    session.press("C-z");
    ASSERT_TRUE(session.waitForText("Stopped")) << session.screen();
    // One line for both commands: the settings are recorded while rosterix is still stopped, and
    // only then does fg wake it.
    session.typeLine("stty -g > stopped; fg");
    // The menu title from before the stop may still be on the screen, so waiting for it alone
    // could succeed too early. That "Stopped" disappears shows the redraw.
    ASSERT_TRUE(session.waitWhileText("Stopped")) << "the screen is drawn anew: " << session.screen();
    ASSERT_TRUE(session.waitForText(shown::mainMenuTitle)) << session.screen();
    ProgramResult resumed = runProgram({"stty", "-g", "-F", session.paneTty()});
    EXPECT_NE(resumed.out, base.read("before")) << "raw mode again after fg";

    session.type("q");
    // Asks tmux which command runs in the pane and cuts the answer at its newline, so that it
    // compares with a plain name.
    auto foreground = [&] {
        std::string out = session.tmux({"display-message", "-p", "-t", "e2e", "#{pane_current_command}"}).out;
        return out.substr(0, out.find('\n'));
    };
    // Text typed before bash has the terminal back could be read by rosterix, and the settings
    // could be recorded before they are restored.
    ASSERT_TRUE(waitUntil([&] { return foreground() == "bash"; })) << session.screen();
    session.typeLine("stty -g > after");
    ASSERT_TRUE(waitUntil([&] { return base.read("after").find('\n') != std::string::npos; }));
    EXPECT_FALSE(base.read("before").empty());
    EXPECT_EQ(base.read("stopped"), base.read("before")) << "the shell gets its settings back while stopped";
    EXPECT_EQ(base.read("after"), base.read("before"));
}

}  // namespace
}  // namespace rosterix::e2e
