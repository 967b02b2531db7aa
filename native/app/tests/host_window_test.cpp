/*
 * Checks host pieces that need a GUI. A framework::Window is built from the "main" window in the
 * context and takes the configured shape. Closing it through on_main_window_event hides it to the
 * tray unless the app is exiting. ExitSignals delivers SIGTERM, SIGINT and SIGHUP to a callback on
 * the Qt event loop and puts the default handling back when destroyed. Tray menu items and menus
 * refuse what cannot be shown.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <vector>

#include <QCoreApplication>

#include <QWebEngineView>

#include "app/host/framework/exit_signals.hpp"
#include "app/host/framework/tray.hpp"
#include "app/host/framework/window.hpp"
#include "app/host/lifecycle.hpp"
#include "app/tests/test_application.hpp"

namespace veltra::app {
namespace {

class HostWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // gui() comes before any widget is made.
        gui();
        // The window asks this callback whether the app is exiting. Cases flip exiting_ to switch
        // the close behaviour.
        window_ = std::make_unique<framework::Window>(*find_window(context_, "main"),
                                                      [this] { return exiting_; });
    }
    const AppContext context_ = build_app_context();
    bool exiting_ = false;
    std::unique_ptr<framework::Window> window_;
};

TEST_F(HostWindowTest, TakesTheConfiguredShape) {
    QWidget& widget = window_->widget();
    EXPECT_EQ(widget.windowTitle(), "VELTRAMONDE");
    EXPECT_EQ(widget.size(), QSize(1450, 850));
    // Equal minimum and maximum sizes pin the window at 1450 by 850.
    EXPECT_EQ(widget.minimumSize(), widget.maximumSize()) << "not resizable";
    const Qt::WindowFlags flags = widget.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(widget.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(window_->skips_taskbar());
}

TEST_F(HostWindowTest, CloseHidesToTheTrayAndShowBringsItBack) {
    window_->on_window_event(on_main_window_event);
    window_->show();
    ASSERT_TRUE(window_->is_visible());

    // on_main_window_event cancels the close, so close() returns false. The window is hidden and
    // marked to skip the taskbar, which the Qt::Tool flag carries.
    EXPECT_FALSE(window_->widget().close()) << "the close is cancelled";
    EXPECT_FALSE(window_->is_visible());
    EXPECT_TRUE(window_->skips_taskbar());
    EXPECT_TRUE(window_->widget().windowFlags().testFlag(Qt::Tool)) << "no taskbar entry";

    // Showing alone would keep the window off the taskbar, so the skip is cleared first. The size
    // is checked again because flag changes can reset it.
    window_->set_skip_taskbar(false);
    window_->show();
    EXPECT_TRUE(window_->is_visible());
    EXPECT_FALSE(window_->widget().windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(window_->widget().size(), QSize(1450, 850));
}

TEST_F(HostWindowTest, AnExitIsNotCancelledByTheCloseHandler) {
    int close_requests = 0;
    window_->on_window_event([&](framework::Window& window, framework::WindowEvent& event) {
        if (event.kind() == framework::WindowEventKind::CloseRequested) {
            ++close_requests;
        }
        on_main_window_event(window, event);
    });
    window_->show();
    // While exiting, the close is accepted before the handler is asked. Counting zero
    // CloseRequested events shows the handler never saw it.
    exiting_ = true;
    EXPECT_TRUE(window_->widget().close());
    EXPECT_EQ(close_requests, 0);
}

#if !defined(_WIN32)
// raise() delivers each signal in this thread. The callback only runs once the event loop is
// pumped, so events are processed until all three are seen or 10 s pass. The scope ends the
// ExitSignals object before SIGTERM's handler is inspected.
TEST(ExitSignalsTest, TermIntAndHupReachTheEventLoopInsteadOfEndingTheProcess) {
    gui();
    std::vector<int> seen;
    {
        const framework::ExitSignals signals([&](int signal) { seen.push_back(signal); });
        ASSERT_TRUE(signals.active());
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            ASSERT_EQ(::raise(signal), 0);
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen.size() < 3 && std::chrono::steady_clock::now() < give_up) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
    // The default handler is back once the object is gone, so a later SIGTERM ends the process as
    // usual.
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the default comes back with the object";
}
#endif

TEST(TrayMenuTest, ItemsAndMenusRefuseWhatCannotBeShown) {
    // An empty id or an empty label is refused.
    EXPECT_FALSE(framework::make_menu_item("", "Exit").has_value());
    EXPECT_FALSE(framework::make_menu_item("quit", "").has_value());
    auto quit = framework::make_menu_item("quit", "Exit");
    ASSERT_TRUE(quit.has_value());
    // The same id twice is refused with a message naming it.
    const auto twice = framework::make_menu({*quit, *quit});
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error(), "menu: two items with the id quit");
}

}  // namespace
}  // namespace veltra::app
