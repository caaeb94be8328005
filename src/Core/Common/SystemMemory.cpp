#include "Core/Common/SystemMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace Tavrin3 {

namespace {

// Bytes of one complex entry of a dense state or matrix.
constexpr double kComplexEntryBytes = 16.0;
// Entries from here on cannot be indexed by any dense form.
constexpr double kMaxIndexedEntries = 4611686018427387904.0; // 2^62

std::string does_not_fit(const char* what, size_t qubits)
{
    return std::string("a ") + what + " of " + std::to_string(qubits) +
           " qubits does not fit in the memory of this machine";
}

// A mounted control-group hierarchy that can limit memory.
struct MemoryHierarchy {
    bool v2;                 // cgroup2 (memory.max) or v1 with the memory controller
    std::string root;        // the part of the hierarchy that is mounted
    std::string mount_point; // where it is mounted
};

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// mountinfo writes blanks, tabs, newlines and backslashes in paths as \ooo (octal).
std::string unescape_mount_path(const std::string& path)
{
    const auto is_octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' && i + 3 < path.size() && is_octal(path[i + 1]) && is_octal(path[i + 2]) &&
            is_octal(path[i + 3])) {
            out.push_back(static_cast<char>(std::strtol(path.substr(i + 1, 3).c_str(), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(path[i]);
        }
    }
    return out;
}

std::vector<MemoryHierarchy> memory_hierarchies(const std::string& mountinfo)
{
    std::vector<MemoryHierarchy> found;
    std::ifstream in(mountinfo);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = split(line, ' ');
        const auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || dash == f.end() || f.end() - dash < 4)
            continue;
        const std::string& type = dash[1];
        const std::vector<std::string> options = split(dash[3], ',');
        const bool v1_memory = type == "cgroup" && std::find(options.begin(), options.end(), "memory") != options.end();
        if (type == "cgroup2" || v1_memory)
            found.push_back({type == "cgroup2", unescape_mount_path(f[3]), unescape_mount_path(f[4])});
    }
    return found;
}

// The process's group in a hierarchy, as /proc/self/cgroup names it: the line
// "0::path" for v2, the line whose controllers include memory for v1.
bool group_path(const std::string& self_cgroup, bool v2, std::string& path)
{
    std::ifstream in(self_cgroup);
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::vector<std::string> names = split(controllers, ',');
        const bool match = v2 ? line.compare(0, first, "0") == 0 && controllers.empty()
                              : std::find(names.begin(), names.end(), "memory") != names.end();
        if (match) {
            path = line.substr(second + 1);
            return true;
        }
    }
    return false;
}

// The folder of `group` below a hierarchy mounted at `mount_point` with `root` mounted
// there; the mount point itself when the group lies outside what is mounted.
std::string group_folder(const MemoryHierarchy& h, const std::string& group)
{
    std::string relative;
    if (h.root == "/")
        relative = group;
    else if (group.compare(0, h.root.size(), h.root) == 0 &&
             (group.size() == h.root.size() || group[h.root.size()] == '/'))
        relative = group.substr(h.root.size());
    if (relative.find("/..") != std::string::npos)
        relative.clear();
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    return h.mount_point + relative;
}

// Limits from here on mean none: cgroup v1 writes its "no limit" as the largest
// page count times the page size (9223372036854771712 with 4 KiB pages, less with
// larger pages) or as 2^63 - 1 on older kernels. 2^62 bytes lies below every such
// value and far above any memory a 64-bit machine can address (2^57 bytes with
// five-level page tables).
constexpr double kUnlimitedFrom = 4611686018427387904.0; // 2^62

// A limit file's count of bytes: its whole text is decimal digits, then at most
// blanks and line ends. 0 for "max", the "no limit" counts, a missing or unreadable
// file, or anything else.
double read_limit(const std::string& file)
{
    std::ifstream in(file);
    std::string text;
    if (!std::getline(in, text, '\0'))
        return 0.0;
    const size_t end = text.find_last_not_of(" \t\n");
    if (end == std::string::npos)
        return 0.0;
    text.erase(end + 1);
    if (text.find_first_not_of("0123456789") != std::string::npos)
        return 0.0;
    const double bytes = std::strtod(text.c_str(), nullptr);
    return bytes < kUnlimitedFrom ? bytes : 0.0;
}

// A control group that sets a memory limit: the process's own or an ancestor.
struct GroupLimit {
    double limit;       // bytes
    bool v2;            // cgroup v2 or v1
    std::string folder; // the group's folder in its hierarchy's mount
};

