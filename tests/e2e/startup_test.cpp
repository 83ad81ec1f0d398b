// How the program starts: bound to its library at load time, found only
// where the program's own installation puts it. These cases need the library
// to be absent from the system's own folders.
#include "run_fixture.h"

namespace {

TEST_F(Run, WithoutTheLibraryTheProgramDoesNotStart)
{
    Finished done = run(launch({}, {}, false));
    EXPECT_FALSE(WIFEXITED(done.status) && WEXITSTATUS(done.status) == 0);
    EXPECT_EQ(done.output.find("Initializing"), std::string::npos);
    EXPECT_FALSE(file_exists(dir + "/demo_log.txt"));
    EXPECT_FALSE(file_exists(trace_path()));
}

} // namespace
