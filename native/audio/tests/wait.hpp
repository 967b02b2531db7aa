#pragma once

#include <chrono>
#include <thread>

namespace veltra::audio::test_support {

// Polls `condition` until it holds; the limit only keeps a broken run from hanging.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace veltra::audio::test_support
