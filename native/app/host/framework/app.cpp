/*
 * Runs the desktop host: Builder collects options, and build() prepares the engine environment,
 * hands a second start over to the running instance before any QApplication exists, then makes the
 * App, starts Qt and the web profile, and listens for later starts. run() defers start() to the
 * first loop turn, which creates the start-up windows, runs the setup hook and reports Ready. Each
 * window's page gets link rules, the bridge over a QWebChannel, an optional zoom guard and a
 * reload after its renderer ends. request_exit is the one way out, taken by the quit filter and by
 * signals alike; ~App tears everything down in a fixed order.
 */
#include "app/host/framework/app.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "app/host/framework/command_runtime.hpp"
#include "app/host/framework/environment.hpp"
#include "app/host/framework/exit_signals.hpp"
#include "app/host/framework/graphics.hpp"
#include "app/host/framework/single_instance.hpp"
#include "app/host/framework/test_hooks.hpp"
#include "app/host/framework/tray.hpp"
#include "app/host/framework/window.hpp"
#include "app/host/qt/qt_owned.hpp"
#include "app/host/web/asset_scheme.hpp"
#include "app/host/web/bridge_object.hpp"
#include "app/host/web/host_page.hpp"
#include "logger/log.hpp"

namespace veltra::app::framework {

// The web-side objects of an App, held behind one pointer so App can release them at a chosen
// point in ~App.
struct WebParts {
    std::unique_ptr<web::AssetSchemeHandler> assets;
    QString bridge_script;
    std::unique_ptr<TestHooks> hooks;
    std::unique_ptr<QObject> quit_filter;
    std::unique_ptr<ExitSignals> exit_signals;
};

namespace {

// Quit requests of the platform (session end, the dock) take the same way as
// our own exit request, instead of closing windows one by one.
class QuitFilter final : public QObject {
  public:
    // Holds a reference: the filter lives in the App's own web parts and is destroyed before the
    // App.
    explicit QuitFilter(App& app) : app_(app) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() &&
            !app_.exiting()) {
            app_.request_exit(0);
            // Returning true consumes the event, so Qt does not quit by itself but through
            // request_exit.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    App& app_;
};

QIcon window_icon(const RgbaImage& image) {
    // The buffer must hold width × height × 4 bytes (1024 for 16 × 16); a zero width or a wrong
    // size gives an empty icon.
    if (image.rgba.size() != std::size_t{image.width} * image.height * 4 || image.width == 0) {
        return {};
    }
    const QImage view(image.rgba.data(), static_cast<int>(image.width),
                      static_cast<int>(image.height), static_cast<qsizetype>(image.width) * 4,
                      QImage::Format_RGBA8888);
    // The QImage only wraps the bytes; copy() gives the pixmap pixels of its own, independent of
    // image.rgba.
    return QIcon(QPixmap::fromImage(view.copy()));
}

void install_bridge_script(QWebEnginePage& page, const QString& source) {
    QWebEngineScript script;
    script.setName(QStringLiteral("veltra-bridge"));
    script.setSourceCode(source);
    // Injected at document creation in the main world so the page finds the bridge before its own
    // scripts run; frames do not get it.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page.scripts().insert(script);
}

// With the zoom keys off, Ctrl + wheel (and a pinch, which arrives as one)
// and Ctrl with +, - or 0 are refused before the engine zooms on them. The
// page still sees the events; it runs in a world of its own, so the page
// cannot remove it.
constexpr const char* kZoomGuardSource = R"js((() => {
  const zoomKeys = new Set(['+', '=', '-', '_', '0']);
  const stop = (event) => event.preventDefault();
  window.addEventListener('wheel', (event) => event.ctrlKey && stop(event),
                          { capture: true, passive: false });
  window.addEventListener('keydown', (event) => event.ctrlKey && zoomKeys.has(event.key) &&
                          stop(event), { capture: true });
})();)js";

void install_zoom_guard(QWebEnginePage& page) {
    QWebEngineScript script;
    script.setName(QStringLiteral("veltra-zoom-guard"));
    script.setSourceCode(QString::fromUtf8(kZoomGuardSource));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The application world keeps page scripts from touching the guard; running on frames stops a
    // frame from zooming too.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(true);
    page.scripts().insert(script);
}

