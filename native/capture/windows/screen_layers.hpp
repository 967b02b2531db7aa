#pragma once
// The Windows adapters of the screen ports, by name, so that tests can use
// one layer alone.

#include <memory>

#include "capture/screen_ports.hpp"

namespace veltra::capture::win32 {

std::shared_ptr<ScreenMetrics> make_system_metrics_screen();
std::shared_ptr<GdiLayer> make_gdi_layer();
std::shared_ptr<DuplicationLayer> make_dxgi_layer();

}  // namespace veltra::capture::win32
