// The program file's own word on where its library is: the RUNPATH, which
// lets LD_LIBRARY_PATH take precedence and finds the installation's library
// beside it. Native only: an ELF property.
#include <regex>

#include "run_fixture.h"

namespace {

TEST(Program, RunpathHoldsOnlyTheLibraryFolderBesideIt)
{
    std::string command = "readelf -d '" + setup().program + "'";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dynamic;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        dynamic += buffer;
    pclose(pipe);
    EXPECT_EQ(dynamic.find("(RPATH)"), std::string::npos) << "RPATH outranks LD_LIBRARY_PATH";
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(dynamic, m, std::regex(R"(\(RUNPATH\)\s+Library runpath: \[(.*)\])")))
        << dynamic;
    std::string runpath = m[1];
    EXPECT_EQ(runpath, "$ORIGIN/../lib");
    // An empty entry would mean the current directory.
    EXPECT_EQ(runpath.find("::"), std::string::npos);
    EXPECT_NE(runpath.front(), ':');
    EXPECT_NE(runpath.back(), ':');
    EXPECT_TRUE(std::regex_search(dynamic, std::regex(R"(\(NEEDED\).*\[libquorvane\.so\.1\])")));
}

} // namespace
