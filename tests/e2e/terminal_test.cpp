// The program on a terminal of its own: unbuffered output while the library
// comes up, a final wait that takes one key without echo and restores the
// terminal. Native only: Wine's console is tested in tests/wine/.
#include <termios.h>

#include "run_fixture.h"

namespace {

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

} // namespace
