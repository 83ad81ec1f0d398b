// The program on a terminal of its own: unbuffered output while the library
// comes up, a final wait that takes one key without echo and restores the
// terminal. Native only: Wine's console is tested in tests/wine/.
#include <csignal>
#include <termios.h>

#include "run_fixture.h"

namespace {

constexpr tcflag_t kKeyModeOff = ICANON | ECHO; // what the final wait turns off

TEST_F(Run, TerminalShowsInitializingWhileTheLibraryComesUp)
{
    Launch l = launch({"QUORVANE_FAKE_INIT_GATE=gate", "QUORVANE_FAKE_READINGS=45,38,31,1200"});
    l.input = Input::Terminal;
    l.output = Output::Terminal;
    Child child = start_child(l);
    ASSERT_GT(child.pid, 0);
    struct termios waiting_before;
    ASSERT_EQ(tcgetattr(child.terminal, &waiting_before), 0);
    // The library holds Quorvane_Initialize until the gate exists, so the
    // text can only arrive here if it was written out unbuffered.
    ASSERT_TRUE(read_until(child, "Initializing...", 20000)) << child.seen;
    EXPECT_EQ(child.seen.find("OK"), std::string::npos);
    FILE *gate = fopen((dir + "/gate").c_str(), "w");
    ASSERT_NE(gate, nullptr);
    fclose(gate);

    ASSERT_TRUE(read_until(child, "[05]", 20000)) << child.seen;
    EXPECT_TRUE(file_exists(dir + "/demo_log.txt"));
    EXPECT_EQ(log(), "") << "the log is written only at its close";

    ASSERT_TRUE(read_until(child, "Press any key to continue . . . ", 60000)) << child.seen;
    // The program leaves echo off before it prints the prompt, so one key
    // sent now is read. A second one could arrive after the terminal is
    // restored and be echoed while the program is still on its way out.
    send_input(child, "x");
    Finished done = finish_child(child);
    EXPECT_TRUE(WIFEXITED(done.status) && WEXITSTATUS(done.status) == 0);
    std::string expected = crlf(transcript("OK, 0", {kTypical}));
    EXPECT_EQ(done.output, expected + "Press any key to continue . . . \r\n")
        << "the key is not echoed and the line is ended";
    ASSERT_TRUE(done.has_modes);
    EXPECT_EQ(done.modes.c_lflag, waiting_before.c_lflag) << "the terminal was not restored";
    EXPECT_EQ(log(), expected);
}

// ---- Ctrl-Z in the final wait ----

// How the stopped program goes on.
enum class Then {
    kForeground, // fg: the terminal back, SIGCONT
    kBackground, // bg: SIGCONT with another group in the foreground, later fg
    kOrphaned,   // the program leads its session: its group is orphaned, and
                 // the kernel does not stop it (qemu-user stops it all the
                 // same, with SIGSTOP: then SIGCONT, as nothing else sends it)
};

struct StopCase {
    const char *name;
    Then then;
};

const StopCase kStopCases[] = {
    {"StoppedThenForeground", Then::kForeground},
    {"StoppedThenBackgroundThenForeground", Then::kBackground},
    {"OrphanedGroup", Then::kOrphaned},
};

void PrintTo(const StopCase &c, std::ostream *out)
{
    *out << c.name;
}

// Waits until test holds for the process's state letter.
template <typename Test> bool wait_for_state(pid_t pid, Test test, int timeout_ms = 10000)
{
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (test(process_state(pid)))
            return true;
        usleep(10 * 1000);
    }
    return false;
}

// The terminal's local modes, once those bits are as wanted.
bool wait_for_modes(int terminal, tcflag_t bits, tcflag_t wanted, struct termios *modes)
{
    for (int waited = 0; waited < 10000; waited += 10) {
        if (tcgetattr(terminal, modes) == 0 && (modes->c_lflag & bits) == wanted)
            return true;
        usleep(10 * 1000);
    }
    return false;
}

