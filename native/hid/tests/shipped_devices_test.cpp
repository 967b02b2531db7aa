// The simulated device set shipped for developers: one device of each model.

#include <set>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hid/hid_manager.hpp"
#include "hid/simulated_library.hpp"

namespace veltra::hid {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a manager over the description that VELTRA_HID_SHIPPED_DEVICES names. value() throws if
// the manager cannot be created, and that fails the test.
HidManager shipped_manager() {
    return HidManager::create(std::make_shared<SimulatedHidLibrary>(VELTRA_HID_SHIPPED_DEVICES))
        .value();
}

TEST(ShippedDevicesTest, HoldOneDeviceOfEachModelWithDistinctSerials) {
    // Sixteen distinct vendor and product pairs. Comparing the sets catches a missing or extra
    // model, and the size checks below catch a model listed twice.
    const std::set<std::pair<std::uint16_t, std::uint16_t>> models = {
        {12386, 18178}, {63385, 18179}, {63385, 18180}, {63385, 18181},
        {63385, 18182}, {63385, 18183}, {63385, 18184}, {63385, 18185},
        {63385, 18192}, {13503, 65281}, {63384, 18177}, {13247, 61441},
        {63385, 18187}, {63385, 18186}, {63385, 18188}, {63385, 18189}};
    const auto infos = shipped_manager().list_hid_devices();
    std::set<std::pair<std::uint16_t, std::uint16_t>> found;
    std::set<std::string> serials;
    for (const auto& info : infos) {
        found.emplace(info.vendor_id, info.product_id);
        // ASSERT stops at the first device without a serial, because the later tests open devices
        // by their serials.
        ASSERT_TRUE(info.serial_number.has_value());
        EXPECT_FALSE(info.serial_number->empty());
        serials.insert(*info.serial_number);
    }
    EXPECT_EQ(infos.size(), 16u);
    EXPECT_EQ(found, models);
    EXPECT_EQ(serials.size(), 16u);
}

// Returns the serial of the first device with this product id, or an empty string when none
// matches or that device has no serial.
std::string serial_of(const HidManager& manager, std::uint16_t product_id) {
    for (const auto& info : manager.list_hid_devices()) {
        if (info.product_id == product_id) {
            return info.serial_number.value_or("");
        }
    }
    return "";
}

TEST(ShippedDevicesTest, TheFanControllerAnswersWithItsLedCounts) {
    const auto manager = shipped_manager();
    const std::string serial = serial_of(manager, 18186);
    // Opening by serial answers with the serial, which is the handle the read and write calls
    // take.
    ASSERT_EQ(manager.open_hid_device_by_serial(serial), serial);
    // Asks for 64 bytes and waits up to 1000 ms; value() throws if the read fails.
    const auto reply = manager.read_hid_device(serial, 64, 1000).value();
    ASSERT_EQ(reply.size(), 64u);
    // Ports 1 to 10 in bytes 2 to 11.
    EXPECT_EQ(Bytes(reply.begin() + 2, reply.begin() + 12),
              (Bytes{30, 0, 12, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ShippedDevicesTest, TheScreenLightAnswersWithItsEdgeLedCounts) {
    const auto manager = shipped_manager();
    const std::string serial = serial_of(manager, 65281);
    ASSERT_EQ(manager.open_hid_device_by_serial(serial), serial);
    const auto reply = manager.read_hid_device(serial, 5, 1000).value();
    ASSERT_EQ(reply.size(), 5u);
    EXPECT_EQ(reply[3], 60);  // LEDs along a horizontal edge
    EXPECT_EQ(reply[4], 34);  // along a vertical edge
}

TEST(ShippedDevicesTest, DevicesTakeFullLengthReports) {
    const auto manager = shipped_manager();
    const std::string serial = serial_of(manager, 18179);
    ASSERT_EQ(manager.open_hid_device_by_serial(serial), serial);
    // Five bytes are written but 65 are counted: the report goes out padded to the model's output
    // report length.
    EXPECT_EQ(manager.write_hid_device(serial, Bytes{1, 19, 255, 0, 0}), 65u);
}

}  // namespace
}  // namespace veltra::hid
