/*
 * Runs the capture thread. Desktop duplication is tried first, and GDI screen copies are used when
 * duplication cannot be opened, cannot be re-created, or fails three times in a row. Every frame
 * begins with one hold of the state lock that reads the grid and running, and clears thread_alive
 * when the capture has stopped. The frame is then sampled into the state and the thread sleeps for
 * the stored interval. A broken lock ends the loops, and every exception is caught at the thread's
 * entry so that it only marks the thread dead.
 */
#include "capture/capture_thread.hpp"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/sampler.hpp"
#include "logger/log.hpp"

namespace veltra::capture {
namespace {

constexpr std::string_view TARGET = log::CAPTURE_TARGET;

// True when any needle occurs anywhere in text. Matching is by substring, so a code embedded in a
// longer message still counts.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(), [text](std::string_view needle) {
        return text.find(needle) != std::string_view::npos;
    });
}

// A snapshot of the grid shape and the running flag, taken under one lock hold, so a frame never
// mixes values from two starts.
struct Turn {
    GridShape grid;
    bool running = false;
};

// The values one frame is captured with. A turn that finds the capture stopped
// also clears `thread_alive` in the same hold, so that a start coming right
// after it creates a new thread instead of counting on this one.
std::optional<Turn> begin_turn(CaptureStateLock& state) {
    auto turn = state.with([](CaptureState& current) {
        if (!current.running) {
            current.thread_alive = false;
        }
        return Turn{{current.rows, current.cols, current.preview}, current.running};
    });
    if (!turn) {
        return std::nullopt;
    }
    return *turn;
}

std::optional<std::uint64_t> read_interval(CaptureStateLock& state) {
    auto interval = state.with([](CaptureState& current) { return current.interval_ms; });
    if (!interval) {
        return std::nullopt;
    }
    return *interval;
}

// A broken lock is ignored here: the flag simply stays as it was.
void set_thread_alive(CaptureStateLock& state, bool alive) {
    (void)state.with([alive](CaptureState& current) { current.thread_alive = alive; });
}

// False when the lock is broken: the thread then ends without capturing more.
bool pause_after_frame(CaptureSystem& system) {
    const std::optional<std::uint64_t> interval = read_interval(system.state());
    if (!interval) {
        return false;
    }
    system.platform().sleep(std::chrono::milliseconds(*interval));
    return true;
}

// Turns a failed mode query into an absent mode, which the callers treat as "unknown" and do not
// count as a change.
std::optional<DisplayMode> read_mode(DuplicationOutput& output) {
    auto mode = output.display_mode();
    if (!mode) {
        return std::nullopt;
    }
    return *mode;
}

// The pixels of the overlay's frame as it shows in this frame, left out of
// the colours.
std::vector<CellRect> overlay_rects(CaptureSystem& system) {
    const auto& footprint = system.platform().overlay_footprint;
    return footprint ? footprint->rects() : std::vector<CellRect>{};
}

enum class LoopEnd { Stopped, SwitchToGdi, Broken };
enum class Step { Proceed, NextTurn, SwitchToGdi };

class DuplicationLoop {
  public:
    // The mode at creation is the baseline that later turns compare against to notice display
    // changes.
    DuplicationLoop(CaptureSystem& system, DuplicationOutput& output,
                    std::unique_ptr<DuplicationSession> session)
        : system_(system), output_(output), session_(std::move(session)) {
        last_mode_ = read_mode(output_);
    }

    LoopEnd run() {
        // Each pass is one turn. A step that answers NextTurn skips the frame with no pause and
        // goes straight back to begin_turn, which rechecks running.
        for (;;) {
            const std::optional<Turn> turn = begin_turn(system_.state());
            if (!turn) {
                return LoopEnd::Broken;
            }
            if (!turn->running) {
                return LoopEnd::Stopped;
            }
            Step step = check_display_mode();
            if (step == Step::Proceed) {
                step = acquire();
            }
            if (step == Step::Proceed) {
                step = read();
            }
            if (step == Step::SwitchToGdi) {
                return LoopEnd::SwitchToGdi;
            }
            // Only a frame that was both acquired and read gets sampled and paused after.
            if (step == Step::Proceed && !handle_frame(turn->grid)) {
                return LoopEnd::Broken;
            }
        }
    }

