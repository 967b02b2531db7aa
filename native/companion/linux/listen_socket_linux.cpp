#include <sys/resource.h>

#include <limits>

#include "companion/listen_socket.hpp"

namespace veltra::companion {
namespace {

// Descriptors the rest of the process may need beside the connections: the
// standard streams, the listener, the sampler's sensor files, the poller.
constexpr rlim_t descriptors_kept_aside = 64;

}  // namespace

void make_port_exclusive(boost::asio::ip::tcp::acceptor& acceptor) {
    // On Linux SO_REUSEADDR never lets a second listener take a held port.
    boost::system::error_code ignored;
    acceptor.set_option(boost::asio::socket_base::reuse_address(true), ignored);
}

std::size_t connections_the_system_allows() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::numeric_limits<std::size_t>::max();
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<std::size_t>::max();
    }
    return limit.rlim_cur > descriptors_kept_aside
               ? static_cast<std::size_t>(limit.rlim_cur - descriptors_kept_aside)
               : 1;
}

}  // namespace veltra::companion
