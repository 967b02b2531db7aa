#include "hid/hid_commands.hpp"

#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "commands/blocking_job.hpp"
#include "commands/dispatcher.hpp"
#include "hid/device_lines.hpp"
#include "hid/opens_under_way.hpp"
#include "hid/shared_answers.hpp"

namespace veltra::hid {
namespace {

using commands::Arguments;
using commands::AsyncBody;
using commands::CallContext;
using commands::Responder;
using Bytes = std::vector<std::uint8_t>;

// The one line of the library-wide calls.
const std::string kLibraryLine = "library";

struct Setting {
    Setting(commands::TaskRunner& runner, HidManagerSlot& manager_slot, HidLibraryFactory open)
        : slot(&manager_slot),
          open_library(std::move(open)),
          on_pool([&runner](DeviceLines::Call call) { runner.spawn_blocking(std::move(call)); }),
          device_lines(on_pool, kMaxWaitingDeviceCalls),
          library_line(on_pool, 0) {}

    HidManagerSlot* slot;
    HidLibraryFactory open_library;
    DeviceLines::Post on_pool;
    DeviceLines device_lines;  // a line per device key
    DeviceLines library_line;  // opens and scans, unbounded: they share answers
    SharedAnswers shared;      // opens and scans under way
    OpensUnderWay opens;       // by the device key they store their handle under
};

template <class T>
using Operation = std::function<std::expected<T, std::string>(const HidManager&, const Arguments&)>;

// The scan and the two connects create the manager when it is missing, so they
// recover from a failed creation at start-up; the other bodies only take it.
std::expected<HidManager, std::string> obtain_manager(Setting& setting, bool init_first) {
    if (init_first) {
        if (auto created = setting.slot->init(setting.open_library); !created) {
            return std::unexpected(created.error());
        }
    }
    return setting.slot->get();
}

template <class T>
commands::Job<T> job_of(HidManager manager, Arguments args, Operation<T> operation) {
    return [manager = std::move(manager), args = std::move(args),
            operation = std::move(operation)] { return operation(manager, args); };
}

const std::string& text(const Arguments& args, const char* key) {
    return args.get<std::string>(key);
}

std::string device_busy(std::string_view failure_prefix) {
    return fmt::format("{}Device busy: {} calls already waiting", failure_prefix,
                       kMaxWaitingDeviceCalls);
}

// A call of one device: queued in the line of its key.
struct DeviceCall {
    std::string job_name;
    const char* key_argument;         // "deviceKey" or "serialNumber"
    std::string_view failure_prefix;  // of the answer when the line is full
    DeviceLines::Bound bound;
    // A disconnect takes effect after the opens of its key asked before it.
    bool after_opens = false;
};

// Holds the device's line until the opens of `key` asked up to `latest` have
// answered, then runs `run` on the pool: the calls asked after it stay behind it.
DeviceLines::HeldCall after_opens(std::shared_ptr<Setting> setting, std::string key,
                                  OpensUnderWay::Ticket latest, DeviceLines::Call run) {
    return [setting = std::move(setting), key = std::move(key), latest,
            run = std::move(run)](DeviceLines::Done done) mutable {
        setting->opens.after(key, latest, [setting, run = std::move(run), done]() mutable {
            setting->on_pool([run = std::move(run), done] {
                run();
                done();
            });
        });
    };
}

// Takes the manager when the call runs: a disconnect held behind an open may
// be waiting for the very open that creates it.
template <class T>
DeviceLines::Call run_taking_manager(std::shared_ptr<Setting> setting, std::string job_name,
                                     Arguments args, Operation<T> operation, Responder responder) {
    return [setting = std::move(setting), name = std::move(job_name), args = std::move(args),
            operation = std::move(operation), responder = std::move(responder)] {
        auto manager = obtain_manager(*setting, false);
        if (!manager) {
            responder.send(std::unexpected(std::move(manager.error())));
            return;
        }
        responder.send(commands::answer_of_job<T>(name, job_of<T>(*manager, args, operation)));
    };
}

template <class T>
AsyncBody device_body(std::shared_ptr<Setting> setting, DeviceCall call, Operation<T> operation) {
    return [setting = std::move(setting), call = std::move(call), operation = std::move(operation)](
               Arguments args, CallContext, Responder responder) {
        std::string key = text(args, call.key_argument);
        // The opens under way come first: an open that is creating the manager
        // stores its handle once it has, and the disconnect closes it then.
        if (const auto opening = call.after_opens ? setting->opens.latest(key) : std::nullopt) {
            auto held = after_opens(setting, key, *opening,
                                    run_taking_manager<T>(setting, call.job_name, std::move(args),
                                                          operation, std::move(responder)));
            setting->device_lines.add_held(key, held, DeviceLines::Bound::Unbounded);
            return;
        }
        auto manager = obtain_manager(*setting, false);
        if (!manager) {
            responder.send(std::unexpected(std::move(manager.error())));
            return;
        }
        DeviceLines::Call run = [job = job_of<T>(std::move(*manager), std::move(args), operation),
                                 name = call.job_name, responder] {
            responder.send(commands::answer_of_job<T>(name, job));
        };
        if (setting->device_lines.add(key, run, call.bound) == DeviceLines::Admission::Full) {
            responder.send(std::unexpected(device_busy(call.failure_prefix)));
        }
    };
}

// A call of the library as a whole. The callers asking for the same `share`
// while it is under way wait for its one answer. An open names the device key
// it stores its handle under (`opens`), so that a disconnect of that key asked
// meanwhile waits for it; a scan names none.
template <class T>
struct LibraryCall {
    std::string command;
    std::string job_name;
    std::function<std::string(const Arguments&)> share;
    std::function<std::optional<std::string>(const Arguments&)> opens;
    Operation<T> operation;
};

// Runs on the library's line, so on the blocking pool: creating a missing
// manager there, as the scan and the connects do, waits on the library. A
// creation that throws (the library's start, its first enumeration, memory)
// is answered as the dispatcher answers a body that throws.
template <class T>
commands::CommandAnswer library_answer(Setting& setting, const LibraryCall<T>& call,
                                       const Arguments& args) {
    try {
        auto manager = obtain_manager(setting, true);
        if (!manager) {
            return std::unexpected(std::move(manager.error()));
        }
        return commands::answer_of_job<T>(call.job_name,
                                          job_of<T>(std::move(*manager), args, call.operation));
    } catch (const std::exception& failure) {
        return std::unexpected(commands::failure_text(call.command, failure.what()));
    } catch (...) {
        return std::unexpected(commands::failure_text(call.command, "unknown error"));
    }
}

// Ends a library call however its work ends: the callers sharing it are
// answered, with a failure when the work left without an answer, and its open
// no longer counts as under way. Else the next callers of the share would join
// a call that never answers, and a disconnect of its key would wait for ever.
class LibraryCallEnd {
  public:
    LibraryCallEnd(Setting& setting, const std::string& command, const std::string& share,
                   const std::optional<std::string>& opened,
                   std::optional<OpensUnderWay::Ticket> ticket)
        : setting_(setting), command_(command), share_(share), opened_(opened), ticket_(ticket) {}
    LibraryCallEnd(const LibraryCallEnd&) = delete;
    LibraryCallEnd& operator=(const LibraryCallEnd&) = delete;

