// Loopback capture on Windows: WASAPI in shared, event-driven loopback mode on
// the default render endpoint.
//
// The GUIDs of the audio interfaces are defined here, and only here.
#include <initguid.h>

#include <windows.h>

#include <audioclient.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <cstring>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "audio/loopback_source.hpp"
#include "audio/mix_format.hpp"

namespace veltra::audio {
namespace {

constexpr DWORD STREAMFLAGS_LOOPBACK = 0x00020000;
constexpr DWORD STREAMFLAGS_EVENTCALLBACK = 0x00040000;
constexpr DWORD STREAMFLAGS_AUTOCONVERTPCM = 0x80000000;
constexpr DWORD STREAMFLAGS_SRC_DEFAULT_QUALITY = 0x08000000;
constexpr DWORD STREAM_FLAGS = STREAMFLAGS_LOOPBACK | STREAMFLAGS_EVENTCALLBACK |
                               STREAMFLAGS_AUTOCONVERTPCM | STREAMFLAGS_SRC_DEFAULT_QUALITY;

// Lets a unique_ptr own one COM reference. Destruction calls Release once, and unique_ptr never
// calls the deleter for a null pointer, so an empty ComPtr releases nothing.
template <class T>
struct ComRelease {
    void operator()(T* object) const { object->Release(); }
};
template <class T>
using ComPtr = std::unique_ptr<T, ComRelease<T>>;

// Closes the Win32 event handle when the owning EventHandle is destroyed or reset.
struct HandleClose {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using EventHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

// GetMixFormat allocates the mix format with COM task memory, so it must be freed with
// CoTaskMemFree rather than delete.
struct TaskMemFree {
    void operator()(WAVEFORMATEX* format) const { CoTaskMemFree(format); }
};
using MixFormatPtr = std::unique_ptr<WAVEFORMATEX, TaskMemFree>;

// Prints the HRESULT as its unsigned 32-bit pattern in eight hex digits. Failure codes are
// negative, so they show their high bit as the leading digit instead of printing as a signed
// number.
std::string failure(const char* step, HRESULT result) {
    return fmt::format("{} failed: 0x{:08X}", step, static_cast<unsigned long>(result));
}

template <class T>
std::expected<ComPtr<T>, std::string> take(const char* step, HRESULT result, void* object) {
    if (FAILED(result) || object == nullptr) {
        return std::unexpected(failure(step, result));
    }
    return ComPtr<T>(static_cast<T*>(object));
}

// Fills WaveFormat by aggregate order, so this list must follow WaveFormat's member order.
WaveFormat plain_fields(const WAVEFORMATEX& format) {
    return {format.wFormatTag,      format.nChannels,   format.nSamplesPerSec,
            format.nAvgBytesPerSec, format.nBlockAlign, format.wBitsPerSample,
            format.cbSize};
}

// The mix format in the extensible form the stream is initialised with.
std::expected<WAVEFORMATEXTENSIBLE, std::string> extensible_mix_format(const WAVEFORMATEX& mix) {
    // widen_mix_format decides from the plain fields whether the format is used as given or
    // rebuilt in extensible form.
    auto widened = widen_mix_format(plain_fields(mix));
    if (!widened) {
        return std::unexpected(std::move(widened.error()));
    }
    WAVEFORMATEXTENSIBLE result{};
    // In the as-given case the mix block is copied whole, sizeof(WAVEFORMATEXTENSIBLE) bytes, with
    // whatever channel mask and sub-format it carries.
    if (widened->sub_format == SubFormat::AsGiven) {
        std::memcpy(&result, &mix, sizeof result);
        return result;
    }
    const WaveFormat& fields = widened->format;
    result.Format.wFormatTag = fields.format_tag;
    result.Format.nChannels = fields.channels;
    result.Format.nSamplesPerSec = fields.samples_per_sec;
    result.Format.nAvgBytesPerSec = fields.avg_bytes_per_sec;
    result.Format.nBlockAlign = fields.block_align;
    result.Format.wBitsPerSample = fields.bits_per_sample;
    result.Format.cbSize = fields.extra_size;
    result.Samples.wValidBitsPerSample = widened->valid_bits_per_sample;
    result.dwChannelMask = widened->channel_mask;
    // Any sub-format other than IEEE float is tagged as PCM.
    result.SubFormat = widened->sub_format == SubFormat::IeeeFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
                                                                   : KSDATAFORMAT_SUBTYPE_PCM;
    return result;
}

// Released in reverse order: the capture client and the client before the
// event they signal is closed.
struct Stream {
    // Members are destroyed in reverse of this order, so event, declared first, is closed last.
    EventHandle event;
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDevice> endpoint;
    ComPtr<IAudioClient> client;
    // This is the exact format passed to Initialize. format() and the byte counts in get_buffer
    // use its block alignment.
    WAVEFORMATEXTENSIBLE format{};
    ComPtr<IAudioCaptureClient> capture;
};

class WasapiLoopback final : public LoopbackSource {
  public:
    explicit WasapiLoopback(Stream stream) : stream_(std::move(stream)) {}

