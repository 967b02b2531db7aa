#include "hid/hid_library.hpp"

#include <fmt/format.h>

namespace veltra::hid {

HidLibraryError HidLibraryError::library(std::optional<std::string> message) {
    return HidLibraryError("hidapi error: " + message.value_or("(could not get error message)"));
}

HidLibraryError HidLibraryError::init_failed() {
    return HidLibraryError("Failed to initialize hidapi");
}

HidLibraryError HidLibraryError::empty_data() {
    return HidLibraryError("Invalid data: size can not be 0");
}

HidLibraryError HidLibraryError::incomplete_send(std::size_t sent, std::size_t length) {
    return HidLibraryError(
        fmt::format("Failed to send all data: only sent {} out of {} bytes", sent, length));
}

HidLibraryError HidLibraryError::invalid_request(std::string reason) {
    return HidLibraryError(std::move(reason));
}

}  // namespace veltra::hid
