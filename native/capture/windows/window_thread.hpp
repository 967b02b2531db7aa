#pragma once
// A thread that owns windows and dispatches their messages. The commands run
// on a thread that pumps no messages, so a window made there would hold up
// every sender of a broadcast message; the overlay's window lives here instead
// and the commands hand their window work over and wait for it.

#include <windows.h>

#include <functional>
#include <thread>

namespace veltra::capture::win32 {

class WindowThread {
  public:
    WindowThread();
    ~WindowThread();
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    // Runs `task` on the window thread and returns when it is done.
    void run(const std::function<void()>& task);

  private:
    void loop();

    std::thread thread_;
    DWORD thread_id_ = 0;
};

}  // namespace veltra::capture::win32
