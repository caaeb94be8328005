// The memory limits of a process's control groups, read from fake /proc files and
// cgroup trees in a temporary folder (nothing is allocated to find them).
#include "Core/Common/SystemMemory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Tavrin3;
namespace fs = std::filesystem;

namespace {

class FakeCgroups : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("statekit-cgroups-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string path(const std::string& relative) const { return (root_ / relative).string(); }

    void write(const std::string& relative, const std::string& text) const
    {
        fs::create_directories(fs::path(path(relative)).parent_path());
        std::ofstream(path(relative)) << text;
    }

    // /proc/self/cgroup and /proc/self/mountinfo of the fake process.
    CgroupSources sources(const std::string& self_cgroup, const std::vector<std::string>& mounts) const
    {
        write("proc/cgroup", self_cgroup);
        std::string mountinfo = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n";
        for (const std::string& m : mounts)
            mountinfo += m + "\n";
        write("proc/mountinfo", mountinfo);
        return {path("proc/cgroup"), path("proc/mountinfo")};
    }

    // A mountinfo line of a cgroup2 hierarchy, or of a v1 one with these options.
    std::string v2_mount(const std::string& root, const std::string& folder) const
    {
        return "30 23 0:26 " + root + " " + path(folder) + " rw,nosuid - cgroup2 cgroup2 rw,nsdelegate";
    }
    std::string v1_mount(const std::string& root, const std::string& folder, const std::string& options) const
    {
        return "36 32 0:33 " + root + " " + path(folder) + " rw,relatime - cgroup cgroup rw," + options;
    }

    fs::path root_;
};

constexpr double GiB = 1024.0 * 1024.0 * 1024.0;

} // namespace

TEST_F(FakeCgroups, Version2LimitsOfTheGroupAndItsAncestors)
{
    const CgroupSources src = sources("0::/job/step\n", {v2_mount("/", "cg")});
    struct Case {
        const char* what;
        std::string root, job, step; // memory.max of each level; "" = no file
        double expected;
    };
    const Case cases[] = {
        {"own group", "", "max", "2147483648\n", 2 * GiB},
        {"a lower ancestor binds", "max", "1073741824", "4294967296", 1 * GiB},
        {"the mount's own root", "536870912", "", "max", 0.5 * GiB},
        {"max everywhere", "max", "max", "max\n", 0.0},
        {"no files", "", "", "", 0.0},
        {"text that is no count", "lots", "-5", "", 0.0},
    };
    for (const Case& c : cases) {
        for (const char* f : {"cg/memory.max", "cg/job/memory.max", "cg/job/step/memory.max"})
            fs::remove(path(f));
        fs::create_directories(path("cg/job/step"));
        if (!c.root.empty())
            write("cg/memory.max", c.root);
        if (!c.job.empty())
            write("cg/job/memory.max", c.job);
        if (!c.step.empty())
            write("cg/job/step/memory.max", c.step);
        EXPECT_EQ(cgroup_memory_limit_bytes(src), c.expected) << c.what;
    }
}

TEST_F(FakeCgroups, Version1MemoryControllerOnly)
{
    // The memory controller's line and mount are used; another controller's limit
    // file is not read, nor a v1 mount without the memory controller.
    write("memory/batch/task/memory.limit_in_bytes", "3221225472\n");
    write("memory/batch/memory.limit_in_bytes", "9223372036854771712\n"); // v1 "no limit"
    write("cpu/batch/task/memory.limit_in_bytes", "1024\n");
    const CgroupSources src = sources("5:cpu,cpuacct:/batch/task\n4:memory:/batch/task\n0::/\n",
                                      {v1_mount("/", "cpu", "cpu,cpuacct"), v1_mount("/", "memory", "memory")});
    EXPECT_EQ(cgroup_memory_limit_bytes(src), 3 * GiB);
}

TEST_F(FakeCgroups, HybridTakesTheSmallestOfBothVersions)
{
    write("memory/a/memory.limit_in_bytes", "4294967296");
    write("unified/a/memory.max", "2147483648");
    const CgroupSources src =
        sources("4:memory:/a\n0::/a\n", {v1_mount("/", "memory", "memory"), v2_mount("/", "unified")});
    EXPECT_EQ(cgroup_memory_limit_bytes(src), 2 * GiB);
}

TEST_F(FakeCgroups, MountedSubtreeAndEscapedPaths)
{
    // A container sees its own subtree: the hierarchy's root field names the part
    // mounted, and the group's path is read below it. Blanks in paths are escaped.
    write("my cg/inner/memory.max", "1073741824");
    write("my cg/memory.max", "2147483648");
    std::string mount = v2_mount("/outer", "my\\040cg");
    const CgroupSources src = sources("0::/outer/inner\n", {mount});
    EXPECT_EQ(cgroup_memory_limit_bytes(src), 1 * GiB);

    // A group outside the mounted part (a namespaced "/.." path): only the mount's own limit.
    const CgroupSources outside = sources("0::/../elsewhere\n", {mount});
    EXPECT_EQ(cgroup_memory_limit_bytes(outside), 2 * GiB);
}

TEST_F(FakeCgroups, MissingOrUnreadableSourcesSetNoLimit)
{
    write("cg/memory.max", "1073741824");
    EXPECT_EQ(cgroup_memory_limit_bytes({path("proc/none"), path("proc/none")}), 0.0);
    // A process file without the group's line, or no cgroup mount at all.
    EXPECT_EQ(cgroup_memory_limit_bytes(sources("4:memory:/x\n", {v2_mount("/", "cg")})), 0.0);
    EXPECT_EQ(cgroup_memory_limit_bytes(sources("0::/\n", {})), 0.0);
    // A limit file that cannot be read.
    fs::remove(path("cg/memory.max"));
    fs::create_directories(path("cg/memory.max")); // a folder where the file should be
    EXPECT_EQ(cgroup_memory_limit_bytes(sources("0::/\n", {v2_mount("/", "cg")})), 0.0);
}

TEST(MemoryLimits, UsableMemoryIsTheSmallerOfMachineAndGroups)
{
    const double physical = physical_memory_bytes();
    const double limit = cgroup_memory_limit_bytes();
    const double usable = usable_memory_bytes();
    if (physical > 0.0) {
        EXPECT_LE(usable, physical);
    }
    if (limit > 0.0) {
        EXPECT_LE(usable, limit);
    }
    EXPECT_TRUE(usable == physical || usable == limit);
    EXPECT_TRUE(fits_in_memory(usable));
    if (usable > 0.0) {
        EXPECT_FALSE(fits_in_memory(usable * 2));
    }
}
