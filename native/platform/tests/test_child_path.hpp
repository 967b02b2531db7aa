#pragma once
// Where the process-runner tests find their child program (test_child.cpp).

#include <string>

namespace veltra::platform::testing {

// The path as the platform's runner takes it; empty when the build did not
// provide the child.
inline std::string test_child_path() {
#ifdef VELTRA_TEST_CHILD
    std::string path = VELTRA_TEST_CHILD;
#ifdef _WIN32
    // The build runs on Linux and Wine maps its root to drive Z:.
    if (!path.empty() && path.front() == '/') {
        for (char& character : path) {
            if (character == '/') {
                character = '\\';
            }
        }
        path = "Z:" + path;
    }
#endif
    return path;
#else
    return {};
#endif
}

}  // namespace veltra::platform::testing