  private:
    Step check_display_mode() {
        const std::optional<DisplayMode> mode = read_mode(output_);
        // An unknown current or earlier mode cannot show a change, so the new value is simply
        // recorded. For example, a failed first query followed by 1920x1080@60 sets the baseline
        // without re-creating anything.
        if (!mode || !last_mode_ || *mode == *last_mode_) {
            last_mode_ = mode;
            return Step::Proceed;
        }
        log::warn(TARGET, "检测到显示模式变化: {}x{}@{}Hz -> {}x{}@{}Hz，重新初始化 D3D11",
                  last_mode_->width, last_mode_->height, last_mode_->refresh_hz, mode->width,
                  mode->height, mode->refresh_hz);
        auto recreated = output_.create_duplication();
        if (!recreated) {
            log::error(TARGET, "显示模式变化后重新初始化 D3D11 失败: {}，切换到 GDI",
                       recreated.error());
            // Setting the counter to the limit records the failure count that goes with the switch
            // to GDI.
            failures_ = D3D_FAILURE_LIMIT;
            return Step::SwitchToGdi;
        }
        session_ = std::move(*recreated);
        last_mode_ = mode;
        failures_ = 0;
        // The new session starts with a fresh frame on the next turn.
        return Step::NextTurn;
    }

    Step acquire() {
        const LayerResult acquired = session_->acquire_frame();
        if (acquired) {
            return Step::Proceed;
        }
        const std::string& description = acquired.error();
        // Only the first failure of a run is logged, and the counter resets on each handled frame.
        if (++failures_ == 1) {
            log::warn(TARGET, "获取屏幕帧失败: {}", description);
        }
        switch (classify_frame_failure(description)) {
            case FrameFailure::AccessLost:
                return recreate();
            case FrameFailure::Timeout:
                // Undoes the increment above, so timeouts, which occur when no new frame is ready,
                // never count toward switching to GDI.
                failures_ = failures_ > 0 ? failures_ - 1 : 0;
                return Step::NextTurn;
            case FrameFailure::TextureOrArgument:
                if (const auto step = texture_failure()) {
                    return *step;
                }
                break;
            case FrameFailure::Other:
                break;
        }
        // A third consecutive failure counts as the one that switches. Two failures followed by a
        // good frame reset the count to 0.
        if (failures_ > 2) {
            log::error(TARGET, "D3D11 获取屏幕帧连续失败 {} 次，切换到 GDI", failures_);
            return Step::SwitchToGdi;
        }
        return Step::NextTurn;
    }

    // Re-creates at the first failure of a run; later ones count as others.
    std::optional<Step> texture_failure() {
        const std::optional<DisplayMode> mode = read_mode(output_);
        if (mode && last_mode_ && *mode != *last_mode_) {
            log::warn(TARGET, "显示模式已变化，尝试重新初始化 D3D11");
        } else {
            log::warn(TARGET, "纹理创建失败（参数错误），尝试重新初始化");
        }
        // Only the first failure of a run re-creates; a second texture failure in a row falls
        // through and is counted like any other.
        if (failures_ != 1) {
            return std::nullopt;
        }
        const Step step = recreate();
        if (step == Step::NextTurn) {
            // After a successful re-create, the baseline becomes the current mode so that the next
            // turn does not see a change and re-create again.
            if (const std::optional<DisplayMode> fresh = read_mode(output_)) {
                last_mode_ = fresh;
            }
        }
        return step;
    }

    Step recreate() {
        auto recreated = output_.create_duplication();
        if (!recreated) {
            log::error(TARGET, "D3D11 重新初始化失败，切换到 GDI");
            failures_ = D3D_FAILURE_LIMIT;
            return Step::SwitchToGdi;
        }
        session_ = std::move(*recreated);
        failures_ = 0;
        return Step::NextTurn;
    }

