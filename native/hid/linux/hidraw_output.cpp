/*
 * Writes output reports to a hidraw node through a descriptor of its own, with a time limit the
 * plain write call lacks. When the node is opened, the report descriptor is read back to find the
 * longest output report, counting its report id byte. HidrawOutput and a detached thread share one
 * Writer: write hands a report over, wakes the thread, and waits on a condition variable until the
 * report is done or the timeout passes. The handed and finished counters make a write that arrives
 * while a timed-out one is still blocked fail at once. Release tells the thread to exit, and the
 * descriptor closes when the last holder of the Writer drops it.
 */
#include "hid/linux/hidraw_output.hpp"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace veltra::hid::hidraw {
namespace {

// Reads errno when called, so it must follow the failing call directly.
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

// Push saves a copy of the current globals and pop restores the latest copy; a pop with nothing
// saved is ignored.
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

// Answers 0 if either ioctl fails or the reported size is not positive; the size is clipped to
// what the descriptor buffer holds.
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

// Output bits are summed per report id, and the longest report gets one byte added for its id.
// Report size 8 with count 63 under id 1 gives 504 bits, so 63 bytes plus 1 is 64. A descriptor
// with no Output item answers 0.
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
            // A long item is a prefix, a data-size byte and a tag byte followed by its data, so it
            // is skipped whole; a long item cut off before its size byte ends the parse.
            at += 3 + descriptor[at + 1];
            continue;
        }
        // A size code of 3 stands for 4 data bytes; codes 0 to 2 are the byte count itself.
        const std::size_t data_size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        // A truncated item ends the parse, and the lengths counted up to that point still count.
        if (at + 1 + data_size > descriptor.size()) {
            break;
        }
        std::uint32_t value = 0;
        for (std::size_t byte = 0; byte < data_size; ++byte) {
            // The data bytes are little-endian: 0x3F then 0x01 gives 0x013F, which is 319.
            value |= static_cast<std::uint32_t>(descriptor[at + 1 + byte]) << (8 * byte);
        }
        // Bits 2 to 3 of the prefix give the item type and bits 4 to 7 give the tag.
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
    // Bits are rounded up to whole bytes before the id byte is added: 12 bits gives 2 + 1 = 3.
    return longest == 0 ? 0 : static_cast<std::size_t>((longest + 7) / 8 + 1);
}

// What the caller and the writer thread share. The thread holds it too, so the
// descriptor stays open until a write stuck in the device returns.
struct HidrawOutput::Writer {
    explicit Writer(int descriptor) : fd(descriptor) {}
    ~Writer() { ::close(fd); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The writer thread: one report at a time, until the output is released.
    void serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            // A pending report is served even after release, so a write handed over just before
            // release still reaches the device before the thread exits.
            wake_writer.wait(lock, [&] { return has_report || released; });
            if (!has_report) {
                return;
            }
            // The report is moved out and the lock is dropped during the blocking write, so a
            // waiting caller can time out and a new write can see that the thread is still busy.
            const std::vector<std::uint8_t> taken = std::move(report);
            lock.unlock();
            HidResult<std::size_t> answer = write_blocking(taken);
            lock.lock();
            // The result is stored before finished is raised, so a caller that sees its ticket
            // finished also sees that report's result.
            has_report = false;
            result = std::move(answer);
            ++finished;
            wake_caller.notify_all();
        }
    }

    HidResult<std::size_t> write_blocking(std::span<const std::uint8_t> data) const {
        for (;;) {
            // Retries on EINTR; every other failure returns the strerror text for errno.
            const ssize_t written = ::write(fd, data.data(), data.size());
            if (written >= 0) {
                return static_cast<std::size_t>(written);
            }
            if (errno != EINTR) {
                return std::unexpected(errno_error());
            }
        }
    }

    const int fd;
    std::mutex mutex;
    std::condition_variable wake_writer;
    std::condition_variable wake_caller;
    std::vector<std::uint8_t> report;
    bool has_report = false;
    bool released = false;
    std::uint64_t handed = 0;    // reports handed to the thread
    std::uint64_t finished = 0;  // reports the thread is done with
    // Holds the result of the latest finished write until the caller whose ticket it is moves it
    // out.
    HidResult<std::size_t> result = 0;
};