// Ends a program that a failed assertion leaves stopped or waiting.
struct EndOnFailure {
    Child &child;
    bool armed = true;
    ~EndOnFailure()
    {
        if (!armed)
            return;
        kill(child.job, SIGKILL);
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
    }
};

class Stopped : public Run, public ::testing::WithParamInterface<StopCase> {};

// While the program is stopped the terminal has the user's mode, for the
// shell; once it is back in the foreground, the wait's mode again: one key,
// without echo and without Enter. From the background it leaves the
// terminal alone, which would stop it with SIGTTOU.
TEST_P(Stopped, FinalWaitGivesTheUserTheTerminalAndTakesItBack)
{
    const Then then = GetParam().then;
    Launch l = launch({"QUORVANE_FAKE_READINGS=45,38,31,1200"});
    l.input = Input::Terminal;
    l.output = Output::Terminal;
    l.as_job = then != Then::kOrphaned;
    Child child = start_child(l);
    ASSERT_GT(child.pid, 0);
    ASSERT_GT(child.job, 0);
    EndOnFailure ending{child};
    struct termios user, now;
    ASSERT_EQ(tcgetattr(child.terminal, &user), 0);
    ASSERT_EQ(user.c_lflag & kKeyModeOff, kKeyModeOff) << "the terminal starts in line mode";
    ASSERT_TRUE(read_until(child, "Press any key to continue . . . ", 60000)) << child.seen;
    ASSERT_TRUE(wait_for_modes(child.terminal, kKeyModeOff, 0, &now)) << "no key mode";

    send_input(child, "\x1a"); // Ctrl-Z: SIGTSTP to the foreground group
    if (then == Then::kOrphaned) {
        usleep(300 * 1000);
        if (process_state(child.job) == 'T')
            kill(child.job, SIGCONT);
    } else {
        ASSERT_TRUE(wait_for_state(child.job, [](char state) { return state == 'T'; }))
            << "not stopped";
        ASSERT_EQ(tcgetattr(child.terminal, &now), 0);
        EXPECT_EQ(now.c_lflag, user.c_lflag) << "the user's mode while stopped";
        // The shell that takes the terminal sets its own mode.
        ASSERT_EQ(tcsetattr(child.terminal, TCSANOW, &user), 0);
    }
    if (then == Then::kBackground) {
        ASSERT_TRUE(move_job(child, false));
        kill(child.job, SIGCONT);
        ASSERT_TRUE(wait_for_state(child.job, [](char state) { return state != 'T'; }));
        usleep(300 * 1000);
        EXPECT_NE(process_state(child.job), 'T') << "stopped again in the background";
        ASSERT_EQ(tcgetattr(child.terminal, &now), 0);
        EXPECT_EQ(now.c_lflag, user.c_lflag) << "the terminal was changed from the background";
    }
    if (then != Then::kOrphaned) {
        ASSERT_TRUE(move_job(child, true));
        kill(child.job, SIGCONT);
    }
    EXPECT_TRUE(wait_for_modes(child.terminal, kKeyModeOff, 0, &now))
        << "the key mode is not back: " << std::hex << now.c_lflag;

    send_input(child, "x");
    ending.armed = false;
    Finished done = finish_child(child, 20000);
    EXPECT_TRUE(WIFEXITED(done.status) && WEXITSTATUS(done.status) == 0)
        << "wait status " << done.status;
    std::string expected = crlf(transcript("OK, 0", {kTypical}));
    EXPECT_EQ(done.output, expected + "Press any key to continue . . . \r\n")
        << "the key is not echoed and the line is ended";
    ASSERT_TRUE(done.has_modes);
    EXPECT_EQ(done.modes.c_lflag, user.c_lflag) << "the terminal was not restored";
    EXPECT_EQ(log(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Stopped, ::testing::ValuesIn(kStopCases),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
