#include "hid/linux/hidraw_output.hpp"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace veltra::hid::hidraw {
namespace {

using Clock = std::chrono::steady_clock;

HidLibraryError errno_error() {
    return HidLibraryError::library(std::strerror(errno));
}

// The global items that size a report (HID 1.11, 6.2.2.7).
struct Globals {
    std::uint32_t report_size = 0;
    std::uint32_t report_count = 0;
    std::uint32_t report_id = 0;
};

constexpr std::uint8_t kLongItem = 0xFE;
constexpr std::uint8_t kTypeMain = 0;
constexpr std::uint8_t kTypeGlobal = 1;
constexpr std::uint8_t kTagOutput = 0x9;
constexpr std::uint8_t kTagReportSize = 0x7;
constexpr std::uint8_t kTagReportId = 0x8;
constexpr std::uint8_t kTagReportCount = 0x9;
constexpr std::uint8_t kTagPush = 0xA;
constexpr std::uint8_t kTagPop = 0xB;

void apply_global(std::uint8_t tag, std::uint32_t value, Globals& globals,
                  std::vector<Globals>& stack) {
    switch (tag) {
        case kTagReportSize:
            globals.report_size = value;
            break;
        case kTagReportId:
            globals.report_id = value;
            break;
        case kTagReportCount:
            globals.report_count = value;
            break;
        case kTagPush:
            stack.push_back(globals);
            break;
        case kTagPop:
            if (!stack.empty()) {
                globals = stack.back();
                stack.pop_back();
            }
            break;
        default:
            break;
    }
}

std::size_t descriptor_length_of(int fd) {
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0) {
        return 0;
    }
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<std::uint32_t>(std::min(size, HID_MAX_DESCRIPTOR_SIZE));
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) {
        return 0;
    }
    return output_report_length(std::span(descriptor.value, descriptor.size));
}

}  // namespace

std::size_t output_report_length(std::span<const std::uint8_t> descriptor) {
    Globals globals;
    std::vector<Globals> stack;
    std::map<std::uint32_t, std::uint64_t> output_bits;  // by report id
    for (std::size_t at = 0; at < descriptor.size();) {
        const std::uint8_t prefix = descriptor[at];
        if (prefix == kLongItem) {
            if (at + 1 >= descriptor.size()) {
                break;
            }
            at += 3 + descriptor[at + 1];
            continue;
        }
        const std::size_t data_size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (at + 1 + data_size > descriptor.size()) {
            break;
        }
        std::uint32_t value = 0;
        for (std::size_t byte = 0; byte < data_size; ++byte) {
            value |= static_cast<std::uint32_t>(descriptor[at + 1 + byte]) << (8 * byte);
        }
        const auto type = static_cast<std::uint8_t>((prefix >> 2) & 3);
        const auto tag = static_cast<std::uint8_t>(prefix >> 4);
        if (type == kTypeGlobal) {
            apply_global(tag, value, globals, stack);
        } else if (type == kTypeMain && tag == kTagOutput) {
            output_bits[globals.report_id] +=
                std::uint64_t{globals.report_size} * globals.report_count;
        }
        at += 1 + data_size;
    }
    std::uint64_t longest = 0;
    for (const auto& [id, bits] : output_bits) {
        longest = std::max(longest, bits);
    }
    return longest == 0 ? 0 : static_cast<std::size_t>((longest + 7) / 8 + 1);
}

HidResult<HidrawOutput> HidrawOutput::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(HidLibraryError::library(
            fmt::format("Failed to open '{}' for writing: {}", path, std::strerror(errno))));
    }
    return HidrawOutput(fd, descriptor_length_of(fd));
}

HidrawOutput::HidrawOutput(int fd, std::size_t report_length)
    : fd_(fd), report_length_(report_length) {}

HidrawOutput::~HidrawOutput() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

HidrawOutput::HidrawOutput(HidrawOutput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), report_length_(other.report_length_) {}

HidrawOutput& HidrawOutput::operator=(HidrawOutput&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        report_length_ = other.report_length_;
    }
    return *this;
}

HidResult<std::size_t> HidrawOutput::write(std::span<const std::uint8_t> report,
                                           std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const ssize_t written = ::write(fd_, report.data(), report.size());
        if (written >= 0) {
            return static_cast<std::size_t>(written);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return std::unexpected(errno_error());
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd writable{.fd = fd_, .events = POLLOUT, .revents = 0};
        if (::poll(&writable, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            return std::unexpected(errno_error());
        }
        // Ready, hung up or timed out: the next write or the deadline tells.
    }
    return std::unexpected(
        HidLibraryError::library(fmt::format("write timed out after {} ms", timeout.count())));
}

}  // namespace veltra::hid::hidraw
