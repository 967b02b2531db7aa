#pragma once
// The capture state shared by the capture thread, the sampler and the capture
// commands, behind one lock that becomes broken when a holder fails inside it.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace veltra::capture {

// Red, green, blue.
using Rgb = std::array<std::uint8_t, 3>;

inline constexpr std::string_view POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

struct CaptureState {
    std::vector<Rgb> colors;
    std::uint64_t interval_ms = 100;
    std::uint32_t rows = 9;
    std::uint32_t cols = 16;
    bool running = false;
    bool thread_alive = false;
    bool preview = true;
};

// rows × cols as a 32-bit product that saturates at 4294967295.
std::uint32_t cell_count(std::uint32_t rows, std::uint32_t cols);

// The pause between frames for a wanted frame rate: 30 → 100, 60 → 50,
// 120 → 25, otherwise 1000 / f rounded down, 0 counting as 1.
std::uint64_t frequency_to_interval_ms(std::uint32_t frequency);

// Holds a `CaptureState`. A holder that throws breaks the lock for good: that
// call and every later one are refused with `Poisoned`.
class CaptureStateLock {
  public:
    struct Poisoned {};

    template <class Fn>
    using Result = std::expected<std::invoke_result_t<Fn, CaptureState&>, Poisoned>;

    template <class Fn>
    Result<Fn> with(Fn&& fn) {
        std::lock_guard lock(mutex_);
        if (broken_) {
            return std::unexpected(Poisoned{});
        }
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Fn, CaptureState&>>) {
                std::forward<Fn>(fn)(state_);
                return {};
            } else {
                return std::forward<Fn>(fn)(state_);
            }
        } catch (...) {
            broken_ = true;
            return std::unexpected(Poisoned{});
        }
    }

    bool is_broken() const {
        std::lock_guard lock(mutex_);
        return broken_;
    }

  private:
    mutable std::mutex mutex_;
    bool broken_ = false;
    CaptureState state_;
};

}  // namespace veltra::capture
