#include "app/host/framework/window.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWindow>

#include "app/core/window_placement.hpp"
#include "app/host/qt/qt_owned.hpp"

namespace veltra::app::framework {
namespace {

Qt::WindowFlags flags_for(const WindowConfig& config) {
    Qt::WindowFlags flags =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    flags.setFlag(Qt::WindowCloseButtonHint, config.closable);
    flags.setFlag(Qt::WindowMinimizeButtonHint, config.minimizable);
    flags.setFlag(Qt::WindowMaximizeButtonHint, config.maximizable);
    flags.setFlag(Qt::WindowStaysOnTopHint, config.always_on_top);
    flags.setFlag(Qt::WindowStaysOnBottomHint, config.always_on_bottom);
    flags.setFlag(Qt::FramelessWindowHint, !config.decorations);
    flags.setFlag(Qt::NoDropShadowWindowHint, !config.shadow);
    flags.setFlag(Qt::Tool, config.skip_taskbar);
    return flags;
}

constexpr int kOnScreenPollMs = 20;

QSize to_qsize(LogicalSize size) {
    return {size.width, size.height};
}

}  // namespace

HostWidget::HostWidget(Window& window, const std::function<bool()>& exiting)
    : window_(window), exiting_(exiting) {}

void HostWidget::closeEvent(QCloseEvent* event) {
    if (exiting_ && exiting_()) {
        event->accept();
        return;
    }
    WindowEvent close(WindowEventKind::CloseRequested);
    window_.deliver(close);
    if (close.close_prevented()) {
        event->ignore();
    } else {
        event->accept();
    }
}

bool HostWidget::event(QEvent* event) {
    std::optional<WindowEventKind> kind;
    switch (event->type()) {
        case QEvent::Move:
            kind = WindowEventKind::Moved;
            break;
        case QEvent::Resize:
            kind = WindowEventKind::Resized;
            break;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            kind = WindowEventKind::FocusChanged;
            break;
        default:
            break;
    }
    if (kind) {
        WindowEvent window_event(*kind);
        window_.deliver(window_event);
    }
    return QWidget::event(event);
}

Window::Window(const WindowConfig& config, std::function<bool()> exiting)
    : label_(config.label), widget_(std::make_unique<HostWidget>(*this, exiting)) {
    view_ = qt::make_child<QWebEngineView>(widget_.get());
    auto* layout = qt::make_child<QVBoxLayout>(widget_.get());
    widget_->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    apply(config);
}

Window::~Window() {
    // The page may belong to a profile that outlives the window; the view goes
    // first so that nothing renders into a widget being torn down.
    widget_.reset();
}

void Window::apply(const WindowConfig& config) {
    widget_->setWindowTitle(QString::fromStdString(config.title));
    widget_->setWindowFlags(flags_for(config));
    skip_taskbar_ = config.skip_taskbar;
    widget_->resize(to_qsize(config.inner_size));
    widget_->setMinimumSize(to_qsize(config.min_inner_size));
    if (config.max_inner_size) {
        widget_->setMaximumSize(to_qsize(*config.max_inner_size));
    }
    if (!config.resizable) {
        widget_->setFixedSize(to_qsize(config.inner_size));
    }
    if (config.transparent) {
        widget_->setAttribute(Qt::WA_TranslucentBackground);
    }
    view_->setAcceptDrops(config.drag_drop_enabled);
    if (config.centered) {
        place_on_screen();
    }
}

// Runs as the window is built, before a native window exists: no frame is
// known yet on any system, so it counts as none and the client area is what is
// centred. move() puts the frame's corner at that point; the frame that the
// window manager adds later reaches right and down from it.
void Window::place_on_screen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QWindow* handle = widget_->windowHandle();
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    const FramePosition at =
        place_frame({area.x(), area.y(), area.width(), area.height()}, widget_->width(),
                    widget_->height(), {frame.left(), frame.top(), frame.right(), frame.bottom()});
    widget_->move(at.x, at.y);
}

void Window::show() {
    apply_taskbar_flag();
    // The native window was made anew for the taskbar flag, and Qt would
    // place it from a position that mixes up frame and client area: the
    // client area goes back exactly where it was when the window was hidden.
    if (!widget_->isVisible() && geometry_when_hidden_) {
        widget_->setGeometry(*geometry_when_hidden_);
    }
    geometry_when_hidden_.reset();
    // A minimised window stays iconic through show(): mapping it again asks
    // the window manager to bring it back.
    if (widget_->isMinimized()) {
        widget_->setWindowState(widget_->windowState() & ~Qt::WindowMinimized);
    }
    widget_->show();
}

void Window::hide() {
    if (widget_->isVisible()) {
        geometry_when_hidden_ = widget_->geometry();
    }
    widget_->hide();
    apply_taskbar_flag();
}

void Window::set_focus() {
    widget_->raise();
    widget_->activateWindow();
    view_->setFocus();
}

void Window::set_skip_taskbar(bool skip) {
    skip_taskbar_ = skip;
    if (!widget_->isVisible()) {
        apply_taskbar_flag();
    }
}

// A tool window has no taskbar entry. Changing the flag re-creates the native
// window and hides it, so it is only changed while the window is hidden: a
// change asked for while it is visible waits for the next hide or show.
void Window::apply_taskbar_flag() {
    if (widget_->windowFlags().testFlag(Qt::Tool) != skip_taskbar_) {
        widget_->setWindowFlag(Qt::Tool, skip_taskbar_);
    }
}

bool Window::is_visible() const {
    return widget_->isVisible();
}

bool Window::is_on_screen() const {
    const QWindow* handle = widget_->windowHandle();
    return widget_->isVisible() && !widget_->isMinimized() && handle != nullptr &&
           handle->isExposed();
}

void Window::when_on_screen(std::function<void(bool)> done, std::chrono::milliseconds limit) {
    if (is_on_screen()) {
        done(true);
        return;
    }
    // The window manager maps the window a moment after it was asked to.
    auto* timer = qt::make_child<QTimer>(widget_.get());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, deadline, done] {
        const bool on_screen = is_on_screen();
        if (on_screen || std::chrono::steady_clock::now() >= deadline) {
            timer->stop();
            timer->deleteLater();
            done(on_screen);
        }
    });
    timer->start(kOnScreenPollMs);
}

void Window::on_window_event(WindowEventHandler handler) {
    handlers_.push_back(std::move(handler));
}

void Window::deliver(WindowEvent& event) {
    for (const WindowEventHandler& handler : handlers_) {
        handler(*this, event);
    }
}

}  // namespace veltra::app::framework