    Step read() {
        // The session may fill buffer_ or return its own bytes, and frame_ refers to whichever it
        // used until the next read.
        auto read = session_->frame_bytes(buffer_);
        if (read) {
            frame_ = *read;
            return Step::Proceed;
        }
        if (++failures_ == 1) {
            log::warn(TARGET, "读取纹理数据失败: {}", read.error());
        }
        if (failures_ > 2) {
            log::error(TARGET, "D3D11 纹理读取连续失败 {} 次，切换到 GDI", failures_);
            return Step::SwitchToGdi;
        }
        return Step::NextTurn;
    }

    bool handle_frame(GridShape grid) {
        // A good frame resets the count, so only unbroken runs of failures lead to GDI.
        failures_ = 0;
        // Frames shorter than four bytes, or frames taken while the mode is unknown or zero-sized,
        // are not sampled, but the pause still happens.
        if (frame_.size() > 3) {
            const std::optional<DisplayMode> mode = read_mode(output_);
            if (mode && mode->width != 0 && mode->height != 0) {
                sample_screen_colors(system_.state(), {frame_, mode->width, mode->height}, grid,
                                     overlay_rects(system_));
            }
        }
        return pause_after_frame(system_);
    }

    CaptureSystem& system_;
    DuplicationOutput& output_;
    std::unique_ptr<DuplicationSession> session_;
    std::vector<std::uint8_t> buffer_;
    std::span<const std::uint8_t> frame_;  // the last frame read: buffer_ or the session's
    std::optional<DisplayMode> last_mode_;
    std::uint32_t failures_ = 0;
};

void log_absence(OutputAbsence absence) {
    if (absence == OutputAbsence::NoAdapter) {
        log::error(TARGET, "无法获取显示适配器（索引0）");
        log::error(TARGET,
                   "可能原因：1) 没有可用的显示适配器 2) 显卡驱动未正确安装 3) 系统不支持 DirectX");
    } else {
        log::error(TARGET, "无法获取显示器输出（索引0）");
        log::error(TARGET, "可能原因：1) 显示器未连接 2) 显示配置异常 3) 多显示器配置问题");
    }
}

std::string_view gdi_setup_failure_text(GdiSetupStep step) {
    switch (step) {
        case GdiSetupStep::ScreenContext:
            return "无法获取屏幕 DC，GDI 捕获失败";
        case GdiSetupStep::MemoryContext:
            return "无法创建兼容 DC，GDI 捕获失败";
        case GdiSetupStep::Bitmap:
            break;
    }
    return "无法创建位图，GDI 捕获失败";
}

void run_gdi_frames(CaptureSystem& system, GdiCapture& capture, ScreenSize size) {
    // Four bytes per pixel; a 1920 × 1080 screen needs 8,294,400 bytes, allocated once for the
    // whole run.
    std::vector<std::uint8_t> buffer(std::size_t{size.width} * size.height * 4, 0);
    for (;;) {
        const std::optional<Turn> turn = begin_turn(system.state());
        if (!turn || !turn->running) {
            return;
        }
        if (capture.copy_screen()) {
            // Colours are sampled only when every line of the screen was read; a partial read
            // keeps the previous colours.
            if (capture.read_lines(buffer) == static_cast<std::int64_t>(size.height)) {
                sample_screen_colors(system.state(), {buffer, size.width, size.height}, turn->grid,
                                     overlay_rects(system));
            }
        } else {
            log::warn(TARGET, "BitBlt 捕获失败");
        }
        // The pause also runs after a failed copy, so failures are retried at the frame rate
        // rather than in a tight loop.
        if (!pause_after_frame(system)) {
            return;
        }
    }
}

}  // namespace

FrameFailure classify_frame_failure(std::string_view description) {
    // Checks run in order and the first match wins, so a description that contains both a timeout
    // and an argument code is classed as a timeout.
    if (contains_any(description, {"0x887A0026", "DXGI_ERROR_ACCESS_LOST"})) {
        return FrameFailure::AccessLost;
    }
    if (contains_any(description, {"0x887A0027", "DXGI_ERROR_WAIT_TIMEOUT"})) {
        return FrameFailure::Timeout;
    }
    if (contains_any(description,
                     {"0x80070057", "E_INVALIDARG", "参数错误", "failed to create texture"})) {
        return FrameFailure::TextureOrArgument;
    }
    return FrameFailure::Other;
}

