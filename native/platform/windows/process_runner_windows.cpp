// Children through CreateProcessW without a console window. Their output
// comes through overlapped named pipes that one thread drains together, so a
// child that fills one stream while we wait on the other cannot stall, and a
// time-out can stop the reads at any moment. A child started without waiting
// is held by its process handle; a thread of its own waits on a copy of that
// handle and tells its end, unless `terminate` called from another child's
// on_exit told it first.

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/detached_children.hpp"
#include "platform/process_runner.hpp"
#include "platform/windows_command_line.hpp"

namespace veltra::platform {

namespace {

using Clock = std::chrono::steady_clock;

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (valid()) {
            ::CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

std::wstring wide(std::string_view text) {
    const std::u16string units = utf16_from_utf8(text);
    return std::wstring(units.begin(), units.end());
}

std::string windows_error_text(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return fmt::format("Windows error {}", error);
    }
    std::u16string text(buffer, buffer + length);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) {
        text.pop_back();
    }
    return utf8_from_utf16(text);
}

std::string last_error_text() {
    return windows_error_text(::GetLastError());
}

SECURITY_ATTRIBUTES inheritable() {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.bInheritHandle = TRUE;
    return attributes;
}

std::expected<Handle, std::string> open_null_device() {
    SECURITY_ATTRIBUTES attributes = inheritable();
    Handle device(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!device.valid()) {
        return std::unexpected(last_error_text());
    }
    return device;
}

struct Pipe {
    Handle read_end;   // ours: overlapped, not inherited
    Handle write_end;  // the child's: inheritable
};

std::expected<Pipe, std::string> make_pipe() {
    static std::atomic<unsigned long> serial{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring name =
            wide(fmt::format(R"(\\.\pipe\veltra-runner-{}-{}-{})", ::GetCurrentProcessId(),
                             ::GetTickCount64(), serial.fetch_add(1)));
        Handle read_end(::CreateNamedPipeW(
            name.c_str(),
            PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
            65536, 0, nullptr));
        if (!read_end.valid()) {
            if (::GetLastError() == ERROR_ACCESS_DENIED) {
                continue;  // the name is taken
            }
            return std::unexpected(last_error_text());
        }
        SECURITY_ATTRIBUTES attributes = inheritable();
        Handle write_end(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!write_end.valid()) {
            return std::unexpected(last_error_text());
        }
        return Pipe{std::move(read_end), std::move(write_end)};
    }
    return std::unexpected(std::string("no free pipe name"));
}

// Limits what the child inherits to its own three streams: children started
// at the same time by other threads must not keep each other's pipes open, and
// none may hold the host's handles (the web engine's pipes and files) for as
// long as it runs. Without the list a child is not started at all.
class InheritList {
  public:
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (size == 0 || !::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            error_ = last_error_text();
            return;
        }
        list_ = list;
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         handles_.data(), handles_.size() * sizeof(HANDLE), nullptr,
                                         nullptr)) {
            error_ = last_error_text();
            ::DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritList() {
        if (list_ != nullptr) {
            ::DeleteProcThreadAttributeList(list_);
        }
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }
    // Why there is no list.
    const std::string& error() const { return error_; }

  private:
    std::vector<HANDLE> handles_;
    std::string error_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

struct ChildStreams {
    HANDLE input;
    HANDLE output;
    HANDLE error;
};

struct Child {
    Handle process;
    DWORD id = 0;
};

std::vector<HANDLE> distinct(const ChildStreams& streams) {
    std::vector<HANDLE> handles{streams.input};
    for (HANDLE handle : {streams.output, streams.error}) {
        if (std::find(handles.begin(), handles.end(), handle) == handles.end()) {
            handles.push_back(handle);
        }
    }
    return handles;
}

std::expected<Child, std::string> create_child(const std::string& program,
                                               const std::vector<std::string>& arguments,
                                               const ChildStreams& streams) {
    if (auto checked = check_command(program, arguments); !checked) {
        return std::unexpected(checked.error());
    }
    auto line = windows_command_line(program, arguments);
    if (!line) {
        return std::unexpected(line.error());
    }
    std::wstring command_line = wide(*line);

    InheritList inherit(distinct(streams));
    if (inherit.get() == nullptr) {
        return std::unexpected(inherit.error());
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams.input;
    startup.StartupInfo.hStdOutput = streams.output;
    startup.StartupInfo.hStdError = streams.error;
    startup.lpAttributeList = inherit.get();
    const DWORD flags = CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
    PROCESS_INFORMATION created{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                          nullptr, &startup.StartupInfo, &created)) {
        return std::unexpected(last_error_text());
    }
    ::CloseHandle(created.hThread);
    return Child{Handle(created.hProcess), created.dwProcessId};
}

DWORD milliseconds_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    return static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
}

