#include "hid/hid_commands.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/blocking_job.hpp"

namespace veltra::hid {
namespace {

using commands::Arguments;
using commands::AsyncBody;
using commands::CallContext;
using commands::Responder;
using Bytes = std::vector<std::uint8_t>;

struct Setting {
    commands::TaskRunner* runner;
    HidManagerSlot* slot;
    HidLibraryFactory open_library;
};

template <class T>
using Operation = std::function<std::expected<T, std::string>(const HidManager&, const Arguments&)>;

// The scan and the two connects create the manager when it is missing, so they
// recover from a failed creation at start-up; the other bodies only take it.
std::expected<HidManager, std::string> obtain_manager(const Setting& setting, bool init_first) {
    if (init_first) {
        if (auto created = setting.slot->init(setting.open_library); !created) {
            return std::unexpected(created.error());
        }
    }
    return setting.slot->get();
}

template <class T>
AsyncBody make_body(std::shared_ptr<const Setting> setting, bool init_first, std::string job_name,
                    Operation<T> operation) {
    return [setting = std::move(setting), init_first, job_name = std::move(job_name),
            operation = std::move(operation)](Arguments args, CallContext, Responder responder) {
        auto manager = obtain_manager(*setting, init_first);
        if (!manager) {
            responder.send(std::unexpected(std::move(manager.error())));
            return;
        }
        std::function<std::expected<T, std::string>()> job = [manager = std::move(*manager),
                                                              args = std::move(args), operation] {
            return operation(manager, args);
        };
        commands::answer_from_blocking_job<T>(*setting->runner, job_name, std::move(job),
                                              std::move(responder));
    };
}

// The by-key and by-serial forms of one operation differ only in the argument
// that carries the device key and in the job's name.
struct DeviceCommand {
    std::string name;  // the by-serial form is name + "_by_serial"
    std::string job_name;
    std::string serial_job_name;
};

template <class T, class MakeOperation>
void register_pair(commands::CommandDispatcher& dispatcher,
                   const std::shared_ptr<const Setting>& setting, const DeviceCommand& command,
                   MakeOperation make_operation) {
    dispatcher.register_async(
        command.name, make_body<T>(setting, false, command.job_name, make_operation("deviceKey")));
    dispatcher.register_async(
        command.name + "_by_serial",
        make_body<T>(setting, false, command.serial_job_name, make_operation("serialNumber")));
}

const std::string& text(const Arguments& args, const char* key) {
    return args.get<std::string>(key);
}

void register_discovery(commands::CommandDispatcher& dispatcher,
                        const std::shared_ptr<const Setting>& setting) {
    dispatcher.register_async(
        "scan_hid_devices",
        make_body<std::vector<HidDeviceInfo>>(
            setting, true, "扫描",
            [](const HidManager& manager,
               const Arguments&) -> std::expected<std::vector<HidDeviceInfo>, std::string> {
                return manager.list_hid_devices();
            }));
    dispatcher.register_async(
        "connect_hid_device",
        make_body<std::string>(
            setting, true, "连接", [](const HidManager& manager, const Arguments& args) {
                return manager.open_hid_device(args.get<std::uint16_t>("vendorId"),
                                               args.get<std::uint16_t>("productId"));
            }));
    dispatcher.register_async(
        "connect_hid_device_by_serial",
        make_body<std::string>(
            setting, true, "序列号连接", [](const HidManager& manager, const Arguments& args) {
                return manager.open_hid_device_by_serial(text(args, "serialNumber"));
            }));
}

void register_device_io(commands::CommandDispatcher& dispatcher,
                        const std::shared_ptr<const Setting>& setting) {
    register_pair<void>(dispatcher, setting, {"disconnect_hid_device", "断开", "序列号断开"},
                        [](const char* key) -> Operation<void> {
                            return [key](const HidManager& manager, const Arguments& args) {
                                return manager.close_hid_device(text(args, key));
                            };
                        });
    register_pair<std::size_t>(dispatcher, setting, {"write_to_hid_device", "写入", "序列号写入"},
                               [](const char* key) -> Operation<std::size_t> {
                                   return [key](const HidManager& manager, const Arguments& args) {
                                       return manager.write_hid_device(text(args, key),
                                                                       args.get<Bytes>("data"));
                                   };
                               });
    register_pair<Bytes>(dispatcher, setting, {"read_from_hid_device", "读取", "序列号读取"},
                         [](const char* key) -> Operation<Bytes> {
                             return [key](const HidManager& manager, const Arguments& args) {
                                 return manager.read_hid_device(
                                     text(args, key), args.get<std::uint64_t>("bufSize"),
                                     args.get<std::int32_t>("timeoutMs"));
                             };
                         });
    register_pair<Bytes>(dispatcher, setting,
                         {"get_hid_feature_report", "获取特性报告", "序列号特性报告"},
                         [](const char* key) -> Operation<Bytes> {
                             return [key](const HidManager& manager, const Arguments& args) {
                                 return manager.get_feature_report(
                                     text(args, key), args.get<std::uint8_t>("reportId"),
                                     args.get<std::uint64_t>("bufSize"));
                             };
                         });
    register_pair<void>(
        dispatcher, setting, {"send_hid_feature_report", "发送特性报告", "序列号发送特性报告"},
        [](const char* key) -> Operation<void> {
            return [key](const HidManager& manager, const Arguments& args) {
                return manager.send_feature_report(text(args, key), args.get<Bytes>("data"));
            };
        });
}

}  // namespace

void register_hid_commands(commands::CommandDispatcher& dispatcher, HidManagerSlot& slot,
                           HidLibraryFactory open_library) {
    const auto setting = std::make_shared<const Setting>(
        Setting{&dispatcher.runner(), &slot, std::move(open_library)});
    register_discovery(dispatcher, setting);
    register_device_io(dispatcher, setting);
}

void register_hid_commands(commands::CommandDispatcher& dispatcher) {
    register_hid_commands(dispatcher, HID_MANAGER(), open_default_hid_library);
}

}  // namespace veltra::hid