std::string_view duplication_advice(std::string_view description) {
    if (contains_any(description, {"0x887A0004", "DXGI_ERROR_UNSUPPORTED"})) {
        return "显卡或驱动不支持 Desktop Duplication API，建议更新显卡驱动";
    }
    if (contains_any(description, {"0x887A0022", "DXGI_ERROR_NOT_CURRENTLY_AVAILABLE"})) {
        return "Desktop Duplication API 当前不可用，可能被其他应用占用（如 OBS、Xbox Game "
               "Bar、远程桌面等）";
    }
    if (contains_any(description, {"0x80070005", "E_ACCESSDENIED"})) {
        return "访问被拒绝，检查安全软件设置或 Windows 隐私设置（设置 > 隐私 > 屏幕录制）";
    }
    if (contains_any(description, {"0x80070057", "E_INVALIDARG", "参数错误"})) {
        return "参数错误，可能是显示配置问题，建议检查显示设置或重启显示驱动";
    }
    return "未知错误，建议更新显卡驱动或重启电脑";
}

void capture_loop_d3d11(CaptureSystem& system) {
    DuplicationLayer& layer = *system.platform().duplication;
    layer.make_dpi_aware();
    layer.init_thread();
    auto output = layer.open_output();
    if (!output) {
        log_absence(output.error());
        // Marks the thread dead so that the next start can spawn a new one.
        set_thread_alive(system.state(), false);
        return;
    }
    auto session = (*output)->create_duplication();
    if (!session) {
        log::error(TARGET, "D3D11 屏幕捕获 API 初始化失败");
        log::error(TARGET, "{}", duplication_advice(session.error()));
        // This path goes to GDI without checking running here; the first GDI turn checks it
        // instead.
        capture_loop_gdi(system);
        return;
    }
    DuplicationLoop loop(system, **output, std::move(*session));
    if (loop.run() != LoopEnd::SwitchToGdi) {
        return;
    }
    // The capture goes on through GDI only while it is still wanted: a stop
    // that came while duplication failed ends the thread here.
    const auto still_running = system.state().with([](CaptureState& current) {
        if (!current.running) {
            current.thread_alive = false;
        }
        return current.running;
    });
    // A broken lock does not stop the thread here, so it goes on to GDI, whose first turn then
    // meets the broken lock and returns.
    if (still_running && !*still_running) {
        return;
    }
    capture_loop_gdi(system);
}

void capture_loop_gdi(CaptureSystem& system) {
    // Keeps the state showing a live thread for the whole GDI run, whether this is reached
    // directly or after a duplication failure.
    set_thread_alive(system.state(), true);
    GdiLayer& layer = *system.platform().gdi;
    layer.make_dpi_aware();
    const ScreenSize size = system.platform().screen->primary_screen_size();
    if (size.width == 0 || size.height == 0) {
        log::error(TARGET, "无法获取屏幕尺寸，GDI 捕获失败");
        set_thread_alive(system.state(), false);
        return;
    }
    // Opened once with this size, so later changes to the screen's size are not picked up by the
    // GDI loop.
    auto capture = layer.open(size);
    if (!capture) {
        log::error(TARGET, "{}", gdi_setup_failure_text(capture.error()));
        set_thread_alive(system.state(), false);
        return;
    }
    run_gdi_frames(system, **capture, size);
}

void capture_thread_main(CaptureSystem& system) {
    // Nothing may leave the thread: an escaping exception would end the process.
    try {
        capture_loop_d3d11(system);
    } catch (const std::exception& failure) {
        log::error(TARGET, "屏幕捕获线程异常结束: {}", failure.what());
        set_thread_alive(system.state(), false);
    } catch (...) {
        log::error(TARGET, "屏幕捕获线程异常结束");
        set_thread_alive(system.state(), false);
    }
}

}  // namespace veltra::capture
