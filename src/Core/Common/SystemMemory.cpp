#include "Core/Common/SystemMemory.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace Tavrin3 {

namespace {

// Bytes of one complex entry of a dense state or matrix.
constexpr double kComplexEntryBytes = 16.0;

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
        const bool v1_memory =
            type == "cgroup" && std::find(options.begin(), options.end(), "memory") != options.end();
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

// A limit file's count of bytes; 0 for "max", a missing or unreadable file, or
// anything that is not a count.
double read_limit(const std::string& file)
{
    std::ifstream in(file);
    std::string word;
    if (!(in >> word) || word.find_first_not_of("0123456789") != std::string::npos)
        return 0.0;
    return std::strtod(word.c_str(), nullptr);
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

double usable_memory_bytes()
{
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

bool fits_in_memory(double bytes)
{
    if (!std::isfinite(bytes))
        return false;
    const double memory = usable_memory_bytes();
    return memory <= 0.0 || bytes <= memory;
}

MemoryRefusal::MemoryRefusal(const std::string& text) : text_(std::make_shared<const std::string>(text))
{
}

const char* MemoryRefusal::what() const noexcept
{
    return text_->c_str();
}

void check_qubits_fit_in_memory(const char* what, size_t qubits, unsigned index_bits_per_qubit)
{
    // Compared before multiplying, so that the product of the two cannot wrap.
    const bool countable = qubits <= max_countable_index_bits &&
                           qubits * index_bits_per_qubit <= max_countable_index_bits;
    if (!countable ||
        !fits_in_memory(std::ldexp(kComplexEntryBytes, static_cast<int>(qubits * index_bits_per_qubit))))
        throw MemoryRefusal(does_not_fit(what, qubits));
}

} // namespace Tavrin3
