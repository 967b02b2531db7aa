#pragma once
// A thin application framework over Qt: a builder with plugins, a command
// handler and a setup hook; windows by label; run events; the exit request.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/context/app_context.hpp"
#include "platform/app_handle.hpp"

class QApplication;
class QString;
class QUrl;
class QWebEnginePage;
class QWebEngineProfile;

namespace veltra::app::web {
class HostPage;
}

namespace veltra::app::framework {

class App;
class CommandRuntime;
class InstanceServer;
class Tray;
class Window;
struct WebParts;

enum class RunEventKind {
    Ready,          // the windows exist and the setup hook has run
    ExitRequested,  // someone asked to exit; the loop still runs
    Exit,           // the loop has ended
};

struct RunEvent {
    RunEventKind kind;
    int exit_code = 0;
};

using SetupHook = std::function<std::expected<void, std::string>(App&)>;
using RunEventHandler = std::function<void(App&, const RunEvent&)>;
using SecondInstanceHandler =
    std::function<void(App&, const std::vector<std::string>& arguments, const std::string& cwd)>;

class App {
  public:
    // Only the builder makes applications.
    class BuildKey {
        BuildKey() = default;
        friend class Builder;
    };
    App(BuildKey key, AppContext context, std::shared_ptr<const platform::AppHandle> handle);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const AppContext& context() const { return context_; }
    const std::shared_ptr<const platform::AppHandle>& handle() const { return handle_; }

    // The window with this label, or null.
    Window* window(std::string_view label);

    // Raises the exit request (the run-event handler sees it), then ends the
    // event loop with `code`. Later requests are ignored.
    void request_exit(int code);
    bool exiting() const { return exiting_; }

    void adopt_tray(std::unique_ptr<Tray> tray);
    Tray* tray() { return tray_.get(); }

    // Runs the event loop until the exit; answers the exit code.
    int run(RunEventHandler handler);

  private:
    friend class Builder;
    void init_qt(int argc, char** argv);
    std::expected<void, std::string> init_web();
    void listen_for_second_starts(const QString& name);
    void start();
    void create_windows();
    std::unique_ptr<Window> create_window(const WindowConfig& config);
    void attach_bridge(web::HostPage& page, const std::string& label);
    void reload_after_renderer_ends(QWebEnginePage& page, const std::string& label,
                                    const QUrl& entry);

    AppContext context_;
    std::shared_ptr<const platform::AppHandle> handle_;
    // The QApplication keeps its command line for its whole life.
    struct CommandLine {
        std::vector<std::string> words;
        std::vector<char*> argv;
        int argc = 0;
    } command_line_;
    std::unique_ptr<QApplication> qt_;
    SetupHook setup_;
    RunEventHandler run_handler_;
    SecondInstanceHandler second_instance_;
    CommandRuntime* runtime_ = nullptr;
    bool intercept_links_ = false;
    bool exiting_ = false;
    std::unique_ptr<InstanceServer> instance_server_;
    // Destroyed in this order: windows (and their pages), the profile, the tray.
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<WebParts> web_;
    std::vector<std::unique_ptr<Window>> windows_;
};

struct BuildFailure {
    bool handed_over = false;  // another instance runs and got this start's command line
    std::string message;
};

class Builder {
  public:
    // A second start hands its command line to the running instance and ends.
    Builder& plugin_single_instance(SecondInstanceHandler handler);
    // Link clicks to other origins go to the system's handler.
    Builder& plugin_opener(bool intercept_link_clicks);
    // Made only once this start is known to be the first instance: a second
    // start ends without starting the command threads.
    Builder& command_handler(std::function<CommandRuntime&()> runtime);
    Builder& setup(SetupHook hook);

    std::expected<std::unique_ptr<App>, BuildFailure> build(
        AppContext context, std::shared_ptr<const platform::AppHandle> handle, int& argc,
        char** argv);

  private:
    SecondInstanceHandler second_instance_;
    bool single_instance_ = false;
    bool intercept_links_ = false;
    std::function<CommandRuntime&()> runtime_;
    SetupHook setup_;
};

// Ends the process at once with `code`, after writing out standard output and
// standard error; no destructors run, threads that are still busy end with it.
[[noreturn]] void end_process(int code);

// One line on standard error, then the process ends with code 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace veltra::app::framework
