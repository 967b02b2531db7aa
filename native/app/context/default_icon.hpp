#pragma once

#include "app/context/app_context.hpp"

namespace veltra::app {

inline constexpr std::uint32_t kDefaultIconSize = 256;

// The application's default window icon, 256 x 256 RGBA: a dial on a rounded
// dark tile. Drawn from constants, so it needs no image file at run time.
RgbaImage draw_default_window_icon();

}  // namespace veltra::app