// Every control group the process is in, and every ancestor up to each hierarchy's
// mount, that sets a memory limit.
std::vector<GroupLimit> group_limits(const CgroupSources& sources)
{
    std::vector<GroupLimit> found;
    for (const MemoryHierarchy& h : memory_hierarchies(sources.mountinfo)) {
        std::string group;
        if (!group_path(sources.self_cgroup, h.v2, group))
            continue;
        const char* file = h.v2 ? "/memory.max" : "/memory.limit_in_bytes";
        for (std::string folder = group_folder(h, group);; folder.erase(folder.rfind('/'))) {
            const double bytes = read_limit(folder + file);
            if (bytes > 0.0)
                found.push_back({bytes, h.v2, folder});
            if (folder.size() <= h.mount_point.size() || folder.rfind('/') == std::string::npos)
                break;
        }
    }
    return found;
}

} // namespace

double cgroup_memory_limit_bytes(const CgroupSources& sources)
{
    // The tightest limit binds.
    double limit = 0.0;
    for (const GroupLimit& g : group_limits(sources))
        if (limit == 0.0 || g.limit < limit)
            limit = g.limit;
    return limit;
}

size_t qubits_to_index(size_t extent)
{
    size_t n = 0;
    while (n < 64 && (size_t{1} << n) < extent)
        ++n;
    return n;
}

double physical_memory_bytes()
{
    // The memory of the machine does not change while the process runs.
    static const double bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page_size = sysconf(_SC_PAGE_SIZE);
        if (pages <= 0 || page_size <= 0)
            return 0.0;
        return static_cast<double>(pages) * static_cast<double>(page_size);
    }();
    return bytes;
}

namespace {

// The memory a test has set in place of the machine's; negative when none is set.
std::atomic<double> usable_memory_for_testing{-1.0};
// What a test has set as the process's resident set; negative when none is set.
std::atomic<double> resident_memory_for_testing{-1.0};
// Whether the dense products' buffers are held (note_dense_product_buffers_held).
std::atomic<bool> dense_product_buffers_held{false};

// What the system holds for the process beside what it allocates, counted with
// what the process holds: about 1/512 of a mapping in page tables, the allocator's
// and the kernel's bookkeeping (1/128 of the new bytes covers them), and the stacks
// and allocator arenas of the threads an operation wakes (measured: up to 3 MiB on
// 8 cores beside the resident set read before a large unitary or evolution).
constexpr double kReserveFraction = 1.0 / 128.0;
constexpr double kReserveBytes = 4.0 * 1024 * 1024;

// A small file's text in `text` (at most size - 1 bytes, then a NUL), opened and
// read once; false when it cannot be read.
bool read_once(const char* path, char* text, size_t size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t length = 0;
    ssize_t got = 0;
    while (length < size - 1 && (got = ::read(fd, text + length, size - 1 - length)) > 0)
        length += static_cast<size_t>(got);
    ::close(fd);
    text[length] = '\0';
    return got >= 0;
}

// A small file of the system read again at each check (a few microseconds less than
// opening it each time): through a descriptor kept open and read from its start. A
// descriptor that is no longer the one opened (the program closed it and the number
// now names another file) is left to the program. A file of the process's own
// (`own`: /proc/self) is opened anew in a child: the descriptor it inherits names
// the parent's.
// While another thread reads it (or, in a child forked then, forever) the file is
// opened and read once instead: a check never waits.
class RereadFile {
public:
    RereadFile(std::string path, bool own) : path_(std::move(path)), own_(own) {}
    RereadFile(const RereadFile&) = delete;
    RereadFile& operator=(const RereadFile&) = delete;
    ~RereadFile()
    {
        if (ours())
            ::close(fd_);
    }

    // The file's text in `text` (at most size - 1 bytes, then a NUL); false when it
    // cannot be read.
    bool read(char* text, size_t size)
    {
        const std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock())
            return read_once(path_.c_str(), text, size);
        if (fd_ >= 0 && (!ours() || (own_ && pid_ != ::getpid()))) {
            if (ours())
                ::close(fd_);
            fd_ = -1;
        }
        if (fd_ < 0 && !open())
            return false;
        const ssize_t got = ::pread(fd_, text, size - 1, 0);
        if (got < 0)
            return false;
        text[got] = '\0';
        return true;
    }

private:
    bool ours() const
    {
        struct stat now;
        return fd_ >= 0 && ::fstat(fd_, &now) == 0 && now.st_dev == device_ && now.st_ino == inode_;
    }

    bool open()
    {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat opened;
        if (fd_ >= 0 && ::fstat(fd_, &opened) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ < 0)
            return false;
        device_ = opened.st_dev;
        inode_ = opened.st_ino;
        pid_ = ::getpid();
        return true;
    }

    const std::string path_;
    const bool own_;
    std::mutex mutex_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    pid_t pid_ = 0;
};

