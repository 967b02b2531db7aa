/*
 * Runs a dedicated thread with its own message loop and lets other threads execute closures on it
 * synchronously. The constructor waits until that thread has created its message queue and
 * reported its id. run posts a Task that points at a closure and a promise held on the caller's
 * stack; loop runs the closure and fulfils the promise, which is why run must wait before its
 * locals go out of scope. The destructor posts WM_QUIT and joins the thread.
 */
#include "capture/windows/window_thread.hpp"

#include <future>

namespace veltra::capture::win32 {
namespace {

constexpr UINT RUN_TASK = WM_APP + 1;

struct Task {
    const std::function<void()>* body;
    std::promise<void> done;
};

}  // namespace

WindowThread::WindowThread() {
    std::promise<DWORD> started;
    std::future<DWORD> id = started.get_future();
    thread_ = std::thread([this, &started] {
        MSG message;
        // Creates the thread's message queue before anyone posts to it.
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        started.set_value(GetCurrentThreadId());
        loop();
    });
    thread_id_ = id.get();
}

WindowThread::~WindowThread() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
}

void WindowThread::run(const std::function<void()>& task) {
    // A call made from the window thread itself runs inline, because waiting on its own loop would
    // never return.
    if (GetCurrentThreadId() == thread_id_) {
        task();
        return;
    }
    Task posted{&task, {}};
    std::future<void> done = posted.done.get_future();
    if (!PostThreadMessageW(thread_id_, RUN_TASK, 0, reinterpret_cast<LPARAM>(&posted))) {
        return;
    }
    done.wait();
}

void WindowThread::loop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == RUN_TASK) {
            auto* task = reinterpret_cast<Task*>(message.lParam);
            (*task->body)();
            task->done.set_value();
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace veltra::capture::win32
