// The description file in a sticky directory that everyone may write, as
// /tmp: what another user planted there is never written through, whatever
// the kernel's protections are set to, and the caller's own link still is.
// These tests set the protections: CTest runs them under the RESOURCE_LOCK
// fs-protected-sysctls (CMakeLists.txt picks them by "SharedDirectory").
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

#include "quorvane.h"
#include "sensor_test.h"
#include "shared_directory.h"

namespace {

using shared_directory::Plant;

int32_t dump(const std::string &path)
{
    std::u16string wide(path.begin(), path.end());
    return Quorvane_DumpSensorsInfo(wide.c_str());
}

bool is_description(const std::string &path)
{
    return shared_directory::read_all(path).rfind("Quorvane sensor library", 0) == 0;
}

class SharedDirectoryDumpTest : public testing::TestWithParam<std::tuple<int, Plant>> {
  protected:
    shared_directory::Protections protections_;
    shared_directory::Scene scene_;
};

TEST_P(SharedDirectoryDumpTest, WritesOnlyThroughTheCallersOwnNames)
{
    const auto &[setting, plant] = GetParam();
    SET_PROTECTIONS_OR_SKIP(protections_, setting);
    std::string why;
    ASSERT_TRUE(scene_.make(&why)) << why;
    std::string path = scene_.shared + "/sensorinfo.txt";
    ASSERT_TRUE(plant.plant(scene_, path)) << strerror(errno);
    std::string before = scene_.snapshot();

    int32_t result = dump(path);
    if (plant.followed) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(is_description(scene_.precious));
        EXPECT_TRUE(std::filesystem::is_symlink(path));
    } else {
        EXPECT_NE(result, 0);
        EXPECT_EQ(scene_.snapshot(), before) << "nothing written, created or removed";
        EXPECT_EQ(scene_.terminal_output(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Plants, SharedDirectoryDumpTest,
                         testing::Combine(testing::Values(0, 1),
                                          testing::ValuesIn(shared_directory::kPlants)),
                         [](const auto &test) {
                             return shared_directory::case_name(std::get<0>(test.param),
                                                                std::get<1>(test.param));
                         });

// A link in the middle of the path, shared/dir to the directory secret/ of
// root's: another user's is refused, root's own is followed.
class SharedDirectoryPathTest : public testing::TestWithParam<std::tuple<int, bool>> {
  protected:
    shared_directory::Protections protections_;
    shared_directory::Scene scene_;
};

TEST_P(SharedDirectoryPathTest, FollowsOnlyTheCallersOwnLinkOnTheWay)
{
    const auto &[setting, own] = GetParam();
    SET_PROTECTIONS_OR_SKIP(protections_, setting);
    std::string why;
    ASSERT_TRUE(scene_.make(&why)) << why;
    ASSERT_TRUE(shared_directory::plant_link(scene_.secret, scene_.shared + "/dir",
                                             own ? 0 : shared_directory::nobody()));
    std::string before = scene_.snapshot();

    int32_t result = dump(scene_.shared + "/dir/sensorinfo.txt");
    if (own) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(is_description(scene_.secret + "/sensorinfo.txt"));
    } else {
        EXPECT_NE(result, 0);
        EXPECT_EQ(scene_.snapshot(), before) << "nothing written, created or removed";
    }
}

INSTANTIATE_TEST_SUITE_P(Links, SharedDirectoryPathTest,
                         testing::Combine(testing::Values(0, 1), testing::Bool()),
                         [](const auto &test) {
                             return std::string(std::get<1>(test.param) ? "own" : "planted") +
                                    "_link_protected_" + std::to_string(std::get<0>(test.param));
                         });

// The rewrite at shut-down walks the kept name again by the same rules: a
// link planted there after the first write (once the file was removed, as
// a cleaner of /tmp may do) is not followed.
class SharedDirectoryRewriteTest : public SensorTest {
  protected:
    shared_directory::Scene scene_;
};

TEST_F(SharedDirectoryRewriteTest, IsNotWrittenThroughALinkPlantedSince)
{
    MOUNT_OR_SKIP("amd-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    std::string why;
    ASSERT_TRUE(scene_.make(&why)) << why;
    std::string path = scene_.shared + "/sensorinfo.txt";
    ASSERT_EQ(dump(path), 0);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_TRUE(shared_directory::plant_link(scene_.precious, path, shared_directory::nobody()));
    std::string before = scene_.snapshot();

    std::filesystem::remove_all(std::filesystem::canonical(
        std::filesystem::path(input_file(quorvane::kCpu)).parent_path()));
    take_readings();
    Quorvane_Exitialize();
    EXPECT_EQ(scene_.snapshot(), before) << "nothing written, created or removed";
}

// Which directories count as shared: sticky, and writable by others or by
// a group (stricter than the kernel's link rule, which counts only the
// first). Only there is another user's link refused. These leave the
// kernel's protections as they are: the walk never lets the kernel follow a
// link.
struct DirectoryKind {
    const char *name;
    mode_t mode;
    bool shared;
};

const DirectoryKind kDirectoryKinds[] = {
    {"sticky_everyone_writes", 01777, true},
    {"sticky_group_writes", 01770, true},
    {"sticky_owner_alone_writes", 01755, false},
    {"everyone_writes_not_sticky", 0777, false},
};

void PrintTo(const DirectoryKind &kind, std::ostream *out)
{
    *out << kind.name;
}

class WhichDirectoriesAreShared : public testing::TestWithParam<DirectoryKind> {
  protected:
    shared_directory::Scene scene_;
};

TEST_P(WhichDirectoriesAreShared, RefusesAnotherUsersLinkOnlyWhereShared)
{
    const DirectoryKind &kind = GetParam();
    std::string why;
    ASSERT_TRUE(scene_.make(&why)) << why;
    ASSERT_EQ(chmod(scene_.shared.c_str(), kind.mode), 0);
    std::string path = scene_.shared + "/sensorinfo.txt";
    ASSERT_TRUE(shared_directory::plant_link(scene_.precious, path, shared_directory::nobody()));
    if (kind.shared) {
        EXPECT_NE(dump(path), 0);
        EXPECT_EQ(shared_directory::read_all(scene_.precious), shared_directory::kPreciousText);
    } else {
        EXPECT_EQ(dump(path), 0);
        EXPECT_TRUE(is_description(scene_.precious));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WhichDirectoriesAreShared, testing::ValuesIn(kDirectoryKinds),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