// The whole file, opened and read once (larger than one read may give).
bool read_whole(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char block[4096];
    ssize_t got;
    while ((got = ::read(fd, block, sizeof(block))) > 0)
        text.append(block, static_cast<size_t>(got));
    ::close(fd);
    return got == 0;
}

// The count that starts `text` (decimal digits), or -1 when it starts with none.
double leading_count(const char* text)
{
    char* end = nullptr;
    const double count = static_cast<double>(std::strtoull(text, &end, 10));
    return end == text || *text == '-' || *text == ' ' ? -1.0 : count;
}

// The count a line "key count" of `text` gives, or -1 when no line has that key.
double keyed_count(const char* text, const char* key, char separator)
{
    const size_t key_length = std::strlen(key);
    for (const char* line = text; *line != '\0';) {
        if (std::strncmp(line, key, key_length) == 0 && line[key_length] == separator) {
            const char* value = line + key_length + 1;
            while (*value == ' ' || *value == '\t')
                ++value;
            return leading_count(value);
        }
        const char* next = std::strchr(line, '\n');
        if (next == nullptr)
            break;
        line = next + 1;
    }
    return -1.0;
}

// The process's own memory from /proc/self/status: its anonymous resident pages and
// its resident shared memory (shared anonymous mappings, /dev/shm and System V
// segments), which a control group cannot reclaim without swap. Pages backed by
// files (the program, its libraries, files it maps) are left out: the page cache
// may reclaim them, and a control group charges them to whoever read them first.
// Read with plain system calls: a check pays a few microseconds for it.
double read_resident_bytes()
{
    char text[8192];
    if (!read_once("/proc/self/status", text, sizeof(text)))
        return 0.0;
    const double anonymous = keyed_count(text, "RssAnon", ':');
    const double shared_memory = keyed_count(text, "RssShmem", ':');
    if (anonymous < 0.0 || shared_memory < 0.0)
        return 0.0;
    return 1024.0 * (anonymous + shared_memory);
}

// The process's whole resident set from /proc/self/statm (its second count, in
// pages): what read_resident_bytes counts and the resident pages backed by files
// besides, so never less. A fraction of the cost of /proc/self/status; -1 when it
// cannot be read.
double read_resident_bound()
{
    static RereadFile* const statm = new RereadFile("/proc/self/statm", true); // never closed: checks may run at exit
    static const double page_size = static_cast<double>(sysconf(_SC_PAGE_SIZE));
    char text[256];
    if (!statm->read(text, sizeof(text)))
        return -1.0;
    const char* second = std::strchr(text, ' ');
    const double pages = second == nullptr ? -1.0 : leading_count(second + 1);
    return pages < 0.0 ? -1.0 : pages * page_size;
}

// A control group whose memory limit lies below the machine's memory, with its own
// count of what it holds: its usage (all it is charged for: the anonymous and shared
// memory, files in tmpfs and the page cache of every process in it and below it,
// and kernel memory), and in its statistics the reclaimable file pages among them.
struct LimitingGroup {
    explicit LimitingGroup(const GroupLimit& g)
        : limit(g.limit), v2(g.v2), usage(g.folder + (g.v2 ? "/memory.current" : "/memory.usage_in_bytes"), false),
          statistics(g.folder + "/memory.stat")
    {
    }

    // Its usage, or -1 when it cannot be read.
    double usage_bytes()
    {
        char text[64];
        return usage.read(text, sizeof(text)) ? leading_count(text) : -1.0;
    }

    // What it holds that it cannot reclaim without swap: its usage less its file
    // pages on the page cache's lists (active_file, inactive_file). Shared memory
    // and tmpfs files are not among them (they live on the anonymous lists), kernel
    // memory is in the usage (cgroup v1 counts it there too when it is accounted).
    // v1 writes the counts of the group and all below it as total_*. -1 when the
    // statistics cannot be read.
    double unreclaimable_bytes(double usage_bytes)
    {
        std::string text;
        if (!read_whole(statistics, text))
            return -1.0;
        const double active = keyed_count(text.c_str(), v2 ? "active_file" : "total_active_file", ' ');
        const double inactive = keyed_count(text.c_str(), v2 ? "inactive_file" : "total_inactive_file", ' ');
        if (active < 0.0 || inactive < 0.0)
            return -1.0;
        return std::max(0.0, usage_bytes - active - inactive);
    }

    const double limit;
    const bool v2;
    RereadFile usage;
    const std::string statistics;
};

// The memory this process may use (the smaller of the machine's memory and its
// control groups' limits; 0 when neither says), and the groups whose limits lie
// below the machine's memory, where what the group holds is counted.
struct MemoryLimits {
    double usable = 0.0;
    std::vector<std::unique_ptr<LimitingGroup>> groups;
};

