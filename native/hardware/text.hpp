#pragma once
// Text rules that every source of hardware facts shares.

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::hardware {

// Without the white space (Unicode's White_Space set) at both ends.
std::string_view trim_white_space(std::string_view text);

std::string ascii_lower(std::string_view text);
bool contains(std::string_view text, std::string_view part);

// An unsigned decimal number: digits only, one leading plus sign allowed;
// empty text, any other character and overflow give nothing.
template <std::unsigned_integral T>
std::optional<T> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "(R)", "(TM)", "®" and "™" removed, in that order, then trimmed.
std::string clean_cpu_name(std::string_view name);

// A display adapter's name and vendor as its name tells them: "未知设备" with
// no vendor for an empty name or Microsoft's stand-in adapters; otherwise the
// name as given and "NVIDIA", "AMD" or no vendor.
struct AdapterNaming {
    std::string name;
    std::string vendor;
};
AdapterNaming name_display_adapter(std::string_view value);

}  // namespace veltra::hardware
