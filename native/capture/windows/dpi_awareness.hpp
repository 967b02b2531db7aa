#pragma once

namespace veltra::capture::win32 {

// Per-monitor DPI awareness (version 2) for the process, so that screen sizes
// and copies are in physical pixels. Looked up at run time: older Windows
// lacks it, and a failure is of no consequence.
void make_process_dpi_aware();

}  // namespace veltra::capture::win32
