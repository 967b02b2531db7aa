/*
 * Runs the fixed wmic queries through a process runner and turns their output bytes into text for
 * the parsers. Each query is a static built once. run_wmic runs it and decodes standard output, or
 * standard error on a non-zero exit, through wmic_output_text, and WmicHardwareSource hands the
 * text to the matching parser. Failures are handled per method: CPU, motherboard and disks pass
 * the error text on, memory, network and sound give an empty list, and the GPU list falls back to
 * one unknown adapter.
 */
#include "hardware/wmic_source.hpp"

#include <utility>

#include "hardware/wmic_parse.hpp"
#include "platform/windows_command_line.hpp"

namespace veltra::hardware {
namespace {

WmicQuery make_query(std::vector<std::string> arguments, std::string label) {
    return WmicQuery{std::move(arguments), std::move(label)};
}

// An empty list when the query fails, the parsed list otherwise.
template <class Parse>
auto list_or_empty(platform::ProcessRunner& runner, const WmicQuery& query, Parse parse)
    -> decltype(parse(std::string_view())) {
    auto output = run_wmic(runner, query);
    if (!output) {
        // The error text is dropped here, so callers of these lists cannot tell a failed query
        // from one that found nothing.
        return {};
    }
    return parse(*output);
}

}  // namespace

std::string wmic_output_text(std::string_view bytes) {
    constexpr std::string_view utf16_mark = "\xFF\xFE";
    const bool marked = bytes.starts_with(utf16_mark);
    // Text in UTF-8 has no NUL bytes; UTF-16 of any line end has.
    if (!marked && bytes.find('\0') == std::string_view::npos) {
        return platform::decode_utf8_lossy(bytes);
    }
    if (marked) {
        bytes.remove_prefix(utf16_mark.size());
    }
    // Each pair of bytes is read low byte first, so the bytes 0x41 0x00 give u'A'. Without a
    // byte-order mark, text holding a NUL is decoded from its first byte.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    std::string text = platform::utf8_from_utf16(units);
    // An odd count leaves one byte that the loop never reads; for example, 5 bytes make 2 code
    // units and then the replacement character.
    if (bytes.size() % 2 != 0) {
        text += "\uFFFD";  // half a code unit at the end
    }
    return text;
}

// Each query is a function-local static, built once on its first call (thread-safe since C++11)
// and returned by reference for the program's lifetime.
const WmicQuery& cpu_query() {
    static const WmicQuery query =
        make_query({"cpu", "get", "Name,Manufacturer,ProcessorId", "/value"}, "获取CPU信息");
    return query;
}

const WmicQuery& gpu_query() {
    static const WmicQuery query = make_query({"path", "Win32_VideoController", "get",
                                               "Name,AdapterCompatibility,DriverVersion", "/value"},
                                              "获取GPU信息");
    return query;
}

const WmicQuery& memory_query() {
    static const WmicQuery query = make_query(
        {"memorychip", "get", "Manufacturer,Capacity,Speed,DeviceLocator,DataWidth", "/value"},
        "获取内存条信息");
    return query;
}

const WmicQuery& motherboard_query() {
    static const WmicQuery query = make_query(
        {"baseboard", "get", "Manufacturer,Product,SerialNumber", "/value"}, "获取主板信息");
    return query;
}

const WmicQuery& network_query() {
    static const WmicQuery query =
        make_query({"path", "Win32_NetworkAdapter", "get",
                    "Name,Manufacturer,MACAddress,NetConnectionStatus", "/value"},
                   "获取网络适配器信息");
    return query;
}

const WmicQuery& sound_query() {
    static const WmicQuery query =
        make_query({"sounddev", "get", "Name,Manufacturer,Status", "/value"}, "获取声卡信息");
    return query;
}

const WmicQuery& disk_query() {
    static const WmicQuery query = make_query(
        {"diskdrive", "get", "Model,Manufacturer,SerialNumber,Size,Capabilities", "/value"},
        "获取硬盘信息");
    return query;
}

std::expected<std::string, std::string> run_wmic(platform::ProcessRunner& runner,
                                                 const WmicQuery& query) {
    platform::RunResult result = runner.run("wmic", query.arguments);
    if (!result) {
        return std::unexpected("执行 wmic " + query.label + " 失败: " + result.error());
    }
    // Standard error is decoded only on a non-zero exit; after a zero exit it is ignored even if
    // it holds text.
    if (result->exit_code != 0) {
        return std::unexpected("wmic " + query.label +
                               " 返回错误: " + wmic_output_text(result->stderr_bytes));
    }
    return wmic_output_text(result->stdout_bytes);
}

// runner_ is held by reference, so the runner must outlive this source; core_count may be an empty
// function.
WmicHardwareSource::WmicHardwareSource(platform::ProcessRunner& runner, CoreCount core_count)
    : runner_(runner), core_count_(std::move(core_count)) {}

std::expected<CpuInfo, std::string> WmicHardwareSource::get_cpu_info() {
    auto output = run_wmic(runner_, cpu_query());
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }
    CpuInfo cpu = parse_cpu_info(*output);
    // An empty core_count callback gives 0 cores; otherwise the callback is called again on every
    // get_cpu_info.
    cpu.cores = core_count_ ? core_count_() : 0;
    return cpu;
}

std::vector<GpuInfo> WmicHardwareSource::get_gpu_info() {
    auto output = run_wmic(runner_, gpu_query());
    if (!output) {
        // A failed run also yields one unknown adapter, the same fallback the parser uses, so this
        // list is never empty.
        return {unknown_display_adapter()};
    }
    return parse_gpu_info(*output);
}

std::vector<MemoryStick> WmicHardwareSource::get_memory_sticks() {
    return list_or_empty(runner_, memory_query(), parse_memory_sticks);
}

std::expected<Motherboard, std::string> WmicHardwareSource::get_motherboard_info() {
    auto output = run_wmic(runner_, motherboard_query());
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }
    return parse_motherboard_info(*output);
}

std::vector<NetworkAdapter> WmicHardwareSource::get_network_adapters() {
    return list_or_empty(runner_, network_query(), parse_network_adapters);
}

std::vector<SoundDevice> WmicHardwareSource::get_sound_devices() {
    return list_or_empty(runner_, sound_query(), parse_sound_devices);
}

std::expected<std::vector<PhysicalDisk>, std::string> WmicHardwareSource::get_physical_disks() {
    auto output = run_wmic(runner_, disk_query());
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }
    return parse_physical_disks(*output);
}

}  // namespace veltra::hardware