std::unique_ptr<MemoryLimits> read_memory_limits(double physical, const CgroupSources& sources)
{
    auto limits = std::make_unique<MemoryLimits>();
    limits->usable = physical;
    for (const GroupLimit& g : group_limits(sources)) {
        if (physical > 0.0 && g.limit >= physical)
            continue; // the machine's memory binds first
        limits->usable = limits->usable <= 0.0 ? g.limit : std::min(limits->usable, g.limit);
        limits->groups.push_back(std::make_unique<LimitingGroup>(g));
    }
    return limits;
}

// This process's own, read once (never freed: checks may run at exit).
MemoryLimits& system_memory_limits()
{
    static MemoryLimits* const limits = read_memory_limits(physical_memory_bytes(), CgroupSources{}).release();
    return *limits;
}

// The control groups a test has set (UsableMemoryForTesting), counted while it sets
// the usable memory; none when null.
std::atomic<MemoryLimits*> groups_for_testing{nullptr};

// The control groups the checks count: a test's while it sets the usable memory
// (none unless it names some), otherwise the process's own.
const std::vector<std::unique_ptr<LimitingGroup>>& counted_groups()
{
    static const std::vector<std::unique_ptr<LimitingGroup>> none;
    if (usable_memory_for_testing.load() < 0.0)
        return system_memory_limits().groups;
    const MemoryLimits* const by_test = groups_for_testing.load();
    return by_test != nullptr ? by_test->groups : none;
}

// One check of `new_bytes` beside what is held, from resident_counted_from_bytes
// on: what the process and its groups hold is read at most once each, the cheaper
// bound first (the process's whole resident set, a group's usage) and what is
// counted only when that bound does not fit.
class CountedCheck {
public:
    CountedCheck(double new_bytes, double held_bytes)
        : new_bytes_(new_bytes), held_bytes_(held_bytes), reserve_(kReserveBytes + kReserveFraction * new_bytes)
    {
    }

    // Whether the new bytes fit under `limit` beside the larger of the held bytes
    // and what the process holds (the held objects are part of its resident set
    // when it is read; it may also be smaller: pages of a held object never touched).
    bool fits_beside_process(double limit)
    {
        if (!fits_beside(held_bytes_, limit))
            return false;
        const double set_by_test = resident_memory_for_testing.load();
        if (set_by_test >= 0.0)
            return fits_beside(set_by_test, limit);
        if (resident_bound_ < 0.0)
            resident_bound_ = read_resident_bound();
        if (resident_bound_ > 0.0 && fits_beside(resident_bound_, limit))
            return true;
        return fits_beside(read_resident_bytes(), limit);
    }

    // The same beside what `group` holds, under its limit. What the process holds
    // is among it (checked by fits_beside_process under a limit no larger). Beside
    // the process's count alone when the group's counts cannot be read.
    bool fits_beside_group(LimitingGroup& group) const
    {
        const double usage = group.usage_bytes();
        return fits_beside(usage, group.limit) || fits_beside(group.unreclaimable_bytes(usage), group.limit);
    }

private:
    bool fits_beside(double in_use, double limit) const { return new_bytes_ + in_use + reserve_ <= limit; }

    const double new_bytes_;
    const double held_bytes_;
    const double reserve_;
    double resident_bound_ = -1.0;
};

} // namespace

double usable_memory_bytes()
{
    const double set_by_test = usable_memory_for_testing.load();
    if (set_by_test >= 0.0)
        return set_by_test;
    // Neither the machine's memory nor the limits are expected to change while the
    // process runs.
    return system_memory_limits().usable;
}

double resident_memory_bytes()
{
    const double set_by_test = resident_memory_for_testing.load();
    return set_by_test >= 0.0 ? set_by_test : read_resident_bytes();
}

void set_usable_memory_bytes_for_testing(double bytes)
{
    usable_memory_for_testing.store(bytes >= 0.0 ? bytes : -1.0);
}

UsableMemoryForTesting::UsableMemoryForTesting(double bytes, double resident_bytes)
    : previous_(usable_memory_for_testing.load()), previous_resident_(resident_memory_for_testing.load()),
      previous_buffers_held_(dense_product_buffers_held.exchange(false)),
      previous_groups_(groups_for_testing.exchange(nullptr))
{
    set_usable_memory_bytes_for_testing(bytes);
    resident_memory_for_testing.store(resident_bytes >= 0.0 ? resident_bytes : -1.0);
}

UsableMemoryForTesting::UsableMemoryForTesting(double physical_bytes, double resident_bytes,
                                               const CgroupSources& groups)
    : UsableMemoryForTesting(physical_bytes, resident_bytes)
{
    std::unique_ptr<MemoryLimits> limits = read_memory_limits(physical_bytes, groups);
    set_usable_memory_bytes_for_testing(limits->usable);
    groups_for_testing.store(limits.release());
}