    // Reports the sample rate, channel count and bytes per frame of the format the stream was
    // initialised with.
    StreamFormat format() const override {
        const WAVEFORMATEX& format = stream_.format.Format;
        return {format.nSamplesPerSec, format.nChannels, format.nBlockAlign};
    }

    // Returns the frame count of the next waiting packet, or zero when none is queued, so a caller
    // can drain every packet after one event.
    std::expected<std::uint32_t, std::string> next_packet_size() override {
        UINT32 frames = 0;
        if (const HRESULT result = stream_.capture->GetNextPacketSize(&frames); FAILED(result)) {
            return std::unexpected(failure("GetNextPacketSize", result));
        }
        return frames;
    }

    std::expected<Packet, std::string> get_buffer() override {
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        // The device position and timestamp outputs are not requested.
        const HRESULT result = stream_.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        if (FAILED(result)) {
            return std::unexpected(failure("GetBuffer", result));
        }
        const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
        // Zero frames means no packet, so an empty Packet is returned before data or flags are
        // looked at.
        if (frames == 0) {
            return Packet{};
        }
        // A null data pointer with a nonzero count yields a packet marked silent with no bytes. It
        // keeps the frame count so the caller still releases that many frames.
        if (data == nullptr) {
            return Packet{{}, frames, true};  // nothing to read: still released as usual
        }
        // Byte length is frames times block alignment. For example, 480 frames with an 8-byte
        // block (two 32-bit float channels) give 3840 bytes.
        const std::size_t bytes =
            static_cast<std::size_t>(frames) * stream_.format.Format.nBlockAlign;
        // The span points into WASAPI's buffer and is readable only until release_buffer is
        // called.
        return Packet{std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), bytes),
                      frames, silent};
    }

    // WASAPI expects the frame count obtained from the matching get_buffer call.
    std::expected<void, std::string> release_buffer(std::uint32_t frames) override {
        if (const HRESULT result = stream_.capture->ReleaseBuffer(frames); FAILED(result)) {
            return std::unexpected(failure("ReleaseBuffer", result));
        }
        return {};
    }

    // The event is auto-reset, so a successful wait consumes the signal. A timeout and a failed
    // wait both return false.
    bool wait_for_packet(std::chrono::milliseconds limit) override {
        return WaitForSingleObject(stream_.event.get(), static_cast<DWORD>(limit.count())) ==
               WAIT_OBJECT_0;
    }

    // Only stops the client; every interface stays held until the object is destroyed.
    std::expected<void, std::string> stop() override {
        if (const HRESULT result = stream_.client->Stop(); FAILED(result)) {
            return std::unexpected(failure("Stop", result));
        }
        return {};
    }

