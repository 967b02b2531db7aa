// Desktop duplication of output 0 of adapter 0 through DXGI and Direct3D 11.
// Each frame is copied into a CPU-readable staging texture as it is acquired,
// so that a later acquisition without a new frame can hand back the previous
// one; the reader turns the staging texture into packed B, G, R, A rows as the
// output shows them, with the mouse pointer drawn in.

#include <d3d11.h>
#include <dxgi1_2.h>
#include <objbase.h>
#include <windows.h>
#include <wrl/client.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "capture/frame_rotation.hpp"
#include "capture/hresult_text.hpp"
#include "capture/pointer_shape.hpp"
#include "capture/screen_ports.hpp"
#include "capture/windows/dpi_awareness.hpp"
#include "capture/windows/screen_layers.hpp"

namespace veltra::capture::win32 {
namespace {

using Microsoft::WRL::ComPtr;

// Formats a failed call with its HRESULT reinterpreted as an unsigned 32-bit code.
std::string failure(std::string_view call, HRESULT result) {
    return call_failure(call, static_cast<std::uint32_t>(result));
}

// DXGI_MODE_ROTATION_IDENTITY, DXGI_MODE_ROTATION_UNSPECIFIED and any unknown value all map to
// Identity.
Rotation rotation_of(DXGI_MODE_ROTATION rotation) {
    switch (rotation) {
        case DXGI_MODE_ROTATION_ROTATE90:
            return Rotation::Rotate90;
        case DXGI_MODE_ROTATION_ROTATE180:
            return Rotation::Rotate180;
        case DXGI_MODE_ROTATION_ROTATE270:
            return Rotation::Rotate270;
        default:
            return Rotation::Identity;
    }
}

// An unknown shape type gives nullopt, and update_pointer then drops the stored shape.
std::optional<PointerShapeType> pointer_type(UINT type) {
    switch (type) {
        case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME:
            return PointerShapeType::Monochrome;
        case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR:
            return PointerShapeType::Color;
        case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR:
            return PointerShapeType::MaskedColor;
        default:
            return std::nullopt;
    }
}

// Where the pointer is and what it looks like, as the frames report it.
struct PointerState {
    // visible and position change only on frames that report a mouse update, so they carry over
    // from earlier frames.
    bool visible = false;
    POINT position{};
    // Kept until a new shape arrives or an unknown type clears it.
    std::optional<PointerShape> shape;
};

// Owns one D3D11 device and its context, the duplication and a staging texture. acquire_frame
// fills the staging texture and read_frame reads it back.
class DxgiSession final : public DuplicationSession {
  public:
    // On a set_up failure, the error text is moved out and the half-built session is destroyed.
    static std::expected<std::unique_ptr<DuplicationSession>, std::string> create(
        IDXGIAdapter1* adapter, IDXGIOutput* output) {
        auto session = std::make_unique<DxgiSession>();
        if (auto made = session->set_up(adapter, output); !made) {
            return std::unexpected(std::move(made.error()));
        }
        return session;
    }

    // AcquireNextFrame is called with a zero timeout, so this never waits. A timeout or a lost
    // desktop counts as success while an earlier frame is held, and the staging texture then still
    // has that frame. A lost desktop triggers a new duplication first. If that fails, duplication_
    // stays empty and the next call retries at the top. Without a held frame, both cases fall
    // through to the failure below.
    LayerResult acquire_frame() override {
        if (!duplication_ && !duplicate()) {
            return std::unexpected(
                failure("IDXGIOutput1::DuplicateOutput", DXGI_ERROR_ACCESS_LOST));
        }
        DXGI_OUTDUPL_FRAME_INFO info{};
        ComPtr<IDXGIResource> resource;
        const HRESULT acquired = duplication_->AcquireNextFrame(0, &info, &resource);
        if (acquired == DXGI_ERROR_WAIT_TIMEOUT && has_frame_) {
            return {};
        }
        if (acquired == DXGI_ERROR_ACCESS_LOST && duplicate() && has_frame_) {
            return {};
        }
        if (FAILED(acquired)) {
            return std::unexpected(failure("IDXGIOutputDuplication::AcquireNextFrame", acquired));
        }
        // The pointer is read while the frame is still acquired. ReleaseFrame runs whether
        // keep_frame succeeded or failed, and keep_frame's result is returned afterwards.
        LayerResult copied = keep_frame(resource.Get());
        update_pointer(info);
        duplication_->ReleaseFrame();
        return copied;
    }