UsableMemoryForTesting::~UsableMemoryForTesting()
{
    delete groups_for_testing.exchange(static_cast<MemoryLimits*>(previous_groups_));
    usable_memory_for_testing.store(previous_);
    resident_memory_for_testing.store(previous_resident_);
    dense_product_buffers_held.store(previous_buffers_held_);
}

bool fits_in_memory(double new_bytes, double held_bytes)
{
    if (!std::isfinite(new_bytes) || !std::isfinite(held_bytes))
        return false;
    const double memory = usable_memory_bytes();
    if (memory <= 0.0)
        return true;
    if (resident_memory_for_testing.load() < 0.0 && new_bytes < resident_counted_from_bytes)
        return new_bytes + held_bytes <= memory;
    CountedCheck check(new_bytes, held_bytes);
    if (!check.fits_beside_process(memory))
        return false;
    // Where a control group's limit binds, what the group holds beside the process
    // counts as well: files in tmpfs no one maps, other processes, kernel memory.
    for (const std::unique_ptr<LimitingGroup>& group : counted_groups())
        if (!check.fits_beside_group(*group))
            return false;
    return true;
}

MemoryRefusal::MemoryRefusal(const std::string& text) : text_(std::make_shared<const std::string>(text))
{
}

const char* MemoryRefusal::what() const noexcept
{
    return text_->c_str();
}

namespace {

// Whether 2^(qubits * index_bits_per_qubit) entries can be counted in 64 bits: the
// widths are compared before multiplying, so that their product cannot wrap.
bool countable(size_t qubits, unsigned index_bits_per_qubit)
{
    return qubits <= max_countable_index_bits && qubits * index_bits_per_qubit <= max_countable_index_bits;
}

double dense_entries(size_t qubits, unsigned index_bits_per_qubit)
{
    return std::ldexp(1.0, static_cast<int>(qubits * index_bits_per_qubit));
}

} // namespace

void check_qubits_fit_in_memory(const char* what, size_t qubits, unsigned index_bits_per_qubit)
{
    if (!countable(qubits, index_bits_per_qubit) ||
        !fits_in_memory(kComplexEntryBytes * dense_entries(qubits, index_bits_per_qubit)))
        throw MemoryRefusal(does_not_fit(what, qubits));
}

