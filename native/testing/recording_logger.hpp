#pragma once
// The process-wide logger of a test program: keeps every record in memory so
// that tests can say what was logged. Installed on first use; a test program
// that uses it must register no other logger.

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "logger/log.hpp"

namespace veltra::platform::testing {

struct LoggedRecord {
    log::Level level;
    std::string target;
    std::string message;

    bool operator==(const LoggedRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LoggedRecord& record) {
    return out << "[" << log::level_name(record.level) << "] [" << record.target << "] "
               << record.message;
}

// "LEVEL message", as the tests that list the lines of one target write them.
inline std::string text_of(const LoggedRecord& record) {
    return std::string(log::level_name(record.level)) + " " + record.message;
}

class RecordingLogger final : public log::Logger {
  public:
    bool enabled(log::Level, std::string_view) const override { return true; }
    void write(const log::Record& record) override {
        std::lock_guard lock(mutex_);
        records_.push_back({record.level, std::string(record.target), std::string(record.message)});
    }
    void flush() override {}

    std::vector<LoggedRecord> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    // "LEVEL message" of every record of one target, in order.
    std::vector<std::string> lines(std::string_view target) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const LoggedRecord& record : records_) {
            if (record.target == target) {
                texts.push_back(text_of(record));
            }
        }
        return texts;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        records_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<LoggedRecord> records_;
};

// The registered recorder, emptied, letting through every level up to info
// (the application's default).
inline RecordingLogger& fresh_recording_logger() {
    static RecordingLogger logger;
    static const bool installed = [] { return log::set_logger(logger).has_value(); }();
    (void)installed;
    log::set_max_level(log::LevelFilter::Info);
    logger.clear();
    return logger;
}

}  // namespace veltra::platform::testing