// One end of a pipe read with overlapped I/O; a read is always pending while open.
class PipeReader {
  public:
    PipeReader(Handle pipe, std::string& sink)
        : pipe_(std::move(pipe)),
          event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          sink_(sink) {
        overlapped_.hEvent = event_.get();
        open_ = event_.valid();
        if (open_) {
            issue_read();
        }
    }
    ~PipeReader() { cancel(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    bool open() const { return open_; }
    HANDLE event() const { return event_.get(); }

    // Collects the completed read and starts the next one.
    void complete() {
        DWORD count = 0;
        pending_ = false;
        if (!::GetOverlappedResult(pipe_.get(), &overlapped_, &count, FALSE)) {
            open_ = false;
            return;
        }
        sink_.append(buffer_.data(), count);
        issue_read();
    }

    // Stops a pending read and waits until the system no longer uses the buffer.
    void cancel() {
        if (pending_) {
            ::CancelIoEx(pipe_.get(), &overlapped_);
            DWORD count = 0;
            ::GetOverlappedResult(pipe_.get(), &overlapped_, &count, TRUE);
            pending_ = false;
        }
        open_ = false;
    }

  private:
    void issue_read() {
        if (::ReadFile(pipe_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr,
                       &overlapped_) ||
            ::GetLastError() == ERROR_IO_PENDING) {
            pending_ = true;  // an immediate completion signals the event as well
            return;
        }
        open_ = false;  // broken pipe: the child's side is closed
    }

    Handle pipe_;
    Handle event_;
    std::string& sink_;
    OVERLAPPED overlapped_{};
    std::array<char, 65536> buffer_{};
    bool pending_ = false;
    bool open_ = false;
};

// Drains both readers until both end or the deadline passes; true when both ended.
bool drain_until(std::array<PipeReader*, 2> readers, Clock::time_point deadline) {
    while (true) {
        std::vector<HANDLE> events;
        std::vector<PipeReader*> waiting;
        for (PipeReader* reader : readers) {
            if (reader->open()) {
                events.push_back(reader->event());
                waiting.push_back(reader);
            }
        }
        if (events.empty()) {
            return true;
        }
        const DWORD signalled = ::WaitForMultipleObjects(
            static_cast<DWORD>(events.size()), events.data(), FALSE, milliseconds_until(deadline));
        if (signalled >= WAIT_OBJECT_0 + events.size()) {
            return false;
        }
        waiting[signalled - WAIT_OBJECT_0]->complete();
    }
}

void end_child(const Child& child) {
    ::TerminateProcess(child.process.get(), 1);
    ::WaitForSingleObject(child.process.get(), 5000);
}

RunResult finish(const std::string& program, const Child& child, Clock::time_point deadline,
                 std::chrono::milliseconds timeout, ProcessResult result) {
    if (::WaitForSingleObject(child.process.get(), milliseconds_until(deadline)) != WAIT_OBJECT_0) {
        end_child(child);
        return std::unexpected(timed_out_text(program, timeout));
    }
    DWORD code = 0;
    ::GetExitCodeProcess(child.process.get(), &code);
    result.exit_code = static_cast<int>(code);
    return result;
}

RunResult run_discarded(const std::string& program, const std::vector<std::string>& arguments,
                        Clock::time_point deadline, std::chrono::milliseconds timeout) {
    auto device = open_null_device();
    if (!device) {
        return std::unexpected(device.error());
    }
    auto child = create_child(program, arguments, {device->get(), device->get(), device->get()});
    if (!child) {
        return std::unexpected(child.error());
    }
    return finish(program, *child, deadline, timeout, ProcessResult{});
}

RunResult run_captured(const std::string& program, const std::vector<std::string>& arguments,
                       Clock::time_point deadline, std::chrono::milliseconds timeout) {
    auto input = open_null_device();
    if (!input) {
        return std::unexpected(input.error());
    }
    auto out = make_pipe();
    auto err = make_pipe();
    if (!out || !err) {
        return std::unexpected(!out ? out.error() : err.error());
    }
    auto child = create_child(program, arguments,
                              {input->get(), out->write_end.get(), err->write_end.get()});
    if (!child) {
        return std::unexpected(child.error());
    }
    // Only the child may hold the writing ends now, so its end closes the pipes.
    out->write_end.reset();
    err->write_end.reset();

    ProcessResult result;
    PipeReader out_reader(std::move(out->read_end), result.stdout_bytes);
    PipeReader err_reader(std::move(err->read_end), result.stderr_bytes);
    if (!drain_until({&out_reader, &err_reader}, deadline)) {
        end_child(*child);
        return std::unexpected(timed_out_text(program, timeout));
    }
    return finish(program, *child, deadline, timeout, std::move(result));
}

// Never destroyed: the threads that wait for the children may outlive the
// runner at the exit.
DetachedChildren<Handle>& detached_children() {
    static auto* children = new DetachedChildren<Handle>;
    return *children;
}

// The exit code that `terminate` gives a child.
constexpr UINT terminated_code = 1;

std::expected<bool, std::string> kill_child(const Handle& process) {
    if (::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
        return false;  // ended on its own
    }
    if (::TerminateProcess(process.get(), terminated_code)) {
        return true;
    }
    const DWORD error = ::GetLastError();
    // Refused for a process that is ending on its own meanwhile.
    if (::WaitForSingleObject(process.get(), 1000) == WAIT_OBJECT_0) {
        return false;
    }
    return std::unexpected(windows_error_text(error));
}

// A child that TerminateProcess reached ends with its code; one that ended
// first keeps its own.
auto looker(ProcessId pid) {
    return [pid](const Handle& process, bool signalled) -> std::optional<Ended> {
        if (::WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD code = 0;
        if (!::GetExitCodeProcess(process.get(), &code)) {
            return Ended{};
        }
        const bool ours = signalled && code == terminated_code;
        return Ended{DetachedExit{pid, static_cast<int>(code), false, ours}};
    };
}

// The watcher's own handle of the child: whoever tells the child's end closes
// the runner's one, perhaps before the watcher has begun to wait.
std::expected<Handle, std::string> waitable_copy(const Handle& process) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), process.get(), ::GetCurrentProcess(), &copy,
                           SYNCHRONIZE, FALSE, 0)) {
        return std::unexpected(last_error_text());
    }
    return Handle(copy);
}

