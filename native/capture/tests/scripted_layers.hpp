/*
 * Stands in for the screen, duplication and GDI layers of a capture system, with objects that take
 * their outcomes from one shared Script. Each scripted object keeps a reference to a single
 * Tracer. The Tracer appends every call to the script's trace, counts it by event name and then
 * calls the script's hook, so a test can check the order of calls and also act at a chosen call.
 * ScriptedCapture owns the Script and the Tracer and builds a CaptureSystem around them. Its
 * spawner stores thread bodies without running them, and its pause records each pause and can stop
 * the capture. A test fills the Script and then calls run_thread.
 */
#pragma once
// Scripted screen layers: each operation takes the next scripted result (and
// succeeds once its script is used up), and every call is written to a trace.
// Duplication frames are red, GDI frames blue, so a snapshot tells which
// layer produced it.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_system.hpp"
#include "capture/capture_thread.hpp"

namespace veltra::capture::testing {

// fill writes bytes in blue, green, red order, so this colour's 200 lands in the third byte of
// each pixel, and GDI_COLOR's 200 lands in the first.
inline constexpr Rgb DUPLICATION_COLOR{200, 0, 0};
inline constexpr Rgb GDI_COLOR{0, 0, 200};

// Every deque is consumed from the front, one entry per call. A call that finds its deque empty
// takes the success or default value. `absence` and `gdi_failure` are never consumed, so they
// apply to every open.
struct Script {
    // Duplication layer. A text in `creations`, `acquisitions` or `reads` is
    // a failure description; an empty one a success.
    std::optional<OutputAbsence> absence;
    std::deque<std::string> creations;
    std::deque<std::string> acquisitions;
    std::deque<std::string> reads;
    // Readings of the display mode; `mode` once they are used up. nullopt
    // is a failed reading.
    std::deque<std::optional<DisplayMode>> modes;
    // Width 40, height 20, refresh 60. read_frame also fills frames at this size, not at the
    // readings queued in `modes`, so each frame is 40 * 20 * 4 = 3200 bytes.
    DisplayMode mode{40, 20, 60};

    // GDI layer.
    ScreenSize screen{40, 20};
    // While this is set, every GdiLayer::open fails with this step.
    std::optional<GdiSetupStep> gdi_failure;
    // Outcomes of copy_screen in turn; true once used up.
    std::deque<bool> copies;
    std::deque<int> lines;  // answers of read_lines; the screen height once used up

    // Pauses after which the capture is stopped; 0 never stops it.
    int stop_after_pauses = 1;
    // Called after each traced event with its name and its count so far.
    std::function<void(const std::string& event, int count)> hook;

    // Each entry is the event name, followed by a space and the detail when there is one, for
    // example "acquire" or "copy failed".
    std::vector<std::string> trace;
    // Per-event totals; the value after the increment is what the hook receives.
    std::map<std::string, int> counts;
    // Raised by each ScriptedGdiCapture constructor and lowered by its destructor, so a test can
    // see whether captures were released.
    int gdi_captures_alive = 0;
};

// An empty deque yields an empty text, which the callers treat as success.
inline std::string next_text(std::deque<std::string>& results) {
    if (results.empty()) {
        return {};
    }
    std::string next = std::move(results.front());
    results.pop_front();
    return next;
}

// Maps the scripted text to a LayerResult: an empty text is success, and any other text is a
// failure that carries it.
inline LayerResult as_result(const std::string& failure) {
    if (failure.empty()) {
        return {};
    }
    return std::unexpected(failure);
}

// Resizes the buffer to 4 bytes per pixel, widening to size_t before the multiplication, and
// writes blue, green, red and then a zero byte for each pixel. A 40 by 20 screen gives 3200 bytes.
inline void fill(std::vector<std::uint8_t>& buffer, std::uint32_t width, std::uint32_t height,
                 Rgb color) {
    buffer.resize(std::size_t{width} * height * 4);
    for (std::size_t p = 0; p < buffer.size(); p += 4) {
        buffer[p] = color[2];
        buffer[p + 1] = color[1];
        buffer[p + 2] = color[0];
        buffer[p + 3] = 0;
    }
}

class ScriptedCapture;

// Shared by reference among all scripted objects, which reach the Script only through it.
class Tracer {
  public:
    explicit Tracer(Script& script) : script_(script) {}
    // The count is raised before the hook runs, so on the first "read" the hook receives 1. The
    // counter is keyed by the event alone, without its detail.
    void note(const std::string& event, const std::string& detail = {}) {
        script_.trace.push_back(detail.empty() ? event : event + " " + detail);
        const int count = ++script_.counts[event];
        // A runaway loop stops instead of hanging the test.
        if (script_.trace.size() > 10000) {
            throw std::runtime_error("the capture loop ran away");
        }
        // Runs after the entry and the count are recorded, so a hook that changes the script
        // affects only later calls.
        if (script_.hook) {
            script_.hook(event, count);
        }
    }
    Script& script() { return script_; }

