/*
 * Creates a uniquely named folder under the system temp directory for one test and keeps the
 * device description and report log at fixed names inside it. It deletes the folder and its
 * contents when destroyed. Each description write stamps a modification time one second later than
 * the previous one, counted from construction, so timestamp comparisons see every rewrite. The
 * free helpers build description JSON: one interface with default strings and a 65-byte output
 * report length, or a list of such interfaces under "interfaces".
 */
#pragma once
// A private folder holding a simulator description and its log, for tests.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace veltra::hid::test_support {

class SimulatorFiles {
  public:
    SimulatorFiles() {
        // Shared by all instances, so two objects created within the same clock tick still get
        // different folder names.
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        folder_ = std::filesystem::temp_directory_path() /
                  ("veltra-hid-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(folder_);
        base_time_ = std::filesystem::file_time_type::clock::now();
    }
    ~SimulatorFiles() {
        std::error_code ignored;
        // Errors are swallowed so destruction never throws, even when the folder is already gone.
        std::filesystem::remove_all(folder_, ignored);
    }
    // Copying is deleted because each copy would remove the same folder in its own destructor.
    SimulatorFiles(const SimulatorFiles&) = delete;
    SimulatorFiles& operator=(const SimulatorFiles&) = delete;

    // Writes the description and moves its modification time forward, so that
    // a rewrite is noticed even within the file system's time resolution.
    void write(const nlohmann::json& description) { write_text(description.dump(2)); }

    void write_text(const std::string& text) {
        {
            std::ofstream out(description(), std::ios::binary | std::ios::trunc);
            out << text;
        }
        ++generation_;
        // The n-th write gets the base time plus n seconds; for example, the third write lands
        // three seconds after construction, whatever the real clock says.
        std::filesystem::last_write_time(description(),
                                         base_time_ + std::chrono::seconds(generation_));
    }

    std::filesystem::path description() const { return folder_ / "devices.json"; }
    std::filesystem::path log() const { return folder_ / "reports.log"; }

    std::vector<nlohmann::json> log_lines() const {
        std::vector<nlohmann::json> lines;
        // A missing log opens as a failed stream and gives an empty vector, while a line that is
        // not JSON makes parse throw.
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(nlohmann::json::parse(line));
        }
        return lines;
    }

  private:
    std::filesystem::path folder_;
    std::filesystem::file_time_type base_time_;
    int generation_ = 0;
};

// One interface of a description; extra keys are merged in.
inline nlohmann::json sim_interface(std::uint16_t vendor_id, std::uint16_t product_id,
                                    std::optional<std::string> serial, std::string path,
                                    nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json sim = {
        {"vendor_id", vendor_id},
        {"product_id", product_id},
        {"serial_number", serial ? nlohmann::json(*serial) : nlohmann::json(nullptr)},
        {"manufacturer_string", "Tessivo"},
        {"product_string", "test device"},
        {"path", path},
        {"output_report_length", 65},
    };
    // Keys in extra overwrite the defaults above; for example, passing a different "path" replaces
    // the given one.
    sim.update(extra);
    return sim;
}

inline nlohmann::json sim_description(std::vector<nlohmann::json> interfaces) {
    return {{"interfaces", interfaces}};
}

}  // namespace veltra::hid::test_support
