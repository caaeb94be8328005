// The memory limits of a process's control groups, read from fake /proc files and
// cgroup trees in a temporary folder (nothing is allocated to find them).
#include "Core/Common/SystemMemory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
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

    // /proc/self/cgroup and /proc/self/mountinfo of the fake process, the mounts
    // among the other lines of a systemd host.
    CgroupSources sources(const std::string& self_cgroup, const std::vector<std::string>& mounts) const
    {
        write("proc/cgroup", self_cgroup);
        std::string mountinfo = "22 1 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
                                "23 1 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n";
        for (const std::string& m : mounts)
            mountinfo += m + "\n";
        mountinfo += "40 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n";
        write("proc/mountinfo", mountinfo);
        return {path("proc/cgroup"), path("proc/mountinfo")};
    }

    // A mountinfo line of a cgroup2 hierarchy, or of a v1 one with these options, as
    // systemd hosts write them: optional fields before the " - " (one on the host,
    // two in a container that took the mount over from it).
    std::string v2_mount(const std::string& root, const std::string& folder) const
    {
        return "30 23 0:26 " + root + " " + path(folder) +
               " rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate,memory_recursiveprot";
    }
    std::string v1_mount(const std::string& root, const std::string& folder, const std::string& options) const
    {
        return "36 32 0:33 " + root + " " + path(folder) +
               " rw,nosuid,nodev,noexec,relatime shared:15 master:9 - cgroup cgroup rw," + options;
    }

    fs::path root_;
};

constexpr double GiB = 1024.0 * 1024.0 * 1024.0;

} // namespace

TEST_F(FakeCgroups, Version2LimitsOfTheGroupAndItsAncestors)
{
    const CgroupSources src = sources("0::/job/step\n", {v2_mount("/", "sys/fs/cgroup")});
    // Above the mount point lies no group of this hierarchy: never read.
    write("sys/fs/memory.max", "1048576\n");
    write("sys/memory.max", "1048576\n");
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
        {"counts with trailing text", "1073741824k", "536870912 2", "2147483648\n", 2 * GiB},
        {"a count and blanks", "", "", "3221225472 \n\n", 3 * GiB},
    };
    for (const Case& c : cases) {
        const std::string cg = "sys/fs/cgroup/";
        for (const std::string f : {"memory.max", "job/memory.max", "job/step/memory.max"})
            fs::remove(path(cg + f));
        fs::create_directories(path(cg + "job/step"));
        if (!c.root.empty())
            write(cg + "memory.max", c.root);
        if (!c.job.empty())
            write(cg + "job/memory.max", c.job);
        if (!c.step.empty())
            write(cg + "job/step/memory.max", c.step);
        EXPECT_EQ(cgroup_memory_limit_bytes(src), c.expected) << c.what;
    }
}

TEST_F(FakeCgroups, Version1MemoryControllerOnly)
{
    // The memory controller's line and mount are used; the path of another
    // controller's line is not looked up in the memory hierarchy, nor a v1 mount
    // without the memory controller read.
    write("memory/batch/task/memory.limit_in_bytes", "3221225472\n");
    write("memory/batch/memory.limit_in_bytes", "9223372036854771712\n"); // v1 "no limit"
    write("memory/user.slice/memory.limit_in_bytes", "1024\n");
    write("cpu/batch/task/memory.limit_in_bytes", "1024\n");
    write("cpu/user.slice/memory.limit_in_bytes", "1024\n");
    const std::string self = "12:pids:/user.slice\n5:cpu,cpuacct:/user.slice\n4:memory:/batch/task\n0::/\n";
    const CgroupSources src = sources(self, {v1_mount("/", "cpu", "cpu,cpuacct"), v1_mount("/", "memory", "memory")});
    EXPECT_EQ(cgroup_memory_limit_bytes(src), 3 * GiB);
}

TEST_F(FakeCgroups, Version1NoLimitCountsMeanNone)
{
    // v1 writes "no limit" as the largest page count times the page size (4 KiB and
    // 64 KiB pages), or as 2^63 - 1 on older kernels.
    const CgroupSources src = sources("4:memory:/batch\n0::/\n", {v1_mount("/", "memory", "memory")});
    for (const char* unlimited : {"9223372036854771712\n", "9223372036854710272\n", "9223372036854775807\n"}) {
        write("memory/memory.limit_in_bytes", unlimited);
        write("memory/batch/memory.limit_in_bytes", unlimited);
        EXPECT_EQ(cgroup_memory_limit_bytes(src), 0.0) << unlimited;
    }
    write("memory/batch/memory.limit_in_bytes", "4294967296\n");
    EXPECT_EQ(cgroup_memory_limit_bytes(src), 4 * GiB);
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

    // A group outside the mounted part: only the mount's own limit.
    const CgroupSources outside = sources("0::/elsewhere\n", {mount});
    EXPECT_EQ(cgroup_memory_limit_bytes(outside), 2 * GiB);

    // A group outside the namespace's root, which /proc/self/cgroup names with "/..":
    // never looked up beside the mount point.
    write("ns/cgroup/memory.max", "2147483648");
    write("ns/sibling/memory.max", "1073741824");
    const CgroupSources escaped = sources("0::/../sibling\n", {v2_mount("/", "ns/cgroup")});
    EXPECT_EQ(cgroup_memory_limit_bytes(escaped), 2 * GiB);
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
    EXPECT_TRUE(fits_in_memory(1024.0));
    if (usable > 0.0) {
        // Beside what the process already holds, all of it no longer fits.
        EXPECT_FALSE(fits_in_memory(usable));
        EXPECT_FALSE(fits_in_memory(usable * 2));
    }
}

namespace {

constexpr size_t kMappedBytes = size_t{8} << 20;

// Reads one byte of every page of a mapping, so that each is resident.
size_t touch_pages(const volatile char* bytes, size_t size)
{
    size_t sum = 0;
    for (size_t i = 0; i < size; i += 4096)
        sum += static_cast<unsigned char>(bytes[i]);
    return sum;
}

} // namespace

// What the process holds counts its shared memory (a shared anonymous mapping, as
// /dev/shm and multiprocessing's shared memory are) beside its private pages, and
// leaves out pages backed by files, which the page cache may reclaim.
TEST(MemoryLimits, ResidentMemoryCountsSharedMemoryButNotFilePages)
{
    const double before = resident_memory_bytes();
    ASSERT_GT(before, 0.0);
    void* shared = ::mmap(nullptr, kMappedBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    std::memset(shared, 1, kMappedBytes);
    const double with_shared = resident_memory_bytes();
    ::munmap(shared, kMappedBytes);
    EXPECT_GE(with_shared - before, 0.9 * kMappedBytes);

    const fs::path file = fs::temp_directory_path() / ("statekit-mapped-" + std::to_string(::getpid()));
    {
        std::ofstream out(file, std::ios::binary);
        const std::string block(1 << 16, 'x');
        for (size_t written = 0; written < kMappedBytes; written += block.size())
            out << block;
    }
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* mapped = ::mmap(nullptr, kMappedBytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    const double start = resident_memory_bytes();
    EXPECT_EQ(touch_pages(static_cast<const char*>(mapped), kMappedBytes), kMappedBytes / 4096 * 'x');
    const double with_file = resident_memory_bytes();
    ::munmap(mapped, kMappedBytes);
    fs::remove(file);
    EXPECT_LT(with_file - start, 0.1 * kMappedBytes);
}