    void answer(const commands::CommandAnswer& answer) {
        answered_ = true;
        setting_.shared.answer(share_, answer);
    }

    ~LibraryCallEnd() {
        try {
            if (!answered_) {
                setting_.shared.answer(
                    share_, std::unexpected(commands::failure_text(command_, "unknown error")));
            }
        } catch (...) {
        }
        if (ticket_) {
            try {
                setting_.opens.end(*opened_, *ticket_);
            } catch (...) {
            }
        }
    }

  private:
    Setting& setting_;
    const std::string& command_;
    const std::string& share_;
    const std::optional<std::string>& opened_;
    std::optional<OpensUnderWay::Ticket> ticket_;
    bool answered_ = false;
};

template <class T>
AsyncBody library_body(std::shared_ptr<Setting> setting, LibraryCall<T> library_call) {
    auto call = std::make_shared<const LibraryCall<T>>(std::move(library_call));
    return [setting = std::move(setting), call](Arguments args, CallContext, Responder responder) {
        std::string share = call->share(args);
        if (!setting->shared.join(share, std::move(responder))) {
            return;
        }
        std::optional<std::string> opened = call->opens(args);
        std::optional<OpensUnderWay::Ticket> ticket;
        if (opened) {
            ticket = setting->opens.begin(*opened);
        }
        DeviceLines::Call run = [setting, call, args = std::move(args), share = std::move(share),
                                 opened = std::move(opened), ticket] {
            LibraryCallEnd end(*setting, call->command, share, opened, ticket);
            end.answer(library_answer(*setting, *call, args));
        };
        setting->library_line.add(kLibraryLine, run, DeviceLines::Bound::Unbounded);
    };
}

std::string ids_key(const Arguments& args) {
    return device_key(args.get<std::uint16_t>("vendorId"), args.get<std::uint16_t>("productId"));
}

// Started in place, as the device calls are (register_pair): an open asked
// before a disconnect of the same device is under way by the time the
// disconnect looks for it. None of these bodies waits: the creation of a
// missing manager, too, runs on the library's line.
template <class T>
void register_library_call(commands::CommandDispatcher& dispatcher,
                           const std::shared_ptr<Setting>& setting, LibraryCall<T> call) {
    const std::string name = call.command;
    dispatcher.register_async(name, library_body<T>(setting, std::move(call)),
                              commands::CommandDispatcher::Start::InPlace);
}

void register_discovery(commands::CommandDispatcher& dispatcher,
                        const std::shared_ptr<Setting>& setting) {
    register_library_call<std::vector<HidDeviceInfo>>(
        dispatcher, setting,
        {"scan_hid_devices", "扫描", [](const Arguments&) { return std::string("scan"); },
         [](const Arguments&) -> std::optional<std::string> { return std::nullopt; },
         [](const HidManager& manager,
            const Arguments&) -> std::expected<std::vector<HidDeviceInfo>, std::string> {
             return manager.list_hid_devices();
         }});
    register_library_call<std::string>(
        dispatcher, setting,
        {"connect_hid_device", "连接",
         [](const Arguments& args) { return "open " + ids_key(args); },
         [](const Arguments& args) -> std::optional<std::string> { return ids_key(args); },
         [](const HidManager& manager, const Arguments& args) {
             return manager.open_hid_device(args.get<std::uint16_t>("vendorId"),
                                            args.get<std::uint16_t>("productId"));
         }});
    register_library_call<std::string>(
        dispatcher, setting,
        {"connect_hid_device_by_serial", "序列号连接",
         [](const Arguments& args) { return "open serial " + text(args, "serialNumber"); },
         [](const Arguments& args) -> std::optional<std::string> {
             return text(args, "serialNumber");
         },
         [](const HidManager& manager, const Arguments& args) {
             return manager.open_hid_device_by_serial(text(args, "serialNumber"));
         }});
}

// The by-key and by-serial forms of one operation differ only in the argument
// that carries the device key and in the job's name.
struct DeviceCommand {
    std::string name;  // the by-serial form is name + "_by_serial"
    std::string job_name;
    std::string serial_job_name;
    std::string_view failure_prefix;
    DeviceLines::Bound bound = DeviceLines::Bound::Bounded;
    bool after_opens = false;
};

template <class T, class MakeOperation>
void register_pair(commands::CommandDispatcher& dispatcher, const std::shared_ptr<Setting>& setting,
                   const DeviceCommand& command, MakeOperation make_operation) {
    const auto form = [&](const std::string& job_name, const char* key_argument) {
        return device_body<T>(
            setting,
            {job_name, key_argument, command.failure_prefix, command.bound, command.after_opens},
            make_operation(key_argument));
    };
    // Started in place, so that each call joins its device's line in the order it came.
    constexpr auto in_place = commands::CommandDispatcher::Start::InPlace;
    dispatcher.register_async(command.name, form(command.job_name, "deviceKey"), in_place);
    dispatcher.register_async(command.name + "_by_serial",
                              form(command.serial_job_name, "serialNumber"), in_place);
}

void register_device_io(commands::CommandDispatcher& dispatcher,
                        const std::shared_ptr<Setting>& setting) {
    // A disconnect is never refused, so that a device can always be let go of,
    // and takes effect after the opens of its device asked before it.
    register_pair<void>(
        dispatcher, setting,
        {"disconnect_hid_device", "断开", "序列号断开", "", DeviceLines::Bound::Unbounded, true},
        [](const char* key) -> Operation<void> {
            return [key](const HidManager& manager, const Arguments& args) {
                return manager.close_hid_device(text(args, key));
            };
        });
    register_pair<std::size_t>(
        dispatcher, setting, {"write_to_hid_device", "写入", "序列号写入", kWriteFailed},
        [](const char* key) -> Operation<std::size_t> {
            return [key](const HidManager& manager, const Arguments& args) {
                return manager.write_hid_device(text(args, key), args.get<Bytes>("data"));
            };
        });
    register_pair<Bytes>(
        dispatcher, setting, {"read_from_hid_device", "读取", "序列号读取", kReadFailed},
        [](const char* key) -> Operation<Bytes> {
            return [key](const HidManager& manager, const Arguments& args) {
                return manager.read_hid_device(text(args, key), args.get<std::uint64_t>("bufSize"),
                                               args.get<std::int32_t>("timeoutMs"));
            };
        });
    register_pair<Bytes>(
        dispatcher, setting,
        {"get_hid_feature_report", "获取特性报告", "序列号特性报告", kGetFeatureFailed},
        [](const char* key) -> Operation<Bytes> {
            return [key](const HidManager& manager, const Arguments& args) {
                return manager.get_feature_report(text(args, key),
                                                  args.get<std::uint8_t>("reportId"),
                                                  args.get<std::uint64_t>("bufSize"));
            };
        });
    register_pair<void>(
        dispatcher, setting,
        {"send_hid_feature_report", "发送特性报告", "序列号发送特性报告", kSendFeatureFailed},
        [](const char* key) -> Operation<void> {
            return [key](const HidManager& manager, const Arguments& args) {
                return manager.send_feature_report(text(args, key), args.get<Bytes>("data"));
            };
        });
}

}  // namespace

void register_hid_commands(commands::CommandDispatcher& dispatcher, HidManagerSlot& slot,
                           HidLibraryFactory open_library) {
    const auto setting =
        std::make_shared<Setting>(dispatcher.runner(), slot, std::move(open_library));
    register_discovery(dispatcher, setting);
    register_device_io(dispatcher, setting);
}

void register_hid_commands(commands::CommandDispatcher& dispatcher) {
    register_hid_commands(dispatcher, HID_MANAGER(), open_default_hid_library);
}

}  // namespace veltra::hid
