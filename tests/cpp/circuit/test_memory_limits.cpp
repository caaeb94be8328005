// The memory limits of a process's control groups, read from fake /proc files and
// cgroup trees in a temporary folder (nothing is allocated to find them).
#include "Core/Common/SystemMemory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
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

    // The accounting files of the group in `folder`: its limit (0: none), its usage,
    // and its statistics with `file_lru` bytes of reclaimable file pages among them,
    // beside fields the count must not read (v1's counts of the group alone, v2's
    // count of all file pages, shared memory included).
    void group(bool v2, const std::string& folder, double limit, double usage, double file_lru) const
    {
        const auto count = [](double bytes) { return std::to_string(static_cast<unsigned long long>(bytes)); };
        const std::string active = count(file_lru / 2), inactive = count(file_lru - file_lru / 2);
        if (v2) {
            write(folder + "/memory.max", limit > 0.0 ? count(limit) + "\n" : "max\n");
            write(folder + "/memory.current", count(usage) + "\n");
            write(folder + "/memory.stat", "anon 4096\nfile " + count(usage) + "\nkernel 8192\nshmem " + count(usage) +
                                               "\nfile_mapped 0\ninactive_anon 0\nactive_anon 0\n" + "inactive_file " +
                                               inactive + "\nactive_file " + active +
                                               "\nunevictable 0\nslab_reclaimable 0\n");
        } else {
            write(folder + "/memory.limit_in_bytes", limit > 0.0 ? count(limit) + "\n" : "9223372036854771712\n");
            write(folder + "/memory.usage_in_bytes", count(usage) + "\n");
            write(folder + "/memory.stat", "cache 0\nrss 4096\nshmem " + count(usage) +
                                               "\ninactive_anon 0\nactive_anon 0\ninactive_file 0\nactive_file 0\n"
                                               "hierarchical_memory_limit 9223372036854771712\ntotal_cache " +
                                               count(usage) + "\ntotal_rss 4096\ntotal_shmem " + count(usage) +
                                               "\ntotal_inactive_anon 0\ntotal_active_anon 0\ntotal_inactive_file " +
                                               inactive + "\ntotal_active_file " + active + "\n");
        }
    }

    // The process in the group `group_path` of a v2 hierarchy or a v1 memory one.
    CgroupSources layout(bool v2, const std::string& group_path) const
    {
        return v2 ? sources("0::" + group_path + "\n", {v2_mount("/", "cg")})
                  : sources("4:memory:" + group_path + "\n0::/\n", {v1_mount("/", "cg", "memory")});
    }

    fs::path root_;
};

constexpr double GiB = 1024.0 * 1024.0 * 1024.0;
constexpr double MiB = 1024.0 * 1024.0;

// What a check of `bytes` new bytes adds beside them.
double reserve(double bytes)
{
    return 4.0 * MiB + bytes / 128.0;
}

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

// Under a group's limit the check counts what the group holds that it cannot
// reclaim (its usage less its file pages on the page cache's lists) beside the new
// bytes, or what the process holds when that is more; never both.
TEST_F(FakeCgroups, WhatTheGroupHoldsIsCountedButNotItsReclaimableFilePages)
{
    const double limit = 512 * MiB, new_bytes = 256 * MiB;
    const double room = limit - new_bytes - reserve(new_bytes); // for what is held
    struct Case {
        const char* what;
        double resident, usage, file_lru;
        bool fits;
    };
    const Case cases[] = {
        {"the process's own pages and some kernel memory", 32 * MiB, 40 * MiB, 0, true},
        {"a tmpfs file no one maps (shared memory, not on the file lists)", 32 * MiB, 340 * MiB, 0, false},
        {"the same in reclaimable page cache", 32 * MiB, 340 * MiB, 300 * MiB, true},
        {"another process and kernel memory", 32 * MiB, 290 * MiB, 1 * MiB, false},
        {"exactly the room left, behind page cache", 32 * MiB, room + 100 * MiB, 100 * MiB, true},
        {"a byte more", 32 * MiB, room + 1 + 100 * MiB, 100 * MiB, false},
        {"exactly the room left, all unreclaimable", 32 * MiB, room, 0, true},
        {"the process counted once: its pages are the group's", room, room, 0, true},
        {"the process holds more than the group counts (charged elsewhere)", room + 1, 10 * MiB, 0, false},
    };
    for (const bool v2 : {true, false}) {
        const CgroupSources src = layout(v2, "/job");
        for (const Case& c : cases) {
            group(v2, "cg/job", limit, c.usage, c.file_lru);
            UsableMemoryForTesting memory(16 * GiB, c.resident, src);
            EXPECT_EQ(usable_memory_bytes(), limit);
            EXPECT_EQ(fits_in_memory(new_bytes), c.fits) << (v2 ? "v2: " : "v1: ") << c.what;
        }
    }
}

