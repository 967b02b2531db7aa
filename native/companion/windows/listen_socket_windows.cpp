#include <winsock2.h>

#include <limits>

#include "companion/listen_socket.hpp"

namespace veltra::companion {

void make_port_exclusive(boost::asio::ip::tcp::acceptor& acceptor) {
    // Windows lets a second SO_REUSEADDR socket take over a held port; only
    // SO_EXCLUSIVEADDRUSE refuses it.
    boost::system::error_code ignored;
    acceptor.set_option(
        boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true),
        ignored);
}

std::size_t connections_the_system_allows() {
    // Sockets are handles there, bounded by memory rather than a limit per process.
    return std::numeric_limits<std::size_t>::max();
}

}  // namespace veltra::companion