  private:
    Script& script_;
};

// Each session takes acquisitions and reads from the shared script, so every session made by
// create_duplication draws from the same queues.
class ScriptedSession final : public DuplicationSession {
  public:
    explicit ScriptedSession(Tracer& tracer) : tracer_(tracer) {}
    LayerResult acquire_frame() override {
        const std::string failure = next_text(tracer_.script().acquisitions);
        tracer_.note("acquire", failure);
        return as_result(failure);
    }
    // On a failure the buffer is left as it was. Only a success resizes and fills it.
    LayerResult read_frame(std::vector<std::uint8_t>& buffer) override {
        const std::string failure = next_text(tracer_.script().reads);
        tracer_.note("read", failure);
        if (failure.empty()) {
            fill(buffer, tracer_.script().mode.width, tracer_.script().mode.height,
                 DUPLICATION_COLOR);
        }
        return as_result(failure);
    }

  private:
    Tracer& tracer_;
};

class ScriptedOutput final : public DuplicationOutput {
  public:
    explicit ScriptedOutput(Tracer& tracer) : tracer_(tracer) {}
    // A queued reading replaces the `mode` fallback. A queued nullopt is traced as "mode failed"
    // and returned as a failure.
    std::expected<DisplayMode, std::string> display_mode() override {
        Script& script = tracer_.script();
        std::optional<DisplayMode> reading = script.mode;
        if (!script.modes.empty()) {
            reading = script.modes.front();
            script.modes.pop_front();
        }
        tracer_.note("mode", reading ? "" : "failed");
        if (!reading) {
            return std::unexpected(std::string("mode read failed"));
        }
        return *reading;
    }
    // Every success returns a new session bound to the same Tracer.
    std::expected<std::unique_ptr<DuplicationSession>, std::string> create_duplication() override {
        const std::string failure = next_text(tracer_.script().creations);
        tracer_.note("create", failure);
        if (!failure.empty()) {
            return std::unexpected(failure);
        }
        return std::make_unique<ScriptedSession>(tracer_);
    }

  private:
    Tracer& tracer_;
};

class ScriptedDuplicationLayer final : public DuplicationLayer {
  public:
    explicit ScriptedDuplicationLayer(Tracer& tracer) : tracer_(tracer) {}
    // Traced as "dpi" and "com", so a test can check that these calls come before "open".
    void make_dpi_aware() override { tracer_.note("dpi"); }
    void init_thread() override { tracer_.note("com"); }
    // The call is traced as "open" before `absence` is checked, so failed opens show up in the
    // trace too.
    std::expected<std::unique_ptr<DuplicationOutput>, OutputAbsence> open_output() override {
        tracer_.note("open");
        if (tracer_.script().absence) {
            return std::unexpected(*tracer_.script().absence);
        }
        return std::make_unique<ScriptedOutput>(tracer_);
    }

  private:
    Tracer& tracer_;
};

class ScriptedGdiCapture final : public GdiCapture {
  public:
    explicit ScriptedGdiCapture(Tracer& tracer) : tracer_(tracer) {
        ++tracer_.script().gdi_captures_alive;
    }
    ~ScriptedGdiCapture() override { --tracer_.script().gdi_captures_alive; }
    bool copy_screen() override {
        Script& script = tracer_.script();
        bool copied = true;
        if (!script.copies.empty()) {
            copied = script.copies.front();
            script.copies.pop_front();
        }
        tracer_.note("copy", copied ? "" : "failed");
        return copied;
    }
    // Fills the buffer at the screen size in GDI_COLOR whatever line count it returns. The
    // returned count is the only thing that tells the caller about a short read. With no queued
    // count, it returns the screen height, 20 by default.
    int read_lines(std::vector<std::uint8_t>& buffer) override {
        Script& script = tracer_.script();
        int lines = static_cast<int>(script.screen.height);
        if (!script.lines.empty()) {
            lines = script.lines.front();
            script.lines.pop_front();
        }
        fill(buffer, script.screen.width, script.screen.height, GDI_COLOR);
        tracer_.note("lines", std::to_string(lines));
        return lines;
    }