std::vector<std::string> arguments_of(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

std::string current_folder() {
    std::error_code error;
    // On failure current_path gives an empty path, so the hand-over carries an empty folder rather
    // than failing.
    return std::filesystem::current_path(error).string();
}

}  // namespace

void end_process(int code) {
    // Not fflush(nullptr): it also takes the lock of standard input, which a
    // thread blocked in a read may hold.
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit skips atexit handlers and static destructors, which is why the streams are flushed by
    // hand first.
    std::_Exit(code);
}

void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    // Every fatal error ends the process with code 101.
    end_process(101);
}

App::App(BuildKey, AppContext context, std::shared_ptr<const platform::AppHandle> handle)
    : context_(std::move(context)),
      handle_(std::move(handle)),
      web_(std::make_unique<WebParts>()) {}

// Order matters: hooks first, as they refer to the App; windows and their pages before the profile
// they use; the profile before the scheme handler in web_; the QApplication last, after every Qt
// object.
App::~App() {
    web_->hooks.reset();
    instance_server_.reset();
    windows_.clear();
    profile_.reset();
    tray_.reset();
    web_.reset();
    qt_.reset();
}

// Linear search; the first window with the label, null when there is none.
Window* App::window(std::string_view label) {
    for (const std::unique_ptr<Window>& window : windows_) {
        if (window->label() == label) {
            return window.get();
        }
    }
    return nullptr;
}

void App::request_exit(int code) {
    // Repeated requests are ignored, so the first code wins.
    if (exiting_) {
        return;
    }
    exiting_ = true;
    hook_note("exit-requested " + std::to_string(code));
    if (run_handler_) {
        // The handler sees ExitRequested while the tray and the loop still exist.
        run_handler_(*this, RunEvent{RunEventKind::ExitRequested, code});
    }
    if (tray_) {
        tray_->remove();
    }
    // This ends exec() in run() with `code`, which then reports Exit.
    QCoreApplication::exit(code);
}

void App::adopt_tray(std::unique_ptr<Tray> tray) {
    tray_ = std::move(tray);
}

int App::run(RunEventHandler handler) {
    run_handler_ = std::move(handler);
    // A zero-delay timer defers start() until exec() runs the loop, so windows and the setup hook
    // run inside the event loop.
    QTimer::singleShot(0, qt_.get(), [this] { start(); });
    const int code = qt_->exec();
    if (run_handler_) {
        run_handler_(*this, RunEvent{RunEventKind::Exit, code});
    }
    return code;
}

void App::start() {
    create_windows();
    if (setup_) {
        if (auto done = setup_(*this); !done) {
            // fatal ends the process, so a failed setup never reaches Ready.
            fatal("Failed to setup app: " + done.error());
        }
    }
    hook_note("ready");
    if (run_handler_) {
        run_handler_(*this, RunEvent{RunEventKind::Ready, 0});
    }
}

void App::create_windows() {
    for (const WindowConfig& config : context_.windows) {
        if (config.create_at_start) {
            // Windows without create_at_start are not made here.
            windows_.push_back(create_window(config));
        }
    }
}

std::unique_ptr<Window> App::create_window(const WindowConfig& config) {
    const Origin own = parse_origin(context_.asset_origin);
    // The window asks through this callback whether an exit is under way.
    auto window = std::make_unique<Window>(config, [this] { return exiting_; });
    auto* page = qt::make_child<web::HostPage>(
        &window->view(), profile_.get(),
        web::LinkRules{own, context_.access.open_url_scope, intercept_links_, hook_note}, nullptr);
    if (config.transparent) {
        page->setBackgroundColor(Qt::transparent);
    }
    attach_bridge(*page, config.label);
    if (!config.zoom_hotkeys_enabled) {
        install_zoom_guard(*page);
    }
    if (!config.devtools) {
        // Without devtools the page's inspect action is disabled.
        page->action(QWebEnginePage::InspectElement)->setEnabled(false);
    }
    // The origin and the page path are joined as plain text.
    const QUrl entry(QString::fromStdString(context_.asset_origin + config.entry_page));
    // Connected before the first load, so a renderer lost during it is caught too.
    reload_after_renderer_ends(*page, config.label, entry);
    window->view().setPage(page);
    page->load(entry);
    if (config.visible) {
        window->show();
    }
    if (config.focused) {
        window->set_focus();
    }
    return window;
}

