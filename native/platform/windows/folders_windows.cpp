/*
 * Resolves the Windows folders and user name behind the Folders interface, and converts wide text
 * to UTF-8. system_folders creates one WindowsFolders instance on first use and shares it. Each
 * lookup returns nullopt on failure or on an empty result, never an error text.
 */
#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <knownfolders.h>
#include <lmcons.h>
#include <shlobj.h>

#include <climits>
#include <memory>
#include <vector>

#include "platform/folders.hpp"

namespace veltra::platform {
namespace {

namespace fs = std::filesystem;

// Beyond this a path cannot exist even with long-path support.
constexpr DWORD max_module_path_length = 32768;

// Frees the string that SHGetKnownFolderPath allocates. known_folder wraps the raw pointer before
// checking the result, so a string given back alongside a failure is freed too.
struct CoTaskMemDeleter {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
    wchar_t* raw = nullptr;
    HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    std::unique_ptr<wchar_t, CoTaskMemDeleter> owned{raw};
    if (FAILED(result) || owned == nullptr || *owned == L'\0') {
        return std::nullopt;
    }
    return fs::path{owned.get()};
}

class WindowsFolders final : public Folders {
  public:
    std::optional<fs::path> executable_path() const override {
        std::vector<wchar_t> buffer(MAX_PATH);
        // The buffer doubles from MAX_PATH: sizes 260, 520, and so on up to 16640 are tried. The
        // next size, 33280, exceeds the limit, so the loop ends in nullopt.
        while (buffer.size() <= max_module_path_length) {
            DWORD size = static_cast<DWORD>(buffer.size());
            DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
            if (length == 0) {
                return std::nullopt;
            }
            // A result that fills the whole buffer may have been cut short.
            if (length < size) {
                return fs::path{std::wstring{buffer.data(), length}};
            }
            buffer.resize(buffer.size() * 2);
        }
        return std::nullopt;
    }

    std::optional<fs::path> local_app_data() const override {
        return known_folder(FOLDERID_LocalAppData);
    }

    std::optional<fs::path> roaming_app_data() const override {
        return known_folder(FOLDERID_RoamingAppData);
    }

    std::optional<std::string> user_name() const override {
        // UNLEN + 1 fits the longest name plus its null. If the call still reports too small a
        // buffer, size then holds the needed length for one retry.
        std::vector<wchar_t> buffer(UNLEN + 1);
        DWORD size = static_cast<DWORD>(buffer.size());
        if (!GetUserNameW(buffer.data(), &size)) {
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
                return std::nullopt;
            }
            buffer.resize(size);
            if (!GetUserNameW(buffer.data(), &size)) {
                return std::nullopt;
            }
        }
        // The size counts the terminating null.
        std::wstring_view name{buffer.data(), size > 0 ? size - 1 : 0};
        // An empty name is treated as unknown rather than returned as an empty string.
        if (name.empty()) {
            return std::nullopt;
        }
        return utf8_from_wide(name);
    }
};

}  // namespace

std::string utf8_from_wide(std::wstring_view wide) {
    // Lengths above INT_MAX cannot be passed as the API's int count, so they give an empty string,
    // as empty input does.
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    int wide_length = static_cast<int>(wide.size());
    // Without WC_ERR_INVALID_CHARS unpaired surrogates turn into U+FFFD.
    int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    // The first call only measures the output; zero or less means the conversion failed.
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, text.data(), length, nullptr,
                        nullptr);
    return text;
}

const Folders& system_folders() {
    // As a function-local static it is built once, on the first call, and C++ makes concurrent
    // first calls wait for that construction.
    static const WindowsFolders folders;
    return folders;
}

}  // namespace veltra::platform
