#pragma once
// Linux: whether a process is still a child of the test program, running or
// ended and not yet collected (a zombie), as /proc tells it.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace veltra::platform::testing {

inline bool is_child_of_this_process(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // "pid (name) state parent ...", where the name may hold spaces and ')'.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) {
        return false;
    }
    std::istringstream rest(line.substr(name_end + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent == ::getpid();
}

// Whether `pid` is no child of this process any more within `limit`.
inline bool stops_being_a_child(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (is_child_of_this_process(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace veltra::platform::testing
