// The hidapi adapter on whatever this machine has; build machines usually have
// no HID devices at all, so only what holds everywhere is checked.

#include "hid/hidapi_library.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hid/hid_manager.hpp"

namespace veltra::hid {
namespace {

using ::testing::StartsWith;

TEST(HidapiLibraryTest, EnumeratesAndReportsAMissingDeviceInItsOwnWords) {
    auto library = open_hidapi_library();
    ASSERT_TRUE(library.has_value()) << library.error().text();
    auto manager = HidManager::create(*library);
    ASSERT_TRUE(manager.has_value()) << manager.error().text();
    for (const HidDeviceInfo& info : manager->list_hid_devices()) {
        EXPECT_FALSE(info.device_path.empty());
    }
    // No device has the reserved vendor id 0.
    const auto opened = manager->open_hid_device(0, 0x1234);
    ASSERT_FALSE(opened.has_value());
    EXPECT_THAT(opened.error(), StartsWith("连接设备失败: hidapi error: "));
}

}  // namespace
}  // namespace veltra::hid
