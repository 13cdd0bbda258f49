// Each client's share of the connections: those it holds within
// TransportLimits::max_connections_per_client, those waiting for one of
// them, and those being answered 503 (as many as come: each costs a socket
// and a small object, and all of them count against max_connections).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "transport/transport_limits.h"

namespace ostrel {

// Where a connection stands in its client's share.
enum class Place : uint8_t {
  None,     // counted nowhere: closed at once, or gone
  Held,     // one of the client's places: served
  Waiting,  // waits, unread, for one of them
  Refused,  // answered 503 once its head is read
};

// A connection as its client's share sees it.
class PlacedConnection {
 public:
  explicit PlacedConnection(std::string client) : client_(std::move(client)) {}
  virtual ~PlacedConnection() = default;

  const std::string& client() const { return client_; }
  // Starts the connection in the place it was given.
  virtual void begin(Place given) = 0;
  // A waiting connection got a place: it is read from now on.
  virtual void take_place() = 0;

  // Guarded by the shares' lock.
  Place place = Place::None;

 private:
  const std::string client_;  // its count in ClientShares
};

class ClientShares {
 public:
  // Gives a new connection its place: one of its client's share, a wait
  // for one, or a 503.
  void place(const std::shared_ptr<PlacedConnection>& connection, const TransportLimits& limits);
  // A connection leaves its place; a place it held goes to the client's
  // longest waiting connection.
  void release(PlacedConnection& connection);
  // A wait ran out: the connection is to be answered 503 (true); false
  // when it was given a place meanwhile.
  bool stop_waiting(const std::shared_ptr<PlacedConnection>& connection);

 private:
  struct Places {
    std::size_t held = 0;
    std::size_t waiting = 0;
    std::size_t refused = 0;
    // Oldest first; entries that stopped waiting are skipped.
    std::deque<std::weak_ptr<PlacedConnection>> queue;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Places> per_client_;
};

}  // namespace ostrel
