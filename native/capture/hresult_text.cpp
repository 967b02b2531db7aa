/*
 * Formats HRESULT codes for failure messages. A fixed table gives nine codes a symbolic name, and
 * any other code falls back to its bare hexadecimal form.
 */
#include "capture/hresult_text.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace veltra::capture {
namespace {

constexpr std::array<std::pair<std::uint32_t, std::string_view>, 9> NAMED_CODES = {{
    {0x887A0004, "DXGI_ERROR_UNSUPPORTED"},
    {0x887A0022, "DXGI_ERROR_NOT_CURRENTLY_AVAILABLE"},
    {0x887A0026, "DXGI_ERROR_ACCESS_LOST"},
    {0x887A0027, "DXGI_ERROR_WAIT_TIMEOUT"},
    {0x887A0001, "DXGI_ERROR_INVALID_CALL"},
    {0x887A0005, "DXGI_ERROR_DEVICE_REMOVED"},
    {0x887A0002, "DXGI_ERROR_NOT_FOUND"},
    {0x80070005, "E_ACCESSDENIED"},
    {0x80070057, "E_INVALIDARG"},
}};

}  // namespace

std::string hresult_text(std::uint32_t code) {
    // A linear search over the table; its order does not matter because each code appears once.
    for (const auto& [named, name] : NAMED_CODES) {
        if (named == code) {
            return fmt::format("{} (0x{:08X})", name, code);
        }
    }
    return fmt::format("0x{:08X}", code);
}

// For example, a call named "Foo" with 0x80070057 gives "Foo failed: E_INVALIDARG (0x80070057)".
std::string call_failure(std::string_view call, std::uint32_t code) {
    return fmt::format("{} failed: {}", call, hresult_text(code));
}

}  // namespace veltra::capture