    // Fails until acquire_frame has kept at least one frame.
    LayerResult read_frame(std::vector<std::uint8_t>& buffer) override {
        if (!has_frame_) {
            return std::unexpected(std::string("no frame has been acquired"));
        }
        D3D11_MAPPED_SUBRESOURCE mapped{};
        const HRESULT mapping = context_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &mapped);
        if (FAILED(mapping)) {
            return std::unexpected(failure("ID3D11DeviceContext::Map", mapping));
        }
        // Rows may be padded, so the span covers RowPitch bytes per row. For example, a pitch of
        // 7680 and 1080 rows gives 8294400 bytes.
        const std::size_t bytes = std::size_t{mapped.RowPitch} * staging_desc_.Height;
        copy_rotated({std::span(static_cast<const std::uint8_t*>(mapped.pData), bytes),
                      staging_desc_.Width, staging_desc_.Height, mapped.RowPitch},
                     rotation_, buffer);
        context_->Unmap(staging_.Get(), 0);
        // The pointer is drawn onto the rotated buffer. For a quarter turn, width and height swap:
        // a 1920 by 1080 staging texture gives a buffer 1080 wide and 1920 tall.
        if (pointer_.visible && pointer_.shape) {
            const bool quarter =
                rotation_ == Rotation::Rotate90 || rotation_ == Rotation::Rotate270;
            draw_pointer(buffer, quarter ? staging_desc_.Height : staging_desc_.Width,
                         quarter ? staging_desc_.Width : staging_desc_.Height, *pointer_.shape,
                         pointer_.position.x, pointer_.position.y);
        }
        return {};
    }

  private:
    // Makes the device on the given adapter with BGRA support, trying the feature levels in the
    // listed order. It then asks for IDXGIOutput1 and starts the first duplication. A duplication
    // failure reports the HRESULT that duplicate stored in last_failure_.
    LayerResult set_up(IDXGIAdapter1* adapter, IDXGIOutput* output) {
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                            D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
        const HRESULT made = D3D11CreateDevice(
            adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels,
            static_cast<UINT>(std::size(levels)), D3D11_SDK_VERSION, &device_, nullptr, &context_);
        if (FAILED(made)) {
            return std::unexpected(failure("D3D11CreateDevice", made));
        }
        const HRESULT queried = output->QueryInterface(IID_PPV_ARGS(&output_));
        if (FAILED(queried)) {
            return std::unexpected(failure("IDXGIOutput1", queried));
        }
        if (!duplicate()) {
            return std::unexpected(failure("IDXGIOutput1::DuplicateOutput", last_failure_));
        }
        return {};
    }

    // A new duplication on the same device, as after a loss of the desktop.
    bool duplicate() {
        // The old duplication is released before a new one is requested. On failure, duplication_
        // is left empty, which is what acquire_frame checks to retry. The rotation is refreshed on
        // each success.
        duplication_.Reset();
        last_failure_ = output_->DuplicateOutput(device_.Get(), &duplication_);
        if (FAILED(last_failure_)) {
            duplication_.Reset();
            return false;
        }
        DXGI_OUTDUPL_DESC description{};
        duplication_->GetDesc(&description);
        rotation_ = rotation_of(description.Rotation);
        return true;
    }

    // The staging texture is rebuilt only when the frame's size or format changes. It is a
    // single-level, single-sample texture that the CPU can read.
    LayerResult keep_frame(IDXGIResource* resource) {
        ComPtr<ID3D11Texture2D> texture;
        const HRESULT queried = resource->QueryInterface(IID_PPV_ARGS(&texture));
        if (FAILED(queried)) {
            return std::unexpected(failure("IDXGIResource as texture", queried));
        }
        D3D11_TEXTURE2D_DESC frame{};
        texture->GetDesc(&frame);
        if (!staging_ || frame.Width != staging_desc_.Width ||
            frame.Height != staging_desc_.Height || frame.Format != staging_desc_.Format) {
            D3D11_TEXTURE2D_DESC wanted = frame;
            wanted.MipLevels = 1;
            wanted.ArraySize = 1;
            wanted.SampleDesc = {1, 0};
            wanted.Usage = D3D11_USAGE_STAGING;
            wanted.BindFlags = 0;
            wanted.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            wanted.MiscFlags = 0;
            staging_.Reset();
            // Cleared before the new texture is made, so a failed creation leaves no stale frame
            // for read_frame.
            has_frame_ = false;
            const HRESULT made = device_->CreateTexture2D(&wanted, nullptr, &staging_);
            if (FAILED(made)) {
                return std::unexpected("failed to create texture: " +
                                       hresult_text(static_cast<std::uint32_t>(made)));
            }
            staging_desc_ = wanted;
        }
        context_->CopyResource(staging_.Get(), texture.Get());
        has_frame_ = true;
        return {};
    }