// The process's operation of the trials: a 23-qubit evolution (two states of
// 128 MiB) beside 300 MiB the group holds in a closed file in /dev/shm, through the
// check the evolution makes.
TEST_F(FakeCgroups, EvolutionBesideAClosedSharedMemoryFileIsRefused)
{
    const double peak = 2 * 128 * MiB, resident = 40 * MiB, shm = 300 * MiB;
    const double limit = 560 * MiB;
    ASSERT_LT(peak + resident + reserve(peak), limit); // the process alone fits
    for (const bool v2 : {true, false}) {
        const CgroupSources src = layout(v2, "/trial");
        group(v2, "cg/trial", limit, resident + shm, 0);
        {
            UsableMemoryForTesting memory(16 * GiB, resident, src);
            EXPECT_THROW(check_operation_fits(DenseOperation::StateVectorEvolve, 23), MemoryRefusal);
        }
        group(v2, "cg/trial", peak + resident + shm + reserve(peak), resident + shm, 0);
        {
            UsableMemoryForTesting memory(16 * GiB, resident, src);
            EXPECT_NO_THROW(check_operation_fits(DenseOperation::StateVectorEvolve, 23));
        }
    }
}

// Every ancestor's limit binds with its own usage (its other groups' pages), the
// tighter of them first; a group without a limit, or whose limit is above the
// machine's memory, adds nothing.
TEST_F(FakeCgroups, AnAncestorsLimitBindsWithWhatItsGroupsHold)
{
    const double new_bytes = 128 * MiB, resident = 16 * MiB;
    struct Case {
        const char* what;
        double job_limit, job_usage, job_file, step_limit, step_usage;
        double usable; // what usable_memory_bytes() says
        bool fits;
    };
    const double step = 16 * MiB;
    const Case cases[] = {
        {"the ancestor's sibling groups hold 400 MiB", 512 * MiB, step + 400 * MiB, 0, 0, step, 512 * MiB, false},
        {"the same as page cache", 512 * MiB, step + 400 * MiB, 400 * MiB, 0, step, 512 * MiB, true},
        {"a looser ancestor that is full", 1 * GiB, 900 * MiB, 0, 512 * MiB, step, 512 * MiB, false},
        {"a looser ancestor with room", 1 * GiB, 600 * MiB, 0, 512 * MiB, step, 512 * MiB, true},
        {"the tighter own group is full", 1 * GiB, 600 * MiB, 0, 256 * MiB, 200 * MiB, 256 * MiB, false},
        {"an ancestor without a limit", 0, 3 * GiB, 0, 512 * MiB, step, 512 * MiB, true},
        {"an ancestor's limit above the machine's memory", 8 * GiB, 3 * GiB, 0, 512 * MiB, step, 512 * MiB, true},
    };
    for (const bool v2 : {true, false}) {
        const CgroupSources src = layout(v2, "/job/step");
        for (const Case& c : cases) {
            group(v2, "cg/job", c.job_limit, c.job_usage, c.job_file);
            group(v2, "cg/job/step", c.step_limit, c.step_usage, 0);
            UsableMemoryForTesting memory(4 * GiB, resident, src);
            EXPECT_EQ(usable_memory_bytes(), c.usable) << c.what;
            EXPECT_EQ(fits_in_memory(new_bytes), c.fits) << (v2 ? "v2: " : "v1: ") << c.what;
        }
    }
}