const DensePeak& dense_peak(DenseOperation operation)
{
    // Dense objects each operation allocates at once at its peak, as measured (peak
    // resident memory at two sizes each, less what the inputs hold). What the
    // caller holds beside (the inputs as they are stored) it passes to the check.
    static const DensePeak table[] = {
        // The state's amplitudes as the run's start state, the run's register.
        /* StateVectorEvolve     */ {"state", 1, 2.0},
        // The same for the density matrix as a state of 2m qubits.
        /* DensityMatrixEvolve   */ {"state", 2, 2.0},
        // The result's store (the columns are simulated into it).
        /* UnitaryOfCircuit      */ {"unitary", 2, 1.0},
        /* GateListUnitary       */ {"unitary", 2, 1.0},
        // The new register (the start state and an earlier result are passed as held).
        /* SimulatorRegister     */ {"state", 1, 1.0},
        // The stored start state and the register (the caller's amplitudes and the
        // buffers replaced are passed as held).
        /* SimulatorStartState   */ {"state", 1, 2.0},
        // The store. Made from a count or a map it is sparse, but every use forms
        // the dense state (view, evolution), so it is counted dense.
        /* StateVectorFromData   */ {"state", 1, 1.0},
        // The converted values and the store.
        /* StateVectorFromArray  */ {"state", 1, 2.0},
        // The same as a state vector made from a count.
        /* DensityMatrixOfCount  */ {"state", 2, 1.0},
        // The converted copy and the store (the caller's array or rows are held).
        /* DensityMatrixFromData */ {"state", 2, 2.0},
        // Its dense form (made Hermitian in place) and the solver's copy.
        /* DensityMatrixValidity */ {"state", 2, 2.0},
        // The general solver's Hessenberg and Schur forms (the dense form is held).
        /* DensityMatrixSchur    */ {"state", 2, 2.0},
        // The outer product.
        /* DensityMatrixOfVector */ {"state", 2, 1.0},
        // The converted copy and the store.
        /* MatrixFromArray       */ {"matrix", 2, 2.0},
        // Each operator's converted copy, the matrix made of it and the stored one.
        /* KrausFromArrays       */ {"channel", 0, 3.0},
        // The matrices made of both lists once converted, and the stored ones.
        /* KrausOfConverted      */ {"channel", 0, 2.0},
        // The array (the object's own store is passed as held).
        /* StateVectorView       */ {"state", 1, 1.0},
        /* DensityMatrixView     */ {"state", 2, 1.0},
        /* UnitaryView           */ {"unitary", 2, 1.0},
        // The same for a Matrix of any shape and a channel's matrix (the text of each
        // is NumPy's of the array, which writes out only its corners past 1000 entries).
        /* MatrixView            */ {"matrix", 2, 1.0},
        /* ChannelView           */ {"channel", 0, 1.0},
        // The copy, as large as the original's store (unit: its stored entries; the
        // original is passed as held).
        /* StateVectorCopy       */ {"state", 1, 1.0},
        /* DensityMatrixCopy     */ {"state", 2, 1.0},
        // The result as it is stored: its values, and the indices that spell out its
        // columns when the source's present rows are not 0, 1, 2, ...
        /* MatrixTranspose       */ {"matrix", 2, 1.0},
        // The dense copy and its Gram matrix; then the Gram matrix and the eigenvalue
        // solver's copy of it, no larger (the dense copy is gone by then). The product
        // runs on OpenBLAS (measured 4 to 12 MiB more for sides of 1024 to 4096 in a
        // fresh process: its buffers).
        /* MatrixNorm            */ {"matrix", 2, 1.0, 0.0, true},
        // The Hessenberg form (read from the store in place, or from a dense form freed
        // at once), then beside it the Schur form and its unitary factor, and the
        // solver's working vectors and blocks (measured 3.19 and 3.10 dense forms at
        // 10 and 11 qubits).
        /* DensityMatrixToVector */ {"state", 2, 3.2},
        // The text, written once into its reserved length, beside an operator's text
        // as it is appended (at most the whole text), then beside Python's copy of it
        // (unit: 16 bytes of the text; measured 2.00 at 37 and 75 MiB of text).
        /* KrausText             */ {"channel", 0, 2.0},
        // Channel rows: copies of the unit the caller gives, then copies of the
        // dense entries the row names (the source itself is held). Measured at two
        // sizes or more each (hub forms of 12 to 366 MiB, density matrices of 16 to
        // 256 MiB); the first product of a process adds OpenBLAS's buffers once
        // (1 to 14 MiB, growing with the product's sides).
        // The result, written row by row, beside the operators' column-stacked
        // copies (both lists when they pair) that its product reads.
        /* ChannelFromKraus      */ {"channel", 0, 1.0, 1.0, true},
        // The result, read from the source in place.
        /* ChannelExchange       */ {"channel", 0, 1.0, 0.0},
        // The dense hub form (of a source stored sparse: its dense copy) and the
        // stored result; operators of odd shapes are copied one pair at a time.
        /* ChannelByHub          */ {"channel", 0, 2.0, 0.0},
        // The hub form, the basis change's first pass beside its second, then the
        // second beside the stored result.
        /* ChannelToPauli        */ {"channel", 0, 3.0, 0.0},
        // The same; the hub form of the operators is built first (for Chi, beside
        // their column-stacked copies: ChannelFromKraus).
        /* ChannelKrausToPauli   */ {"channel", 0, 3.0, 0.0, true},
        // The source's dense copy, the basis change's copy of it and its two
        // passes; then the hub form, its exchange and the stored result.
        /* ChannelFromPauli      */ {"channel", 0, 4.0, 0.0},
        // The Choi form, its fitted copy, its Hermitian part and the eigenvectors,
        // and beside them the operators made (counted once the eigenvalues say how
        // many: up to one hub form when of full rank).
        /* ChannelToKraus        */ {"channel", 0, 4.0, 1.0},
        // Beside the Choi form and its fitted copy: the decomposition's working
        // copy, its bidiagonal factors, the real matrices of its divide and
        // conquer, both singular vector matrices, and both lists of operators
        // (measured 9.4 hub forms in all, and 4 MiB, from 12 to 63 MiB; 8.9 at 95
        // and 140 MiB).
        /* ChannelToKrausBySvd   */ {"channel", 0, 7.4, 0.0},
        // The result, beside the buffer rho R^dagger and the operators in use in
        // dense form (a left one and, when the lists pair, its right partner); the
        // stored result comes once they are gone (ChannelEvolve). The density
        // matrix read is counted besides (ChannelStateRead).
        /* KrausEvolve           */ {"channel", 0, 1.0, 1.0, true},
        // The result (SuperOp: its product, then the result) and the stored
        // result, beside the density matrix read.
        /* ChannelEvolve         */ {"channel", 0, 2.0, 0.0},
        // The Choi form built from the Chi form, at the basis change's peak; the
        // evolution by it holds less.
        /* ChannelEvolveByHub    */ {"channel", 0, 4.0, 0.0},
        // The result, beside the row tables its products read: twice the left
        // operators' entries (their rows, and the conjugated rows of their partners).
        /* ChannelSuperOpFromKraus */ {"channel", 0, 1.0, 2.0},
        // The density matrix's dense copy: written in full for a state vector
        // (the outer product) and a dense store; for a sparse store, only the pages
        // its entries fall on when the copy is a fresh mapping (the caller counts
        // them).
        /* ChannelStateRead      */ {"channel", 0, 1.0, 0.0},
        // The dense superoperator (its product and the result come beside it:
        // ChannelEvolve).
        /* KrausEvolveBySuperOp  */ {"channel", 0, 1.0, 0.0},
        // The Pauli coefficients, their product by the matrix, and the sum's copy
        // and output (counted from the code: a PTM whose states reach the fixed
        // reserve would itself hold 2^36 entries).
        /* PTMEvolve             */ {"channel", 0, 4.0, 0.0},
        // The copy.
        /* ChannelCopy           */ {"channel", 0, 1.0, 0.0},
        // The converted map (its nodes and buckets, which the caller counts).
        /* DistributionFromDict    */ {"distribution", 0, 1.0, 0.0},
        // The Hellinger fidelity hands copies of both maps to the distance.
        /* HellingerFidelityCopies */ {"distribution", 0, 1.0, 0.0},
        // The CPU simulator's runs and results, and the circuit model's dense
        // matrices (the run's register, its stored start state and the last run's
        // final state are passed as held).
        // 8 bytes for each qubit.
        /* QubitList             */ {"register", 0, 0.5},
        // A double for each outcome: half a state of the qubits it is over.
        /* ProbabilityTable      */ {"probability table", 1, 0.5},
        // A double for each shot (the refusal names the shots itself).
        /* SampleDraws           */ {"sample", 0, 0.5},
        // For each key: its node (64 bytes) and the bucket arrays' share at a
        // rehash, when the old and the new array are held (24 bytes); and the text
        // of a key of 16 bits or more, in units of 16 bytes, the allocator's header
        // included (the caller counts them: 48 bytes up to 38 bits). Measured: 123
        // to 140 bytes a key of 22, 30 and 44 bits between rehashes, 136 at one.
        // The refusal names the outcomes itself.
        /* OutcomeCounts         */ {"outcome counts", 0, 5.5, 1.0},
        // A copy of the register.
        /* MeasurementKeepsState */ {"state", 1, 1.0},
        /* KrausWeight           */ {"state", 1, 1.0},
        // The matrix in row-major order, the kernel's copy in the store's precision
        // and its working form of split real and imaginary parts.
        /* SimulatorDenseGate    */ {"unitary", 2, 3.0},
        // The run's expanded list of operations: one copy of the oracle matrices and
        // Kraus operators of the program.
        /* ProgramOperations     */ {"program", 0, 1.0},
        // A noisy shot: the run's list, and two more copies at once: the noise
        // walk's expansion of the program beside the rewritten program it builds
        // (each gate copied once, into it), then that program beside its own
        // expansion, which the shot walks (measured: 3 copies of an oracle of 10
        // and of 11 qubits beside the caller's program and the run's own copy of
        // it, while the rewrite runs and at the oracle's dense gate).
        /* NoisyProgramOperations */ {"program", 0, 3.0},
        // The matrix over controls and targets, a daggered one made its adjoint in
        // place (the gate's own matrix it places is passed as held).
        /* GateMatrixExpanded    */ {"unitary", 2, 1.0},
        // Each pattern's string object in the list (32 bytes) and its text beyond
        // the string's inline store, in units of 16 bytes (the caller counts them).
        // The refusal names the controls itself.
        /* ControlPatterns       */ {"control patterns", 0, 2.0, 1.0},
        // As the outcome counts: a node of a key and a double (64 bytes) and the
        // bucket arrays' share at a rehash (24 bytes); the keys' text as counted by
        // the caller. The refusal names the pairs itself.
        /* CombinedPauliTable    */ {"Pauli table", 0, 5.5, 1.0},
        // A byte for each character (the refusal names the bits itself).
        /* BitString             */ {"bit string", 0, 1.0 / 16.0},
        // The converted matrix and the gate's copy of it (the caller's array is held).
        /* OracleFromArray       */ {"unitary", 0, 2.0},
        // A double for each value (the caller's list or array is held).
        /* DistributionFromList  */ {"distribution", 0, 0.5},
        // The transpiler's tables and the circuit model's copies of gates (their refusals
        // name their objects themselves).
        // The gate graph's last vertex on each label up to the highest (an int each):
        // measured 4.1 and 3.98 bytes a label at level 0 (highest labels 2M and 4M).
        /* GateGraphTables       */ {"qubit tables", 0, 0.25},
        // For each task of the translation stage, a 2 x 2 complex accumulator (64 bytes)
        // and a pending bit a label; beside them a table of an int a label (source: the
        // labels): measured 68.2 and 68.1 bytes a label at levels 1 and 2 (highest
        // labels 2M and 4M, one task; 132 before the tables were made in place).
        /* TranslationTables     */ {"qubit tables", 0, 64.125 / 16.0, 0.25},
        // The level-1 optimisation's 2 x 2 accumulator and pending flag a label (65
        // bytes; measured 260 MiB for the tables up to label 4M, 65.0 bytes a label).
        /* SingleQubitRunTables  */ {"qubit tables", 0, 65.0 / 16.0},
        // The copy: the items' slots and every gate's own heap blocks (their qubit
        // lists, parameters, long names and oracle matrices), nested circuits' in turn.
        /* CircuitCopy           */ {"circuit", 0, 1.0},
        // The working copy, then beside it the result's slot of each gate (168 bytes);
        // the gates' heap blocks move into the result.
        /* CircuitGates          */ {"circuit", 0, 1.0, 168.0 / 16.0},
        // After the list of gates is made: its slots and the gates' heap blocks beside
        // each gate's Python object, its own copy of the gate (176 bytes), the binding's
        // registry entry and the list's pointer (measured 491 bytes a gate of one qubit,
        // 523 of three parameters: 459 beside the gate's heap blocks).
        /* CircuitGatesList      */ {"circuit", 0, 1.0, 462.0 / 16.0},
        // The new list beside the old: the old list's bytes more than the process
        // holds while the items move (the new list's second half untouched), then the
        // new list filled as items come, once the old is freed (unit: the growth).
        // Measured: 10^6 gates appended one by one peak at 236 MiB (a list of 2^20
        // slots, 200 MiB, and the gates), counted 130.7 + 100 MiB at the last growth.
        /* CircuitItemsGrowth    */ {"circuit", 0, 1.0},
        // A program's operations expanded into a new list: the items' heap blocks (the
        // resolved gates of its circuits, the largest circuit's working copy and its list
        // of gates while it is resolved) and beside them the list's slot of each
        // operation (296 bytes).
        /* ProgramExpansion      */ {"program", 0, 1.0, 296.0 / 16.0},
        // 8 bytes a label or a value converted from a list, an array or a range (the
        // caller's input is held).
        /* QubitLabelList        */ {"qubit list", 0, 0.5},
        /* ParameterList         */ {"parameter list", 0, 0.5},
    };
    static_assert(std::size(table) == static_cast<size_t>(DenseOperation::ParameterList) + 1,
                  "one row for each operation");
    return table[static_cast<size_t>(operation)];
}

