/*
 * instance() creates one process-wide RecordingLogger and, on the first call only, installs it and
 * opens the level filter to Trace. write appends each record under a mutex. capture_lines reads
 * back just the records of the capture target as "LEVEL message", and clear empties the list so
 * one test's records don't reach the next.
 */
#pragma once
// A logger that keeps every record of the process, for tests that check what
// the capture code logs. Registered once per test program.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logger/log.hpp"

namespace veltra::capture::testing {

struct LogLine {
    log::Level level;
    std::string target;
    std::string message;
    bool operator==(const LogLine&) const = default;
};

inline std::string to_text(const LogLine& line) {
    return std::string(log::level_name(line.level)) + " " + line.message;
}

class RecordingLogger final : public log::Logger {
  public:
    static RecordingLogger& instance() {
        static RecordingLogger logger;
        // A static local's initializer runs once, even with concurrent callers, so set_logger is
        // called a single time; its result is ignored.
        static const bool registered = [] {
            (void)log::set_logger(logger);
            log::set_max_level(log::LevelFilter::Trace);
            return true;
        }();
        (void)registered;
        return logger;
    }

    // Every level and target is accepted here, so set_max_level alone decides what reaches write.
    bool enabled(log::Level, std::string_view) const override { return true; }

    void write(const log::Record& record) override {
        std::lock_guard lock(mutex_);
        // Locked because records may be written while another thread reads or clears the list.
        lines_.push_back({record.level, std::string(record.target), std::string(record.message)});
    }

    void flush() override {}

    // "LEVEL message" of every capture record, in order.
    std::vector<std::string> capture_lines() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const LogLine& line : lines_) {
            if (line.target == log::CAPTURE_TARGET) {
                texts.push_back(to_text(line));
            }
        }
        return texts;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

  private:
    // Private, so instance() is the only way to get one.
    RecordingLogger() = default;
    // Mutable so that the const capture_lines can lock it.
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

}  // namespace veltra::capture::testing
