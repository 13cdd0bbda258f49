// One HTTP/1.x connection: its requests read (RequestParser), a large
// body let in by the admission, each request handed to the handler, the
// replies written back in request order, its time limits and its end.
#pragma once

#include <asio.hpp>
#include <string>

#include "transport/transport_state.h"

namespace ostrel {

// Whom a connection's count goes to: its IPv4 address, or the /64 an IPv6
// address lies in (one machine may hold a whole /64 of them).
std::string client_key(const asio::ip::tcp::socket& socket);

// Serves a newly accepted `socket` of `client` (counted in
// state.connections) from the place its client's share gives it; when the
// connection cannot be made, it is dropped and its count given back.
void start_connection(TransportState& state, asio::ip::tcp::socket socket, std::string client);

}  // namespace ostrel
