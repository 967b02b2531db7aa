// A child program for the process-runner tests.
//   test_child argv ARG...            each ARG as the child received it, followed by a NUL byte
//   test_child exit CODE OUT ERR      writes OUT to stdout and ERR to stderr, exits with CODE;
//                                     each "<FF>" in them is written as the byte 0xFF, which
//                                     no Windows argument can carry
//   test_child flood BYTES            BYTES bytes to stdout and as many to stderr, interleaved
//   test_child sleep MILLISECONDS
// On Windows the arguments are taken from the command line with CommandLineToArgvW
// and written as UTF-8, so the test sees exactly what a Windows program would get.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

enum class Stream { Out, Err };

void write_all(Stream stream, std::string_view bytes) {
#ifdef _WIN32
    HANDLE handle = ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr)) {
            std::exit(90);
        }
        bytes.remove_prefix(written);
    }
#else
    const int fd = stream == Stream::Out ? 1 : 2;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) {
            std::exit(90);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
#endif
}

std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int index = 0; index < count; ++index) {
        const int length =
            ::WideCharToMultiByte(CP_UTF8, 0, wide[index], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, wide[index], -1, text.data(), length, nullptr, nullptr);
        result.push_back(text);
    }
    ::LocalFree(wide);
    return result;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

std::string with_raw_bytes(std::string text) {
    const std::string marker = "<FF>";
    for (auto found = text.find(marker); found != std::string::npos; found = text.find(marker)) {
        text.replace(found, marker.size(), "\xFF");
    }
    return text;
}

void flood(std::size_t bytes) {
    const std::string chunk(4096, 'x');
    std::size_t left = bytes;
    while (left > 0) {
        const std::size_t size = std::min(left, chunk.size());
        write_all(Stream::Out, std::string_view(chunk).substr(0, size));
        write_all(Stream::Err, std::string_view(chunk).substr(0, size));
        left -= size;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = arguments(argc, argv);
    if (args.size() < 2) {
        return 64;
    }
    const std::string& mode = args[1];
    if (mode == "argv") {
        for (std::size_t index = 2; index < args.size(); ++index) {
            write_all(Stream::Out, args[index]);
            write_all(Stream::Out, std::string_view("\0", 1));
        }
        return 0;
    }
    if (mode == "exit" && args.size() == 5) {
        write_all(Stream::Out, with_raw_bytes(args[3]));
        write_all(Stream::Err, with_raw_bytes(args[4]));
        return std::atoi(args[2].c_str());
    }
    if (mode == "flood" && args.size() == 3) {
        flood(static_cast<std::size_t>(std::strtoull(args[2].c_str(), nullptr, 10)));
        return 0;
    }
    if (mode == "sleep" && args.size() == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(args[2].c_str())));
        return 0;
    }
    return 64;
}
