/*
 * Names the single-instance endpoint: with a private folder, the path
 * <folder>/<identifier>.instance; without one, "<identifier>.<user>.instance" with the user
 * percent-encoded byte by byte.
 */
#include "app/core/instance_name.hpp"

#include <fmt/format.h>

namespace veltra::app {
namespace {

bool is_plain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::string encode_user(std::string_view user) {
    std::string encoded;
    for (char c : user) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_plain(byte)) {
            encoded += c;
        } else {
            // Every other byte becomes '%' and two upper-case hex digits, a space giving "%20";
            // '%' itself is encoded too, so two different users never give the same text.
            encoded += fmt::format("%{:02X}", byte);
        }
    }
    return encoded;
}

}  // namespace

std::string instance_server_name(std::string_view identifier, std::string_view user,
                                 const std::optional<std::filesystem::path>& private_folder) {
    // An empty path counts as no folder.
    if (private_folder && !private_folder->empty()) {
        // generic_string writes '/' separators on every platform.
        return (*private_folder / (std::string(identifier) + ".instance")).generic_string();
    }
    return fmt::format("{}.{}.instance", identifier, encode_user(user));
}

}  // namespace veltra::app