  private:
    Tracer& tracer_;
};

class ScriptedGdiLayer final : public GdiLayer {
  public:
    explicit ScriptedGdiLayer(Tracer& tracer) : tracer_(tracer) {}
    void make_dpi_aware() override { tracer_.note("gdi dpi"); }
    // Ignores the requested size. Each success makes a capture that counts itself in
    // gdi_captures_alive.
    std::expected<std::unique_ptr<GdiCapture>, GdiSetupStep> open(ScreenSize) override {
        tracer_.note("gdi open");
        if (tracer_.script().gdi_failure) {
            return std::unexpected(*tracer_.script().gdi_failure);
        }
        return std::make_unique<ScriptedGdiCapture>(tracer_);
    }

  private:
    Tracer& tracer_;
};

class ScriptedScreen final : public ScreenMetrics {
  public:
    explicit ScriptedScreen(Tracer& tracer) : tracer_(tracer) {}
    // Read from the script on every call, so a test can change `screen` between calls.
    ScreenSize primary_screen_size() override { return tracer_.script().screen; }

  private:
    Tracer& tracer_;
};

// A capture system on the scripted layers. Its spawner keeps the thread
// bodies instead of starting them; `run_thread` runs the capture thread on
// the caller's thread until the script stops it.
class ScriptedCapture {
  public:
    // The constructor body runs after all members are set, so tracer_ and footprint already exist
    // when the layers and the platform are built.
    ScriptedCapture() {
        CapturePlatform platform{
            std::make_shared<ScriptedScreen>(tracer_),
            std::make_shared<ScriptedDuplicationLayer>(tracer_),
            std::make_shared<ScriptedGdiLayer>(tracer_),
            [this](std::function<void()> body) -> std::expected<void, std::string> {
                // While spawn_failure is set, every start fails with its text, and no body is
                // kept.
                if (spawn_failure) {
                    return std::unexpected(*spawn_failure);
                }
                // The body is stored but not run. A test can run it or count the stored bodies.
                spawned.push_back(std::move(body));
                return {};
            },
            [this](std::chrono::milliseconds pause) { pause_for(pause); },
            footprint};
        system = std::make_shared<CaptureSystem>(std::move(platform));
    }

    // As a start leaves the state, then the thread itself.
    void run_thread() {
        (void)system->state().with([](CaptureState& state) {
            state.running = true;
            state.thread_alive = true;
        });
        capture_thread_main(*system);
    }

    // Returns a copy of the state, taken inside `with`.
    CaptureState state() {
        return system->state().with([](CaptureState& state) { return state; }).value();
    }

    // Clears `running`. pause_for calls this once enough pauses have been made.
    void stop() {
        (void)system->state().with([](CaptureState& state) { state.running = false; });
    }

    // The holder throws inside `with`, and the result of `with` is discarded.
    void break_lock() {
        (void)system->state().with(
            [](CaptureState&) { throw std::runtime_error("a holder failed"); });
    }

    // Public so that a test can fill it before run_thread.
    Script script;
    std::shared_ptr<OverlayFootprint> footprint = std::make_shared<OverlayFootprint>();
    std::shared_ptr<CaptureSystem> system;
    std::vector<std::function<void()>> spawned;
    std::optional<std::string> spawn_failure;
    // Every pause in order, recorded by pause_for.
    std::vector<std::chrono::milliseconds> pauses;

  private:
    // Records the pause, traces it as "sleep" with its milliseconds, and stops the capture when
    // the pause count reaches stop_after_pauses. With the default of 1, the first pause stops it.
    // With 3, the third pause stops it, and every later pause calls stop again.
    void pause_for(std::chrono::milliseconds pause) {
        pauses.push_back(pause);
        tracer_.note("sleep", std::to_string(pause.count()));
        if (script.stop_after_pauses > 0 &&
            static_cast<int>(pauses.size()) >= script.stop_after_pauses) {
            stop();
        }
    }

    // Every layer built in the constructor holds a reference to this Tracer, which in turn refers
    // to `script`.
    Tracer tracer_{script};
};

}  // namespace veltra::capture::testing