namespace {

// Blocks every signal in the threads started while it lives: the writer thread
// takes none of the process's signals, and a write on a node that went away
// answers EPIPE instead of raising SIGPIPE.
class SignalsBlocked {
  public:
    SignalsBlocked() {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  private:
    sigset_t saved_{};
};

}  // namespace

HidResult<HidrawOutput> HidrawOutput::open(const std::string& path) {
    // This descriptor is separate from hidapi's handle; O_CLOEXEC keeps it out of child processes.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(HidLibraryError::library(
            fmt::format("Failed to open '{}' for writing: {}", path, std::strerror(errno))));
    }
    return adopt(fd, descriptor_length_of(fd));
}

HidResult<HidrawOutput> HidrawOutput::adopt(int fd, std::size_t report_length) {
    auto writer = std::make_shared<Writer>(fd);
    try {
        const SignalsBlocked blocked;
        // The lambda's copy of the shared_ptr keeps the Writer and its descriptor alive in the
        // thread; the thread inherits the all-blocked signal mask, which is restored on this
        // thread when `blocked` is destroyed.
        std::thread([writer] { writer->serve(); }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(HidLibraryError::library(
            fmt::format("Failed to start the writer thread: {}", error.what())));
    }
    return HidrawOutput(std::move(writer), report_length);
}

HidrawOutput::HidrawOutput(std::shared_ptr<Writer> writer, std::size_t report_length)
    : writer_(std::move(writer)), report_length_(report_length) {}

HidrawOutput::~HidrawOutput() {
    release();
}

// The source is left without a writer, so its destructor's release does nothing.
HidrawOutput::HidrawOutput(HidrawOutput&& other) noexcept
    : writer_(std::move(other.writer_)), report_length_(other.report_length_) {}

HidrawOutput& HidrawOutput::operator=(HidrawOutput&& other) noexcept {
    // The current writer is released first, so its thread is told to exit before this object takes
    // over the other writer.
    if (this != &other) {
        release();
        writer_ = std::move(other.writer_);
        report_length_ = other.report_length_;
    }
    return *this;
}

// Does not wait for the thread; a write still blocked in the device finishes first, and then the
// thread exits.
void HidrawOutput::release() {
    if (!writer_) {
        return;
    }
    {
        const std::scoped_lock lock(writer_->mutex);
        writer_->released = true;
    }
    writer_->wake_writer.notify_one();
    writer_.reset();
}

HidResult<std::size_t> HidrawOutput::write(std::span<const std::uint8_t> report,
                                           std::chrono::milliseconds timeout) {
    if (!writer_) {
        return std::unexpected(HidLibraryError::library("the output is closed"));
    }
    Writer& writer = *writer_;
    std::unique_lock lock(writer.mutex);
    // An earlier write that timed out is still blocked in the thread, so this one is refused
    // rather than queued.
    if (writer.finished != writer.handed) {
        return std::unexpected(
            HidLibraryError::library("device busy: an earlier write has not finished"));
    }
    writer.report.assign(report.begin(), report.end());
    writer.has_report = true;
    // Each report gets the next ticket, so a wait only ends for the report it handed over.
    const std::uint64_t ticket = ++writer.handed;
    writer.wake_writer.notify_one();
    // On timeout the report may still reach the device later; its result is then never returned to
    // anyone, and the next write is accepted once the thread has finished.
    if (!writer.wake_caller.wait_for(lock, timeout, [&] { return writer.finished == ticket; })) {
        return std::unexpected(
            HidLibraryError::library(fmt::format("write timed out after {} ms", timeout.count())));
    }
    return std::move(writer.result);
}

}  // namespace veltra::hid::hidraw
