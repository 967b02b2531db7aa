// The Linux write path of the hidapi adapter, with FIFOs standing in for a
// hidraw node: a node takes whole reports and, when the device stops taking
// them, a write must give up after the time-out instead of blocking for ever.

#include "hid/linux/hidraw_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltra::hid::hidraw {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A FIFO standing in for a hidraw node: the HidrawOutput writes to it through
// a blocking descriptor of its own, as it does on a node, and the test reads
// what the device would take, or fills the FIFO so that it takes nothing more.
struct FifoNode {
    explicit FifoNode(std::size_t report_length) {
        static int made = 0;
        folder = std::filesystem::temp_directory_path() /
                 ("hidraw-node-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
        std::filesystem::create_directories(folder);
        const auto fifo = folder / "hidraw0";
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // A FIFO has no report descriptor: the length is the test's.
        auto adopted =
            HidrawOutput::adopt(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC), report_length);
        EXPECT_TRUE(adopted.has_value()) << adopted.error().text();
        output.emplace(std::move(*adopted));
    }
    ~FifoNode() {
        output.reset();
        drain();
        ::close(filler);
        ::close(reader);
        std::filesystem::remove_all(folder);
    }
    FifoNode(const FifoNode&) = delete;
    FifoNode& operator=(const FifoNode&) = delete;

    Bytes take(std::size_t most = 1 << 16) const {
        Bytes buffer(most);
        const ssize_t count = ::read(reader, buffer.data(), buffer.size());
        buffer.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        return buffer;
    }

    // Fills the FIFO until it takes nothing more: a device that stopped
    // reading. Returns how many bytes went in.
    std::size_t stall() const {
        std::size_t filled = 0;
        for (const std::size_t size : {std::size_t{4096}, std::size_t{1}}) {
            const Bytes chunk(size, 0xEE);
            for (ssize_t count = 0; (count = ::write(filler, chunk.data(), size)) > 0;) {
                filled += static_cast<std::size_t>(count);
            }
        }
        return filled;
    }

    // Reads until `count` bytes came, or 3 s passed; returns what came.
    Bytes take_exactly(std::size_t count) const {
        Bytes all;
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (all.size() < count && Clock::now() < deadline) {
            const Bytes some = take(count - all.size());
            if (some.empty()) {
                std::this_thread::sleep_for(milliseconds(5));
            }
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }

    void drain() const {
        while (!take().empty()) {
        }
    }

    std::filesystem::path folder;
    int reader = -1;
    int filler = -1;
    std::optional<HidrawOutput> output;
};

constexpr auto kBusy = "hidapi error: device busy: an earlier write has not finished";

// Writes once the writer thread has let go of an earlier write (it may still
// be recording its result when the bytes reach the reader), for at most 3 s.
HidResult<std::size_t> write_when_free(HidrawOutput& output, const Bytes& report) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    for (;;) {
        auto answer = output.write(report, milliseconds(1000));
        if (answer || answer.error().text() != kBusy || Clock::now() > deadline) {
            return answer;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
}

// The adapter's device on such a node: padded by the library layer's helper.
class NodeDevice final : public HidDevice {
  public:
    explicit NodeDevice(HidrawOutput& output) : output_(output) {}
    HidResult<std::size_t> read(std::span<std::uint8_t>, int) override { return 0; }
    HidResult<std::size_t> get_feature_report(std::span<std::uint8_t>) override { return 0; }
    HidResult<std::size_t> send_feature_report(std::span<const std::uint8_t>) override { return 0; }

  protected:
    std::size_t output_report_length() const override { return output_.report_length(); }
    HidResult<std::size_t> write_report(std::span<const std::uint8_t> report,
                                        milliseconds timeout) override {
        return output_.write(report, timeout);
    }

  private:
    HidrawOutput& output_;
};

TEST(HidrawOutputTest, ShortReportsGoOutPaddedToTheOutputReportLength) {
    FifoNode node(65);
    NodeDevice device(*node.output);
    EXPECT_EQ(device.write(Bytes{1, 19, 255, 0, 0}), 65u);
    Bytes expected(65, 0);
    expected[0] = 1;
    expected[1] = 19;
    expected[2] = 255;
    EXPECT_EQ(node.take(), expected);
    // A report of the length or longer goes out unchanged.
    EXPECT_EQ(device.write(Bytes(70, 7)), 70u);
    EXPECT_EQ(node.take(), Bytes(70, 7));
    EXPECT_EQ(device.write(Bytes{}).error().text(), "Invalid data: size can not be 0");
}

TEST(HidrawOutputTest, AWriteGivesUpAfterTheTimeOutWhenTheNodeTakesNothing) {
    FifoNode node(65);
    const std::size_t stalled = node.stall();
    NodeDevice device(*node.output);
    const auto started = Clock::now();
    const auto answer = device.write(Bytes{1, 19, 255, 0, 0});
    const auto waited = Clock::now() - started;
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text(), "hidapi error: write timed out after 1000 ms");
    EXPECT_GE(waited, milliseconds(1000));
    EXPECT_LT(waited, milliseconds(3500));

    // The report is still stuck in the device: the next write fails at once,
    // long before its own time-out.
    const auto busy_started = Clock::now();
    const auto busy = node.output->write(Bytes{1, 2, 3}, milliseconds(5000));
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error().text(), kBusy);
    EXPECT_LT(Clock::now() - busy_started, milliseconds(2500));

