#pragma once
// The platform's screen facilities as the capture thread uses them: the primary
// screen's size, a fast "duplication" layer of the first output and a plain
// screen-copy layer to fall back to. Every frame they fill is tightly packed
// top-down rows of 4-byte pixels: blue, green, red, then an unused byte.
//
// Windows: DXGI desktop duplication on Direct3D 11 and GDI screen copies.
// Linux (X11): XShm images of the root window and XGetImage.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace veltra::capture {

struct ScreenSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class ScreenMetrics {
  public:
    virtual ~ScreenMetrics() = default;
    // The primary screen's current size; 0 × 0 when it cannot be read.
    virtual ScreenSize primary_screen_size() = 0;
};

// An output's current display settings.
struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refresh_hz = 0;
    bool operator==(const DisplayMode&) const = default;
};

// Failures are description texts; the capture loop classifies them by what
// they contain (HRESULT codes as 0x followed by eight upper-case hex digits,
// their symbolic names, "failed to create texture").
using LayerResult = std::expected<void, std::string>;

// One created duplication with its frame reader.
class DuplicationSession {
  public:
    virtual ~DuplicationSession() = default;
    // Never waits: without a new frame the previous one is handed back; fails
    // only when there is none yet, or on a failure of the platform.
    virtual LayerResult acquire_frame() = 0;
    // The acquired frame into `buffer`, resized to width × height × 4.
    virtual LayerResult read_frame(std::vector<std::uint8_t>& buffer) = 0;
    // The acquired frame's bytes for sampling: a view of the session's own
    // memory where it already holds the frame in that layout (valid until
    // the next acquisition), otherwise `buffer` as `read_frame` fills it.
    virtual std::expected<std::span<const std::uint8_t>, std::string> frame_bytes(
        std::vector<std::uint8_t>& buffer) {
        if (LayerResult read = read_frame(buffer); !read) {
            return std::unexpected(std::move(read.error()));
        }
        return std::span<const std::uint8_t>(buffer);
    }
};

// Output 0 of adapter 0, kept for the whole duplication loop.
class DuplicationOutput {
  public:
    virtual ~DuplicationOutput() = default;
    virtual std::expected<DisplayMode, std::string> display_mode() = 0;
    virtual std::expected<std::unique_ptr<DuplicationSession>, std::string>
    create_duplication() = 0;
};

enum class OutputAbsence { NoAdapter, NoOutput };

class DuplicationLayer {
  public:
    virtual ~DuplicationLayer() = default;
    // Both once per capture thread, on that thread; a failure is ignored.
    virtual void make_dpi_aware() = 0;
    virtual void init_thread() = 0;
    virtual std::expected<std::unique_ptr<DuplicationOutput>, OutputAbsence> open_output() = 0;
};

enum class GdiSetupStep { ScreenContext, MemoryContext, Bitmap };

// The objects of one GDI capture run of W × H pixels.
class GdiCapture {
  public:
    virtual ~GdiCapture() = default;
    // Copies the screen into the capture's own bitmap.
    virtual bool copy_screen() = 0;
    // The bitmap's rows into `buffer` (W × H × 4 bytes); answers the number of
    // lines read, which is H on success.
    virtual int read_lines(std::vector<std::uint8_t>& buffer) = 0;
};

class GdiLayer {
  public:
    virtual ~GdiLayer() = default;
    virtual void make_dpi_aware() = 0;
    virtual std::expected<std::unique_ptr<GdiCapture>, GdiSetupStep> open(ScreenSize size) = 0;
};

// The adapters of the platform the program was built for.
std::shared_ptr<ScreenMetrics> system_screen_metrics();
std::shared_ptr<DuplicationLayer> system_duplication_layer();
std::shared_ptr<GdiLayer> system_gdi_layer();

}  // namespace veltra::capture