// A renderer that crashed or was killed leaves an empty view: the page starts
// again from its entry.
void App::reload_after_renderer_ends(QWebEnginePage& page, const std::string& label,
                                     const QUrl& entry) {
    QObject::connect(&page, &QWebEnginePage::renderProcessTerminated, &page,
                     [this, &page, label, entry](
                         QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
                         // During an exit renderers end as a matter of course; reloading them
                         // would only delay it.
                         if (exiting_) {
                             return;
                         }
                         log::error(
                             log::LIB_TARGET,
                             "窗口 {} 的页面渲染进程已结束 (状态 {}, 退出码 {}): 重新载入页面",
                             label, static_cast<int>(status), exit_code);
                         hook_note("renderer ended " + label);
                         // The reload waits for the next loop turn instead of running inside the
                         // termination signal; the page outlives the timer, which is bound to it.
                         QTimer::singleShot(0, &page, [&page, entry] { page.load(entry); });
                     });
}

// The page's QWebChannel with its one object, and the script that gives the
// page window.__native before any of its own scripts runs.
void App::attach_bridge(web::HostPage& page, const std::string& label) {
    // Shared between the bridge object and the runtime's reply callback, so replies the runtime
    // posts reach this page's bridge.
    auto channel = std::make_shared<web::ReplyChannel>();
    auto* bridge = qt::make_child<web::BridgeObject>(&page, page, label,
                                                     parse_origin(context_.asset_origin), channel);
    // Without a command runtime the bridge object gets no command bridge.
    if (runtime_ != nullptr) {
        bridge->set_bridge(runtime_->open_bridge(
            context_, handle_, [channel](BridgeReply reply) { channel->post(std::move(reply)); }));
    }
    auto* web_channel = qt::make_child<QWebChannel>(&page);
    web_channel->registerObject(QStringLiteral("bridge"), bridge);
    // Registered in the main world, the same world the bridge script runs in.
    page.setWebChannel(web_channel, QWebEngineScript::MainWorld);
    install_bridge_script(page, web_->bridge_script);
}

Builder& Builder::plugin_single_instance(SecondInstanceHandler handler) {
    // Makes build() claim the instance and try a hand-over first.
    single_instance_ = true;
    second_instance_ = std::move(handler);
    return *this;
}

Builder& Builder::plugin_opener(bool intercept_link_clicks) {
    intercept_links_ = intercept_link_clicks;
    return *this;
}