    // The device takes again: the stuck report goes out whole, then new ones.
    Bytes stuck(65, 0);
    stuck[0] = 1;
    stuck[1] = 19;
    stuck[2] = 255;
    const Bytes came = node.take_exactly(stalled + stuck.size());
    ASSERT_EQ(came.size(), stalled + stuck.size());
    EXPECT_EQ(Bytes(came.end() - 65, came.end()), stuck);
    EXPECT_EQ(write_when_free(*node.output, Bytes{4, 5, 6}), 3u);
    EXPECT_EQ(node.take(), (Bytes{4, 5, 6}));
}

TEST(HidrawOutputTest, DestroyingTheOutputDoesNotWaitForAStuckWrite) {
    FifoNode node(0);
    const std::size_t stalled = node.stall();
    const auto answer = node.output->write(Bytes{1, 2, 3}, milliseconds(100));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text(), "hidapi error: write timed out after 100 ms");
    const auto started = Clock::now();
    node.output.reset();
    EXPECT_LT(Clock::now() - started, milliseconds(2000));

    // The write returns once the device takes again, and the writer thread
    // closes the descriptor: with every writer gone the reader sees the end.
    EXPECT_EQ(node.take_exactly(stalled + 3).size(), stalled + 3);
    ::close(node.filler);
    node.filler = -1;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    bool ended = false;
    while (!ended && Clock::now() < deadline) {
        std::uint8_t byte = 0;
        ended = ::read(node.reader, &byte, 1) == 0;
        if (!ended) {
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    EXPECT_TRUE(ended) << "the writer thread kept the node open";
}

TEST(HidrawOutputTest, AWaitingWriteGoesOutOnceTheNodeTakesAgain) {
    FifoNode node(0);
    node.stall();
    std::thread reader([&] {
        std::this_thread::sleep_for(milliseconds(200));
        while (!node.take().empty()) {
        }
    });
    const auto answer = node.output->write(Bytes{1, 2, 3}, milliseconds(5000));
    reader.join();
    EXPECT_EQ(answer, 3u);
}

TEST(HidrawOutputTest, OpensANodeByPathAndReportsWhatCannotBeOpened) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("hidraw-output-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto fifo = folder / "hidraw0";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    {
        auto output = HidrawOutput::open(fifo.string());
        ASSERT_TRUE(output.has_value()) << output.error().text();
        EXPECT_EQ(output->report_length(), 0u);  // a FIFO has no report descriptor
        EXPECT_EQ(output->write(Bytes{1, 2}, milliseconds(1000)), 2u);
        Bytes got(8);
        EXPECT_EQ(::read(reader, got.data(), got.size()), 2);
    }
    ::close(reader);
    const auto missing = HidrawOutput::open((folder / "hidraw9").string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "hidapi error: Failed to open '" +
                                          (folder / "hidraw9").string() +
                                          "' for writing: No such file or directory");
    std::filesystem::remove_all(folder);
}

TEST(HidrawOutputTest, ReadsTheOutputReportLengthFromAReportDescriptor) {
    struct Case {
        const char* what;
        Bytes descriptor;
        std::size_t length;
    };
    // Usage page (vendor), usage, collection (application) ... end collection.
    const Bytes head{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    auto with_head = [&](Bytes items) {
        Bytes all = head;
        all.insert(all.end(), items.begin(), items.end());
        all.push_back(0xC0);
        return all;
    };
    const std::vector<Case> cases = {
        {"64 bytes in, 64 bytes out, no report ids: 64 + the id byte 0",
         with_head(
             {0x75, 0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02}),
         65},
        {"report id 1 with 63 bytes out",
         with_head({0x85, 0x01, 0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x91, 0x02}), 64},
        {"the longest of two numbered reports (8 and 32 bytes)",
         with_head(
             {0x75, 0x08, 0x85, 0x01, 0x95, 0x08, 0x91, 0x02, 0x85, 0x02, 0x95, 0x20, 0x91, 0x02}),
         33},
        {"one report built from several output items: 3 bits + 5 bits + 2 bytes",
         with_head({0x75, 0x01, 0x95, 0x03, 0x91, 0x02, 0x75, 0x05, 0x95, 0x01, 0x91, 0x03, 0x75,
                    0x08, 0x95, 0x02, 0x91, 0x02}),
         4},
        {"push and pop restore the report size",
         with_head({0x75, 0x08, 0xA4, 0x75, 0x10, 0xB4, 0x96, 0x10, 0x00, 0x91, 0x02}), 17},
        {"a long item is skipped whole",
         with_head({0xFE, 0x02, 0x10, 0x91, 0x02, 0x75, 0x08, 0x95, 0x04, 0x91, 0x02}), 5},
        {"input reports only", with_head({0x75, 0x08, 0x95, 0x40, 0x81, 0x02}), 0},
        {"a descriptor cut inside an item", Bytes{0x75, 0x08, 0x95, 0x02, 0x91, 0x02, 0x96, 0x01},
         3},
        {"empty", Bytes{}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_report_length(c.descriptor), c.length) << c.what;
    }
}

}  // namespace
}  // namespace veltra::hid::hidraw
