#pragma once
// A console reporter that also keeps each benchmark's time per iteration, so
// that a program can print how its variants compare.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace veltra::bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0 && !run.error_occurred) {
                seconds_[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // "name: a / b = ratio", or a note that one of them did not run.
    void print_ratio(const std::string& label, const std::string& a, const std::string& b) const {
        const auto found_a = seconds_.find(a);
        const auto found_b = seconds_.find(b);
        if (found_a == seconds_.end() || found_b == seconds_.end() || found_b->second <= 0) {
            std::printf("%s: not measured\n", label.c_str());
            return;
        }
        std::printf("%s: %.3f ms / %.3f ms = %.2f\n", label.c_str(), found_a->second * 1e3,
                    found_b->second * 1e3, found_a->second / found_b->second);
    }

  private:
    std::map<std::string, double> seconds_;
};

}  // namespace veltra::bench
