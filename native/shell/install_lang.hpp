#pragma once
// The language that the installer chose, read from `install_lang.txt`.

#include <expected>
#include <string>

#include "platform/folders.hpp"

namespace veltra::shell {

inline constexpr const char* install_lang_file = "install_lang.txt";

// The file beside the executable; when there is none, the one in the folder
// "VELTRAMONDE" of the roaming application data (if that folder is known).
// Answers the whole content unchanged; a failure is answered with its cause.
std::expected<std::string, std::string> read_install_lang(const platform::Folders& folders);

}  // namespace veltra::shell
