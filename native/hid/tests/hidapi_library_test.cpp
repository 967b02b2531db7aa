// The hidapi adapter on whatever this machine has. Build machines usually have
// no HID devices, so only what holds everywhere is checked: every call through
// the adapter answers instead of crashing, and failures carry hidapi's words.
//
// Under Wine 8 hidapi's Windows backend cannot initialise at all: Wine's
// cfgmgr32.dll lacks CM_Get_Device_Interface_PropertyW, which hid_init resolves.
// On Windows that one failure is accepted and must then be reported as such.

#include "hid/hidapi_library.hpp"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hid/hid_manager.hpp"
#include "hid/simulated_library.hpp"

namespace veltra::hid {
namespace {

using ::testing::StartsWith;

#ifdef _WIN32
constexpr bool kInitMayFail = true;
#else
constexpr bool kInitMayFail = false;
#endif

// True when the library is usable; otherwise checks that it failed the one
// allowed way.
bool initialised(const HidResult<std::shared_ptr<HidLibrary>>& library) {
    if (library) {
        return true;
    }
    EXPECT_TRUE(kInitMayFail) << library.error().text();
    EXPECT_EQ(library.error().text(), "Failed to initialize hidapi");
    return false;
}

TEST(HidapiLibraryTest, EnumeratesAndReportsAMissingDeviceInItsOwnWords) {
    auto library = open_hidapi_library();
    if (!initialised(library)) {
        return;
    }
    auto manager = HidManager::create(*library);
    ASSERT_TRUE(manager.has_value()) << manager.error().text();
    for (const HidDeviceInfo& info : manager->list_hid_devices()) {
        EXPECT_FALSE(info.device_path.empty());
    }
    // No device has the reserved vendor id 0.
    const auto opened = manager->open_hid_device(0, 0x1234);
    ASSERT_FALSE(opened.has_value());
    EXPECT_THAT(opened.error(), StartsWith("连接设备失败: hidapi error: "));
    const auto by_path = (*library)->open_path("no such device path");
    ASSERT_FALSE(by_path.has_value());
    EXPECT_THAT(by_path.error().text(), StartsWith("hidapi error: "));
}

TEST(HidapiLibraryTest, AFailedInitialisationLeavesTheManagerToTheNextTry) {
    HidManagerSlot slot;
    const auto created = slot.init(open_hidapi_library);
    if (created) {
        EXPECT_TRUE(slot.get().has_value());
        return;
    }
    EXPECT_TRUE(kInitMayFail) << created.error();
    EXPECT_EQ(created.error(), "初始化HID管理器失败: Failed to initialize hidapi");
    EXPECT_EQ(slot.get().error(), "HID管理器未初始化");
}

void unset_environment(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

TEST(HidapiLibraryTest, IsTheDefaultWithoutASimulator) {
    unset_environment(kSimulatorVariable);
    auto library = open_default_hid_library();
    if (!initialised(library)) {
        return;
    }
    EXPECT_EQ(dynamic_cast<SimulatedHidLibrary*>(library->get()), nullptr);
}

}  // namespace
}  // namespace veltra::hid
