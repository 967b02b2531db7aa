#pragma once
// Small file helpers whose failures carry the operating system's own text.

#include "platform/files.hpp"

namespace veltra::shell {

// The cause given when the folders port cannot tell the running program's path.
inline constexpr const char* no_executable_path_text =
    "the path of the running program is not available";

// The whole content of a file, as bytes, and a path as UTF-8 text.
using platform::path_text;
using platform::read_whole_file;

}  // namespace veltra::shell
