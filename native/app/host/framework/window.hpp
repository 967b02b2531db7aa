#pragma once
// A window of the application, found by its label: show, hide, focus, the
// taskbar entry and the interception of close requests.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QRect>
#include <QWidget>

#include "app/context/app_context.hpp"

class QWebEngineView;

namespace veltra::app::framework {

enum class WindowEventKind { CloseRequested, Moved, Resized, FocusChanged };

class WindowEvent {
  public:
    explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
    WindowEventKind kind() const { return kind_; }
    // Only meaningful for a close request: the window stays open.
    void prevent_close() { close_prevented_ = true; }
    bool close_prevented() const { return close_prevented_; }

  private:
    WindowEventKind kind_;
    bool close_prevented_ = false;
};

class Window;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;

// The top-level widget; closing is routed through the window's handlers.
class HostWidget final : public QWidget {
    Q_OBJECT
  public:
    HostWidget(Window& window, const std::function<bool()>& exiting);

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    Window& window_;
    std::function<bool()> exiting_;
};

class Window {
  public:
    // `exiting` tells whether the application is on its way out: a close
    // request then goes through, whatever the handlers say.
    Window(const WindowConfig& config, std::function<bool()> exiting);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const { return label_; }
    void show();
    void hide();
    void set_focus();
    void set_skip_taskbar(bool skip);
    bool is_visible() const;
    // Shown, not minimised, and mapped by the window system.
    bool is_on_screen() const;
    // Calls `done(true)` once the window is on screen, or `done(false)` when
    // it is not after `limit`.
    void when_on_screen(std::function<void(bool)> done, std::chrono::milliseconds limit);
    bool skips_taskbar() const { return skip_taskbar_; }

    void on_window_event(WindowEventHandler handler);

    QWidget& widget() { return *widget_; }
    QWebEngineView& view() { return *view_; }

    // Called by the widget.
    void deliver(WindowEvent& event);

  private:
    void apply(const WindowConfig& config);
    void apply_taskbar_flag();
    // Centred on the screen where the frame fits, else at the top-left of
    // the available area on that axis: the title bar stays within reach.
    void place_on_screen();

    std::string label_;
    bool skip_taskbar_ = false;
    // The client area's place on the screen while the window is hidden.
    std::optional<QRect> geometry_when_hidden_;
    std::vector<WindowEventHandler> handlers_;
    std::unique_ptr<HostWidget> widget_;
    QWebEngineView* view_ = nullptr;  // owned by the widget
};

}  // namespace veltra::app::framework