    void update_pointer(const DXGI_OUTDUPL_FRAME_INFO& info) {
        // A zero update time means the frame carries no pointer news, so the last known position
        // and visibility stay.
        if (info.LastMouseUpdateTime.QuadPart != 0) {
            pointer_.visible = info.PointerPosition.Visible != FALSE;
            pointer_.position = info.PointerPosition.Position;
        }
        // A zero buffer size means the shape did not change.
        if (info.PointerShapeBufferSize == 0) {
            return;
        }
        std::vector<std::uint8_t> data(info.PointerShapeBufferSize);
        UINT needed = 0;
        DXGI_OUTDUPL_POINTER_SHAPE_INFO shape{};
        if (FAILED(duplication_->GetFramePointerShape(static_cast<UINT>(data.size()), data.data(),
                                                      &needed, &shape))) {
            return;
        }
        const std::optional<PointerShapeType> type = pointer_type(shape.Type);
        if (!type) {
            pointer_.shape.reset();
            return;
        }
        // A monochrome shape stacks two masks, so its image is half the reported height; a
        // reported 32 by 64 shape gives 32 rows.
        const UINT height = *type == PointerShapeType::Monochrome ? shape.Height / 2 : shape.Height;
        pointer_.shape = PointerShape{*type, shape.Width, height, shape.Pitch, std::move(data)};
    }

    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    ComPtr<IDXGIOutput1> output_;
    ComPtr<IDXGIOutputDuplication> duplication_;
    ComPtr<ID3D11Texture2D> staging_;
    D3D11_TEXTURE2D_DESC staging_desc_{};
    Rotation rotation_ = Rotation::Identity;
    // The HRESULT of the last DuplicateOutput, used in set_up's message.
    HRESULT last_failure_ = S_OK;
    // True once a frame is in staging_. A recreation of the staging texture clears it.
    bool has_frame_ = false;
    PointerState pointer_;
};

// Keeps the adapter and the output, so each create_duplication builds a fresh session with its own
// device.
class DxgiOutput final : public DuplicationOutput {
  public:
    DxgiOutput(ComPtr<IDXGIAdapter1> adapter, ComPtr<IDXGIOutput> output)
        : adapter_(std::move(adapter)), output_(std::move(output)) {}

    // The desktop rectangle is already turned with the output; the refresh
    // rate comes from the display settings.
    std::expected<DisplayMode, std::string> display_mode() override {
        DXGI_OUTPUT_DESC description{};
        const HRESULT described = output_->GetDesc(&description);
        if (FAILED(described)) {
            return std::unexpected(failure("IDXGIOutput::GetDesc", described));
        }
        DEVMODEW settings{};
        settings.dmSize = sizeof settings;
        if (!EnumDisplaySettingsW(description.DeviceName, ENUM_CURRENT_SETTINGS, &settings)) {
            return std::unexpected(std::string("EnumDisplaySettingsW failed"));
        }
        const RECT& desktop = description.DesktopCoordinates;
        // Width and height are differences of desktop coordinates. A desktop from -1920 to 0 is
        // 1920 wide.
        return DisplayMode{static_cast<std::uint32_t>(desktop.right - desktop.left),
                           static_cast<std::uint32_t>(desktop.bottom - desktop.top),
                           settings.dmDisplayFrequency};
    }

    std::expected<std::unique_ptr<DuplicationSession>, std::string> create_duplication() override {
        return DxgiSession::create(adapter_.Get(), output_.Get());
    }

  private:
    ComPtr<IDXGIAdapter1> adapter_;
    ComPtr<IDXGIOutput> output_;
};

class DxgiLayer final : public DuplicationLayer {
  public:
    void make_dpi_aware() override { make_process_dpi_aware(); }

    // The result of the COM initialisation is ignored.
    void init_thread() override { (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED); }

    // Only the first adapter and its first output are used. A failure to make the factory or to
    // find an adapter gives NoAdapter, and a missing output gives NoOutput.
    std::expected<std::unique_ptr<DuplicationOutput>, OutputAbsence> open_output() override {
        ComPtr<IDXGIFactory1> factory;
        if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(&factory)))) {
            return std::unexpected(OutputAbsence::NoAdapter);
        }
        ComPtr<IDXGIAdapter1> adapter;
        if (FAILED(factory->EnumAdapters1(0, &adapter))) {
            return std::unexpected(OutputAbsence::NoAdapter);
        }
        ComPtr<IDXGIOutput> output;
        if (FAILED(adapter->EnumOutputs(0, &output))) {
            return std::unexpected(OutputAbsence::NoOutput);
        }
        return std::make_unique<DxgiOutput>(std::move(adapter), std::move(output));
    }
};

}  // namespace

std::shared_ptr<DuplicationLayer> make_dxgi_layer() {
    return std::make_shared<DxgiLayer>();
}

}  // namespace veltra::capture::win32

namespace veltra::capture {

// Each call returns a new DXGI layer.
std::shared_ptr<DuplicationLayer> system_duplication_layer() {
    return win32::make_dxgi_layer();
}

}  // namespace veltra::capture