// Where the machine's memory binds (no group sets a lower limit), the check counts
// what the process holds, as it does without control groups.
TEST_F(FakeCgroups, TheMachinesMemoryBindsWithWhatTheProcessHolds)
{
    const double physical = 1 * GiB, new_bytes = 512 * MiB;
    for (const bool v2 : {true, false}) {
        const CgroupSources src = layout(v2, "/job");
        group(v2, "cg/job", 2 * GiB, 900 * MiB, 0); // above the machine's memory
        const double room = physical - new_bytes - reserve(new_bytes);
        for (const double resident : {room, room + 1}) {
            UsableMemoryForTesting memory(physical, resident, src);
            EXPECT_EQ(usable_memory_bytes(), physical);
            EXPECT_EQ(fits_in_memory(new_bytes), resident == room) << (v2 ? "v2" : "v1");
        }
    }
}

// The group's counts are read at each check (usage, then its statistics only when
// the usage alone does not fit); counts that cannot be read leave the process's own.
TEST_F(FakeCgroups, GroupCountsAreReadAtEachCheck)
{
    const double limit = 512 * MiB, new_bytes = 256 * MiB, resident = 16 * MiB;
    for (const bool v2 : {true, false}) {
        const CgroupSources src = layout(v2, "/job");
        group(v2, "cg/job", limit, 32 * MiB, 0);
        UsableMemoryForTesting memory(16 * GiB, resident, src);
        EXPECT_TRUE(fits_in_memory(new_bytes));
        group(v2, "cg/job", limit, 400 * MiB, 0);
        EXPECT_FALSE(fits_in_memory(new_bytes));
        group(v2, "cg/job", limit, 400 * MiB, 380 * MiB);
        EXPECT_TRUE(fits_in_memory(new_bytes));
        // No statistics: the usage alone when it fits, else the process's count.
        fs::remove(path("cg/job/memory.stat"));
        EXPECT_TRUE(fits_in_memory(new_bytes));
        group(v2, "cg/job", limit, 32 * MiB, 0);
        fs::remove(path("cg/job/memory.stat"));
        EXPECT_TRUE(fits_in_memory(new_bytes));
        fs::remove(path(v2 ? "cg/job/memory.current" : "cg/job/memory.usage_in_bytes"));
        EXPECT_TRUE(fits_in_memory(new_bytes));
        EXPECT_FALSE(fits_in_memory(limit)); // the limit still binds
    }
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

// The process's whole resident set is read through a descriptor kept open: one the
// program closes, whose number then names another file, is not read in its place.
TEST(MemoryLimits, ResidentBoundIsNotReadFromAnotherFileAtItsDescriptor)
{
    const double new_bytes = 4.0 * MiB;
    const double held = resident_memory_bytes();
    // Refused beside what the process holds (which only grows meanwhile), and
    // allowed beside one page.
    ASSERT_GT(held, 64.0 * 1024);
    UsableMemoryForTesting memory(new_bytes + reserve(new_bytes) + held / 2);
    EXPECT_FALSE(fits_in_memory(new_bytes));
    const std::string statm = "/proc/" + std::to_string(::getpid()) + "/statm";
    int kept = -1;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == statm)
            kept = std::stoi(entry.path().filename().string());
    }
    ASSERT_GE(kept, 0);
    const fs::path fake = fs::temp_directory_path() / ("statekit-statm-" + std::to_string(::getpid()));
    std::ofstream(fake) << "1 1 1 1 0 1 0\n"; // a resident set of one page
    const int other = ::open(fake.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::dup2(other, kept), kept); // the number now names the fake file
    ::close(other);
    EXPECT_FALSE(fits_in_memory(new_bytes));
    ::close(kept);
    fs::remove(fake);
    EXPECT_FALSE(fits_in_memory(new_bytes));
}

// A child process reads its own resident set, not its parent's through the
// descriptor it inherits: here the child holds 16 MiB more than its parent.
TEST(MemoryLimits, ForkedChildReadsItsOwnResidentSet)
{
    const double new_bytes = 4.0 * MiB;
    EXPECT_TRUE(fits_in_memory(new_bytes)); // the parent's descriptor is open
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const size_t extra = size_t{16} << 20;
        void* pages = ::mmap(nullptr, extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            ::_exit(2);
        std::memset(pages, 1, extra);
        const double held = resident_memory_bytes();
        UsableMemoryForTesting memory(new_bytes + reserve(new_bytes) + held - 4.0 * MiB);
        ::_exit(fits_in_memory(new_bytes) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: allowed beside the parent's resident set";
}
