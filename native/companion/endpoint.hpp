#pragma once
// Where the companion listens: the page reads it there, and only there.

namespace veltra::companion {

inline constexpr const char* loopback_address = "127.0.0.1";
inline constexpr int metrics_port = 7117;

}  // namespace veltra::companion
