/*
 * Counts physical processor cores below a root folder, which is normally "/". It reads the sysfs
 * topology of each cpuN folder first and falls back to the "physical id" and "core id" lines of
 * /proc/cpuinfo only when sysfs yields no core. Both ways put identity tuples into a set, so
 * logical processors that share one core count once.
 */
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <tuple>

#include "platform/cpu_cores.hpp"

namespace veltra::platform {
namespace {

namespace fs = std::filesystem;

// Empty optional when the file cannot be opened or has no line at all; an existing file whose
// first line is empty yields an empty string.
std::optional<std::string> first_line(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) {
        return std::nullopt;
    }
    return line;
}

// A core is keyed by package, die and core id, because core ids repeat across packages and dies:
// cpu0 and cpu4 both at package 0, die 0, core 0 count once. A listing error ends the loop and
// returns what was counted so far.
std::uint64_t cores_from_topology(const fs::path& root) {
    static const std::regex cpu_folder("cpu[0-9]+");
    std::set<std::tuple<std::string, std::string, std::string>> cores;
    std::error_code error;
    for (fs::directory_iterator it(root / "sys/devices/system/cpu", error), end;
         !error && it != end; it.increment(error)) {
        if (!std::regex_match(it->path().filename().string(), cpu_folder)) {
            continue;
        }
        const fs::path topology = it->path() / "topology";
        auto package = first_line(topology / "physical_package_id");
        auto core = first_line(topology / "core_id");
        if (!package || !core) {
            continue;  // an offline processor has no topology
        }
        // A missing die_id becomes an empty string, so systems without dies key by package and
        // core alone.
        cores.emplace(*package, first_line(topology / "die_id").value_or(""), *core);
    }
    return cores.size();
}

// Text after the first colon with leading spaces and tabs removed: "core id\t: 3" gives "3". A
// line without a colon, or with nothing after it, gives an empty string.
std::string value_of(const std::string& line) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    const auto start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
}

// Each "core id" line pairs with the last "physical id" line above it. An unreadable file, or one
// without these lines, counts zero.
std::uint64_t cores_from_cpuinfo(const fs::path& root) {
    std::ifstream file(root / "proc/cpuinfo");
    std::set<std::pair<std::string, std::string>> cores;
    std::string package;
    std::string line;
    while (std::getline(file, line)) {
        // rfind with position 0 only matches at the start, so this is a prefix test.
        if (line.rfind("physical id", 0) == 0) {
            package = value_of(line);
        } else if (line.rfind("core id", 0) == 0) {
            cores.emplace(package, value_of(line));
        }
    }
    return cores.size();
}

}  // namespace

std::uint64_t physical_core_count(const fs::path& root) {
    // Zero from sysfs (no tree, or every processor without topology files) falls back to cpuinfo,
    // which may also give zero.
    if (const std::uint64_t cores = cores_from_topology(root); cores > 0) {
        return cores;
    }
    return cores_from_cpuinfo(root);
}

std::uint64_t physical_core_count() {
    return physical_core_count("/");
}

}  // namespace veltra::platform
