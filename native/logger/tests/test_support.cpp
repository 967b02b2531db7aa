/*
 * Helpers shared by the logger tests: temporary folders, whole-file reads, environment changes,
 * matching log lines against `LINE_PATTERN`, and the single process-wide logger setup.
 * `ProcessLogSetup` does its steps in a fixed order inside a function-local static, so the first
 * test that asks runs it and every later test sees the same results and the same file.
 */
#include "test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include <regex>

#include <fmt/format.h>

#include "logger/file_logger.hpp"

namespace veltra::logger::testing {

namespace fs = std::filesystem;

// Retries with 64 new random bits in hex until `create_directories` reports that it created the
// folder; a name that already exists returns false and loops again.
TempDir::TempDir() {
    std::random_device random;
    for (;;) {
        path_ = fs::temp_directory_path() /
                fmt::format("veltra-logger-{:08x}{:08x}", random(), random());
        if (fs::create_directories(path_)) {
            return;
        }
    }
}

// Uses the error_code overload so that a failed removal never throws from the destructor.
TempDir::~TempDir() {
    if (keep_) {
        return;
    }
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path) {
    // Binary mode keeps carriage-return bytes as written, so tests can look for them.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// `getline` drops each line feed; a last line without one is still returned, and a trailing line
// feed adds no empty line.
std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void write_file(const fs::path& path, std::string_view content) {
    // Truncates, so the file holds only `content` afterwards.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable on Windows.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    // setenv's 1 overwrites an existing value; nullopt removes the variable.
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
#endif
}

// Lines that do not match the pattern are skipped, and the message must equal `message` whole, not
// merely contain it.
std::vector<LogEntry> entries_with_message(const fs::path& path, std::string_view message) {
    std::vector<LogEntry> entries;
    const std::regex pattern{LINE_PATTERN};
    for (const std::string& line : read_lines(path)) {
        std::smatch match;
        if (std::regex_match(line, match, pattern) && match[3].str() == message) {
            entries.push_back(LogEntry{match[1], match[2]});
        }
    }
    return entries;
}

// `log_path` is built from `resource_dir`, which is declared first. The maximum level is sampled
// before anything is installed.
ProcessLogSetup::ProcessLogSetup()
    : log_path(resource_dir.path() / "resources" / "logs" / "app.log"),
      max_level_before_init(log::max_level()),
      enabled_before_init(false) {
    // Set before install and init so that both see WARN as the level.
    set_environment(std::string{LOG_LEVEL_VARIABLE}, "WARN");
    install_result = install_logger();
    // Between install and init: records whether Error is enabled and writes one record, which must
    // not appear in the file later.
    enabled_before_init = log::enabled(log::Level::Error, log::LIB_TARGET);
    log::error(log::LIB_TARGET, "{}", BEFORE_INIT_MESSAGE);
    init_result = init_logger(FakeApp{resource_dir.path()});
#ifdef _WIN32
    // The log file stays open until the process ends, and a folder holding an
    // open file cannot be removed (trying loops forever under Wine).
    resource_dir.keep();
#endif
}

// A function-local static is initialised once even when several threads call at the same time, and
// it lives until the process ends.
const ProcessLogSetup& process_log_setup() {
    static const ProcessLogSetup setup;
    return setup;
}

}  // namespace veltra::logger::testing