double dense_product_buffers_bytes()
{
    static const double bytes = (4.0 + std::max(1u, std::thread::hardware_concurrency())) * 1024 * 1024;
    return bytes;
}

void note_dense_product_buffers_held()
{
    dense_product_buffers_held.store(true);
}

double dense_operation_bytes(double entries, bool dense_products)
{
    const double bytes = kComplexEntryBytes * entries;
    if (dense_products && bytes >= resident_counted_from_bytes && !dense_product_buffers_held.load())
        return bytes + dense_product_buffers_bytes();
    return bytes;
}

void check_entries_fit(DenseOperation operation, size_t qubits, double unit_entries, double entries_held)
{
    const DensePeak& peak = dense_peak(operation);
    if (!(unit_entries < kMaxIndexedEntries) ||
        !fits_in_memory(dense_operation_bytes(peak.copies * unit_entries, peak.dense_products), kComplexEntryBytes * entries_held))
        throw MemoryRefusal(does_not_fit(peak.what, qubits));
}

void check_operation_fits(DenseOperation operation, size_t qubits, double entries_held)
{
    const DensePeak& peak = dense_peak(operation);
    if (!countable(qubits, peak.index_bits_per_qubit))
        throw MemoryRefusal(does_not_fit(peak.what, qubits));
    check_entries_fit(operation, qubits, dense_entries(qubits, peak.index_bits_per_qubit), entries_held);
}

double operation_peak_entries(DenseOperation operation, double unit_entries, double source_entries)
{
    const DensePeak& peak = dense_peak(operation);
    return peak.copies * unit_entries + peak.source_copies * source_entries;
}

bool operation_fits(DenseOperation operation, double unit_entries, double source_entries, double entries_held)
{
    if (!(unit_entries < kMaxIndexedEntries) || !(source_entries < kMaxIndexedEntries) ||
        !(entries_held < kMaxIndexedEntries))
        return false;
    const double entries = operation_peak_entries(operation, unit_entries, source_entries);
    return fits_in_memory(dense_operation_bytes(entries, dense_peak(operation).dense_products),
                          kComplexEntryBytes * entries_held);
}

} // namespace Tavrin3
