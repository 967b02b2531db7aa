#pragma once
// What differs between systems in the companion's listening socket.

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>

namespace veltra::companion {

// Before the bind: a port that another listener holds must fail to bind
// rather than be shared, while a restart may still bind beside connections of
// an earlier run that linger in TIME_WAIT.
void make_port_exclusive(boost::asio::ip::tcp::acceptor& acceptor);

// Raises the soft limit of open descriptors to the hard one and answers how
// many connections may be open at once with room left for the rest of the
// process; no bound where the system sets none per process.
std::size_t connections_the_system_allows();

}  // namespace veltra::companion
