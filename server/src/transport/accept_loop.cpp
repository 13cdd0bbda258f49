#include "transport/accept_loop.h"

#include <fcntl.h>

#include <cstdio>
#include <string>

#include "transport/connection.h"

namespace ostrel {

namespace {

void on_accept_error(TransportState& state, const asio::error_code& ec) {
  if (state.stopping.load() || ec == asio::error::operation_aborted) return;
  if (!state.accept_error_logged) {
    state.accept_error_logged = true;
    // A plain write: with every descriptor taken, the stream's checks in
    // the sanitizer build cannot even inspect std::cerr.
    const std::string line = "接受连接失败，稍后重试：" + ec.message() + "\n";
    std::fputs(line.c_str(), stderr);
  }
  // Out of descriptors or buffers: waiting briefly lets closing connections
  // give some back, instead of spinning on the same error.
  state.accept_timer->expires_after(state.limits.accept_backoff);
  state.accept_timer->async_wait([&state](const asio::error_code& wait_ec) {
    if (!wait_ec) accept_next(state);
  });
}

}  // namespace

void accept_next(TransportState& state) {
  if (state.stopping.load() || !state.acceptor) return;
  state.acceptor->async_accept(
      asio::make_strand(state.next_connection_loop()),
      [&state](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (ec) {
          on_accept_error(state, ec);
          return;
        }
        state.accept_error_logged = false;
        // asio accepts without SOCK_CLOEXEC: no process the server starts
        // may hold a client's socket.
        ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
        std::string client = client_key(socket);
        if (state.connections.fetch_add(1) >= state.limits.max_connections) {
          state.connections.fetch_sub(1);
          asio::error_code ignored;
          socket.close(ignored);
        } else {
          start_connection(state, std::move(socket), std::move(client));
        }
        accept_next(state);
      });
}

}  // namespace ostrel
