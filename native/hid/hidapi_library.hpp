#pragma once
// The HID library layer on hidapi.

#include <memory>

#include "hid/hid_library.hpp"

namespace veltra::hid {

// Initialises hidapi (`hid_init`); fails with "Failed to initialize hidapi".
HidResult<std::shared_ptr<HidLibrary>> open_hidapi_library();

}  // namespace veltra::hid
