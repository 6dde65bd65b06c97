#include "engine/Memory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

namespace tolvaran {

namespace {

std::optional<std::uint64_t> Number(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<std::string> ContentOf(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::uint64_t> NumberIn(const std::string& path) {
    const auto text = ContentOf(path);
    return text ? Number(*text) : std::nullopt;
}

// The value of "key value[ kB]" in a file of such lines (/proc/meminfo, memory.stat), in the
// file's own unit.
std::optional<std::uint64_t> KeyedNumber(const std::string& path, std::string_view key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0)
            continue;
        const char after = line[key.size()];
        if (after != ' ' && after != ':' && after != '\t')
            continue;
        std::string_view value(line);
        value.remove_prefix(key.size() + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        if (const auto blank = value.find(' '); blank != std::string_view::npos)
            value = value.substr(0, blank);
        return Number(value);
    }
    return std::nullopt;
}

std::uint64_t LeftUnder(std::uint64_t limit, std::uint64_t used) {
    return limit > used ? limit - used : 0;
}

// A memory cgroup hierarchy: where it is mounted, and this process's folder in it.
struct Hierarchy {
    bool v2 = false;
    std::string folder; // absolute
    std::string mount;
};

std::vector<std::string> FieldsOf(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, separator))
        fields.push_back(field);
    return fields;
}

std::optional<Hierarchy> MemoryHierarchy() {
    // This process's path in the unified (v2) hierarchy and in a v1 memory hierarchy.
    std::optional<std::string> unifiedPath, memoryPath;
    {
        std::ifstream in("/proc/self/cgroup");
        std::string line;
        while (std::getline(in, line)) {
            const auto first = line.find(':');
            const auto second = first == std::string::npos ? first : line.find(':', first + 1);
            if (second == std::string::npos)
                continue;
            const std::string controllers = line.substr(first + 1, second - first - 1);
            const std::string path = line.substr(second + 1);
            if (line.compare(0, first, "0") == 0 && controllers.empty())
                unifiedPath = path;
            for (const std::string& controller : FieldsOf(controllers, ','))
                if (controller == "memory")
                    memoryPath = path;
        }
    }
    // Where each is mounted (mountinfo: ... root mountpoint ... - fstype source options).
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    std::optional<Hierarchy> v2;
    while (std::getline(in, line)) {
        const auto dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        const std::vector<std::string> before = FieldsOf(line.substr(0, dash), ' ');
        const std::vector<std::string> after = FieldsOf(line.substr(dash + 3), ' ');
        if (before.size() < 5 || after.size() < 3)
            continue;
        const std::string& root = before[3];
        const std::string& mount = before[4];
        // The process's path as the mount shows it: a mount of a part of the hierarchy (a
        // container's) starts at that part.
        const auto inMount = [&root](const std::string& path) -> std::optional<std::string> {
            if (root == "/")
                return path;
            if (path.compare(0, root.size(), root) == 0)
                return path.substr(root.size());
            return std::nullopt;
        };
        if (after[0] == "cgroup" && memoryPath) {
            for (const std::string& option : FieldsOf(after[2], ','))
                if (option == "memory")
                    if (const auto path = inMount(*memoryPath))
                        return Hierarchy{false, mount + *path, mount};
        } else if (after[0] == "cgroup2" && unifiedPath && !v2) {
            if (const auto path = inMount(*unifiedPath))
                v2 = Hierarchy{true, mount + *path, mount};
        }
    }
    return v2;
}

// What is left in the cgroup at `folder`, or nothing where it sets no limit.
std::optional<std::uint64_t> LeftInCgroup(const Hierarchy& hierarchy, const std::string& folder) {
    const auto limit = NumberIn(folder + (hierarchy.v2 ? "/memory.max" : "/memory.limit_in_bytes"));
    // v2 says "max"; v1 gives a number near 2^63 for no limit.
    if (!limit || *limit >= (std::uint64_t{1} << 62))
        return std::nullopt;
    const auto used =
        NumberIn(folder + (hierarchy.v2 ? "/memory.current" : "/memory.usage_in_bytes"));
    if (!used)
        return std::nullopt;
    // File cache not used lately is given back before the cgroup runs out.
    const auto cache = KeyedNumber(folder + "/memory.stat",
                                   hierarchy.v2 ? "inactive_file" : "total_inactive_file");
    const std::uint64_t held = *used - std::min(*used, cache.value_or(0));
    return LeftUnder(*limit, held);
}

std::uint64_t LeftInCgroups() {
    std::uint64_t left = kNoMemoryLimit;
    const auto hierarchy = MemoryHierarchy();
    if (!hierarchy)
        return left;
    // Every cgroup up to the mount holds this process to its limit too.
    std::string folder = hierarchy->folder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    for (;;) {
        if (const auto here = LeftInCgroup(*hierarchy, folder))
            left = std::min(left, *here);
        if (folder.size() <= hierarchy->mount.size())
            break;
        folder.erase(folder.rfind('/'));
    }
    return left;
}

std::uint64_t LeftUnderResourceLimit(int resource, std::string_view heldKey) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kNoMemoryLimit;
    const auto held = KeyedNumber("/proc/self/status", heldKey);
    return LeftUnder(limit.rlim_cur, held.value_or(0) * 1024);
}

} // namespace

std::uint64_t UsableMemory() {
    std::uint64_t left = LeftInCgroups();
    if (const auto available = KeyedNumber("/proc/meminfo", "MemAvailable"))
        left = std::min(left, *available * 1024);
    left = std::min(left, LeftUnderResourceLimit(RLIMIT_AS, "VmSize"));
    left = std::min(left, LeftUnderResourceLimit(RLIMIT_DATA, "VmData"));
    return left;
}

} // namespace tolvaran
