#pragma once
// How the Windows screen layers name a failed call's HRESULT in their failure
// descriptions: the symbolic name where it is one the capture loop looks for,
// then the code as 0x and eight upper-case hexadecimal digits.

#include <cstdint>
#include <string>
#include <string_view>

namespace veltra::capture {

// "DXGI_ERROR_ACCESS_LOST (0x887A0026)", or "0x80004005" for a code without a name here.
std::string hresult_text(std::uint32_t code);

// "<call> failed: <hresult_text>".
std::string call_failure(std::string_view call, std::uint32_t code);

}  // namespace veltra::capture
