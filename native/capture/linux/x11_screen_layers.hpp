#pragma once
// The X11 adapters of the screen ports, by name, so that tests and benchmarks
// can use one layer alone.

#include <memory>

#include "capture/screen_ports.hpp"

namespace veltra::capture::x11 {

std::shared_ptr<ScreenMetrics> make_screen_metrics();
std::shared_ptr<DuplicationLayer> make_xshm_layer();
std::shared_ptr<GdiLayer> make_xgetimage_layer();

}  // namespace veltra::capture::x11
