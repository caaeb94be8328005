#include "Core/Common/SystemMemory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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

} // namespace

double cgroup_memory_limit_bytes(const CgroupSources& sources)
{
    double limit = 0.0;
    for (const MemoryHierarchy& h : memory_hierarchies(sources.mountinfo)) {
        std::string group;
        if (!group_path(sources.self_cgroup, h.v2, group))
            continue;
        const char* file = h.v2 ? "/memory.max" : "/memory.limit_in_bytes";
        // The group and each ancestor up to the mount point: the tightest one binds.
        for (std::string folder = group_folder(h, group);; folder.erase(folder.rfind('/'))) {
            const double bytes = read_limit(folder + file);
            if (bytes > 0.0 && (limit == 0.0 || bytes < limit))
                limit = bytes;
            if (folder.size() <= h.mount_point.size() || folder.rfind('/') == std::string::npos)
                break;
        }
    }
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

// The kilobytes /proc/self/status gives for `key` (a line "RssAnon:   1234 kB") in
// `text`; false when the line is not there.
bool status_kilobytes(const char* text, const char* key, double& kilobytes)
{
    const size_t key_length = std::strlen(key);
    for (const char* line = text; *line != '\0';) {
        if (std::strncmp(line, key, key_length) == 0 && line[key_length] == ':') {
            char* end = nullptr;
            kilobytes = static_cast<double>(std::strtoull(line + key_length + 1, &end, 10));
            return end != line + key_length + 1;
        }
        const char* next = std::strchr(line, '\n');
        if (next == nullptr)
            break;
        line = next + 1;
    }
    return false;
}

// The process's own memory from /proc/self/status: its anonymous resident pages and
// its resident shared memory (shared anonymous mappings, /dev/shm and System V
// segments), which a control group cannot reclaim without swap. Pages backed by
// files (the program, its libraries, files it maps) are left out: the page cache
// may reclaim them, and a control group charges them to whoever read them first.
// Read with plain system calls: a check pays a few microseconds for it.
double read_resident_bytes()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0.0;
    char text[8192];
    size_t size = 0;
    for (ssize_t got; size < sizeof(text) - 1 && (got = ::read(fd, text + size, sizeof(text) - 1 - size)) > 0;)
        size += static_cast<size_t>(got);
    ::close(fd);
    text[size] = '\0';
    double anonymous = 0.0;
    double shared_memory = 0.0;
    if (!status_kilobytes(text, "RssAnon", anonymous) || !status_kilobytes(text, "RssShmem", shared_memory))
        return 0.0;
    return 1024.0 * (anonymous + shared_memory);
}

} // namespace

double usable_memory_bytes()
{
    const double set_by_test = usable_memory_for_testing.load();
    if (set_by_test >= 0.0)
        return set_by_test;
    // Neither the machine's memory nor the limits are expected to change while the
    // process runs.
    static const double bytes = [] {
        const double physical = physical_memory_bytes();
        const double limit = cgroup_memory_limit_bytes();
        if (physical <= 0.0 || limit <= 0.0)
            return std::max(physical, limit);
        return std::min(physical, limit);
    }();
    return bytes;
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
      previous_buffers_held_(dense_product_buffers_held.exchange(false))
{
    set_usable_memory_bytes_for_testing(bytes);
    resident_memory_for_testing.store(resident_bytes >= 0.0 ? resident_bytes : -1.0);
}

UsableMemoryForTesting::~UsableMemoryForTesting()
{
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
    double in_use = held_bytes;
    double reserve = 0.0;
    // What is held is part of the resident set when it is read; the resident set
    // may also be smaller (pages of a held object never touched).
    if (resident_memory_for_testing.load() >= 0.0 || new_bytes >= resident_counted_from_bytes) {
        in_use = std::max(in_use, resident_memory_bytes());
        reserve = kReserveBytes + kReserveFraction * new_bytes;
    }
    return new_bytes + in_use + reserve <= memory;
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
    };
    static_assert(std::size(table) == static_cast<size_t>(DenseOperation::DistributionFromList) + 1,
                  "one row for each operation");
    return table[static_cast<size_t>(operation)];
}

namespace {

} // namespace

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