  private:
    Stream stream_;
};

// Each interface is stored in stream as soon as it is obtained. On an early return, whatever was
// acquired is released when the caller's Stream is destroyed.
std::expected<void, std::string> open_endpoint(Stream& stream) {
    void* object = nullptr;
    auto enumerator =
        take<IMMDeviceEnumerator>("CoCreateInstance(MMDeviceEnumerator)",
                                  CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                                                   IID_IMMDeviceEnumerator, &object),
                                  object);
    if (!enumerator) {
        return std::unexpected(std::move(enumerator.error()));
    }
    stream.enumerator = std::move(*enumerator);
    IMMDevice* device = nullptr;
    auto endpoint = take<IMMDevice>(
        "GetDefaultAudioEndpoint",
        stream.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device), device);
    if (!endpoint) {
        return std::unexpected(std::move(endpoint.error()));
    }
    stream.endpoint = std::move(*endpoint);
    // Cleared so that a failed Activate which leaves object untouched cannot hand the enumerator
    // pointer to take.
    object = nullptr;
    auto client = take<IAudioClient>(
        "Activate(IAudioClient)",
        stream.endpoint->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &object), object);
    if (!client) {
        return std::unexpected(std::move(client.error()));
    }
    stream.client = std::move(*client);
    return {};
}

std::expected<void, std::string> initialise_stream(Stream& stream) {
    WAVEFORMATEX* mix = nullptr;
    // A call that succeeds but leaves mix null is reported with its success code.
    if (const HRESULT result = stream.client->GetMixFormat(&mix); FAILED(result) || !mix) {
        return std::unexpected(failure("GetMixFormat", result));
    }
    // Owned from here on, so the mix block is freed on every return below.
    const MixFormatPtr owned_mix(mix);
    auto format = extensible_mix_format(*owned_mix);
    if (!format) {
        return std::unexpected(std::move(format.error()));
    }
    stream.format = *format;
    // Zero buffer duration and periodicity let the shared-mode engine choose them. The format
    // passed is the copy kept in stream, so it outlives this call.
    if (const HRESULT result = stream.client->Initialize(AUDCLNT_SHAREMODE_SHARED, STREAM_FLAGS, 0,
                                                         0, &stream.format.Format, nullptr);
        FAILED(result)) {
        return std::unexpected(failure("Initialize", result));
    }
    // An unnamed auto-reset event, initially unsignalled. It is created after Initialize, and
    // SetEventHandle is only called on the initialised client.
    stream.event.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!stream.event) {
        // GetLastError is converted to an HRESULT so this message has the same form as the others.
        return std::unexpected(failure("CreateEventA", HRESULT_FROM_WIN32(GetLastError())));
    }
    if (const HRESULT result = stream.client->SetEventHandle(stream.event.get()); FAILED(result)) {
        return std::unexpected(failure("SetEventHandle", result));
    }
    void* object = nullptr;
    auto capture = take<IAudioCaptureClient>(
        "GetService(IAudioCaptureClient)",
        stream.client->GetService(IID_IAudioCaptureClient, &object), object);
    if (!capture) {
        return std::unexpected(std::move(capture.error()));
    }
    stream.capture = std::move(*capture);
    // Started last, once the capture client exists, so packets can be read as soon as the event
    // fires.
    if (const HRESULT result = stream.client->Start(); FAILED(result)) {
        return std::unexpected(failure("Start", result));
    }
    return {};
}

std::expected<std::unique_ptr<LoopbackSource>, std::string> open_wasapi_loopback() {
    // The result does not matter: a later call fails when COM is unusable.
    [[maybe_unused]] const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // On any failure below, returning destroys stream and releases what open_endpoint and
    // initialise_stream had acquired.
    Stream stream;
    if (auto opened = open_endpoint(stream); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    if (auto initialised = initialise_stream(stream); !initialised) {
        return std::unexpected(std::move(initialised.error()));
    }
    // The stream is already running when the source is handed over.
    return std::make_unique<WasapiLoopback>(std::move(stream));
}

}  // namespace

// The argument is ignored. Each call of the returned opener opens a new stream on whatever the
// default render endpoint is at that moment.
LoopbackOpener system_loopback(std::optional<std::string>) {
    return [] { return open_wasapi_loopback(); };
}

}  // namespace veltra::audio