Builder& Builder::command_handler(std::function<CommandRuntime&()> runtime) {
    runtime_ = std::move(runtime);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

std::expected<std::unique_ptr<App>, BuildFailure> Builder::build(
    AppContext context, std::shared_ptr<const platform::AppHandle> handle, int& argc, char** argv) {
    prepare_web_engine_environment();
    std::unique_ptr<InstanceClaim> claim;
    if (single_instance_) {
        // Before the QApplication exists: a second start ends without paying for it.
        claim = std::make_unique<InstanceClaim>(instance_name_for(context.identity.identifier));
        // A successful hand-over ends this start: a failure whose first field is true and with no
        // error text.
        if (claim->hand_over_to_running_instance({arguments_of(argc, argv), current_folder()})) {
            return std::unexpected(BuildFailure{true, {}});
        }
    }
    auto app = std::make_unique<App>(App::BuildKey{}, std::move(context), std::move(handle));
    // Moves the builder's hooks; the builder is left without them.
    app->setup_ = std::move(setup_);
    app->second_instance_ = std::move(second_instance_);
    app->intercept_links_ = intercept_links_;
    app->init_qt(argc, argv);
    // The runtime factory is called once, after the QApplication exists; the App keeps only the
    // address, so the runtime must outlive it.
    app->runtime_ = runtime_ ? &runtime_() : nullptr;
    if (auto web = app->init_web(); !web) {
        return std::unexpected(BuildFailure{false, web.error()});
    }
    // A refused claim leaves this start working, only without listening for later starts.
    if (claim && claim->refusal()) {
        std::fprintf(stderr, "single instance: %s: this start runs on its own\n",
                     claim->refusal()->c_str());
    } else if (claim) {
        app->listen_for_second_starts(claim->name());
    }
    claim.reset();  // a start from now on finds this instance listening
    if (test_hooks_enabled()) {
        // Test hooks come last, once the App is fully set up.
        app->web_->hooks = std::make_unique<TestHooks>(*app);
    }
    return app;
}

void App::init_qt(int argc, char** argv) {
    web::register_app_scheme();
    // Qt WebEngine needs shared OpenGL contexts set before the QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(QString::fromStdString(context_.identity.product_name));
    QCoreApplication::setApplicationVersion(QString::fromStdString(context_.identity.version));
    // QApplication keeps using argc and argv, so both are kept in the App; argv points into the
    // words, which must not change afterwards.
    command_line_.words = web_engine_command_line(argc, argv);
    for (std::string& word : command_line_.words) {
        command_line_.argv.push_back(word.data());
    }
    // argv ends in a null pointer by convention; argc does not count it.
    command_line_.argv.push_back(nullptr);
    command_line_.argc = static_cast<int>(command_line_.words.size());
    qt_ = std::make_unique<QApplication>(command_line_.argc, command_line_.argv.data());
    choose_scene_graph_backend();
    // The application stays alive with every window closed; only request_exit ends it.
    qt_->setQuitOnLastWindowClosed(false);
    qt_->setWindowIcon(window_icon(context_.default_window_icon));
    web_->quit_filter = std::make_unique<QuitFilter>(*this);
    qt_->installEventFilter(web_->quit_filter.get());
    // Termination signals take the same exit path, with code 0.
    web_->exit_signals = std::make_unique<ExitSignals>([this](int signal) {
        hook_note("signal " + std::to_string(signal));
        request_exit(0);
    });
}

std::expected<void, std::string> App::init_web() {
    // The profile keeps the front end's local storage between runs; it
    // outlives every page (see ~App).
    // A private (off-the-record) profile keeps nothing; the windows ask for one.
    const bool incognito = std::any_of(context_.windows.begin(), context_.windows.end(),
                                       [](const WindowConfig& window) { return window.incognito; });
    // A default QWebEngineProfile is off the record; a named one keeps storage on disk. One
    // incognito window makes the shared profile private for all.
    profile_ = incognito ? std::make_unique<QWebEngineProfile>()
                         : std::make_unique<QWebEngineProfile>(
                               QString::fromStdString(context_.identity.identifier));
    web_->assets = std::make_unique<web::AssetSchemeHandler>(parse_origin(context_.asset_origin),
                                                             context_.content_security_policy);
    // The handler is owned by web_, which ~App destroys after the profile.
    profile_->installUrlSchemeHandler(web::kScheme, web_->assets.get());
    // The HTTP cache keeps the profile's default. Switching it off here (which
    // resets the profile's network context and clears the cache) left every
    // request of the page to the companion aborted (net::ERR_ABORTED) in about
    // one start of five; the companion's answers are never stored anyway
    // (Cache-Control: no-store).
    web_->bridge_script = web::bridge_script_source();
    // Without the bridge script the page cannot reach the host, so the build fails.
    if (web_->bridge_script.isEmpty()) {
        return std::unexpected(std::string("the bridge script is missing"));
    }
    return {};
}

void App::listen_for_second_starts(const QString& name) {
    instance_server_ = std::make_unique<InstanceServer>(name, [this](const HandOver& hand_over) {
        std::string line = encode_hand_over(hand_over);
        // encode_hand_over ends in exactly one line break.
        line.pop_back();  // the line break
        hook_note("second-instance " + line);
        if (second_instance_) {
            second_instance_(*this, hand_over.arguments, hand_over.cwd);
        }
    });
    // Failing to listen is only reported; the application goes on running.
    if (auto listening = instance_server_->listen(); !listening) {
        // Still a working application; only a second start cannot find it.
        std::fprintf(stderr, "single instance: cannot listen for a second start: %s\n",
                     listening.error().c_str());
    }
}

}  // namespace veltra::app::framework