class WindowsProcessRunner final : public ProcessRunner {
  public:
    RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                  const RunOptions& options) override {
        const auto deadline = Clock::now() + options.timeout;
        if (options.output == OutputMode::Discard) {
            return run_discarded(program, arguments, deadline, options.timeout);
        }
        return run_captured(program, arguments, deadline, options.timeout);
    }

    std::expected<ProcessId, std::string> start_detached(const std::string& program,
                                                         const std::vector<std::string>& arguments,
                                                         ExitHandler on_exit) override {
        auto device = open_null_device();
        if (!device) {
            return std::unexpected(device.error());
        }
        auto child =
            create_child(program, arguments, {device->get(), device->get(), device->get()});
        if (!child) {
            return std::unexpected(child.error());
        }
        const auto pid = static_cast<ProcessId>(child->id);
        auto waitable = waitable_copy(child->process);
        if (!waitable) {
            ::TerminateProcess(child->process.get(), terminated_code);
            return std::unexpected("cannot watch the child: " + waitable.error());
        }
        detached_children().add(pid, std::move(child->process), std::move(on_exit));
        try {
            std::thread([pid, process = std::move(*waitable)] {
                ::WaitForSingleObject(process.get(), INFINITE);
                (void)detached_children().report(pid, looker(pid));
            }).detach();
        } catch (const std::system_error& failure) {
            if (auto unwatched = detached_children().forget(pid)) {
                ::TerminateProcess(unwatched->get(), terminated_code);
            }
            return std::unexpected("cannot watch the child: " + failure.code().message());
        }
        return pid;
    }

    std::expected<void, std::string> terminate(ProcessId pid) override {
        return detached_children().end(pid, kill_child, looker(pid),
                                       std::chrono::milliseconds(5000));
    }
};

}  // namespace

ProcessRunner& system_process_runner() {
    static WindowsProcessRunner runner;
    return runner;
}

}  // namespace veltra::platform
