/*
 * Keeps per-client counts of held, waiting and refused connections, with a queue of waiting ones,
 * all under one lock. place picks a connection's place and calls begin after the lock is dropped.
 * release undoes the count and hands a freed held place to the oldest connection still waiting,
 * whose take_place also runs outside the lock. stop_waiting turns a waiting connection into a
 * refused one unless it was promoted first.
 */
#include "transport/client_places.h"

#include <algorithm>
#include <vector>

namespace ostrel {

void ClientShares::place(const std::shared_ptr<PlacedConnection>& connection,
                         const TransportLimits& limits) {
  Place given = Place::None;
  {
    std::lock_guard lock(mutex_);
    Places& places = per_client_[connection->client()];
    // With the limit set to 0, one connection per client is still held.
    if (places.held < std::max<std::size_t>(1, limits.max_connections_per_client)) {
      ++places.held;
      given = Place::Held;
    } else if (places.waiting < limits.max_waiting_per_client) {
      ++places.waiting;
      places.queue.push_back(connection);
      given = Place::Waiting;
    } else {
      ++places.refused;
      given = Place::Refused;
    }
    connection->place = given;
  }
  connection->begin(given);
}

void ClientShares::release(PlacedConnection& connection) {
  // Connections that go out of reach here are dropped after the lock: their
  // own release takes it.
  std::vector<std::shared_ptr<PlacedConnection>> reached;
  std::shared_ptr<PlacedConnection> promoted;
  {
    std::lock_guard lock(mutex_);
    auto it = per_client_.find(connection.client());
    if (it == per_client_.end()) return;
    Places& places = it->second;
    switch (connection.place) {
      case Place::Held:
        --places.held;
        while (!places.queue.empty() && !promoted) {
          auto next = places.queue.front().lock();
          places.queue.pop_front();
          if (next && next->place == Place::Waiting) {
            next->place = Place::Held;
            --places.waiting;
            ++places.held;
            promoted = next;
          } else if (next) {
            reached.push_back(std::move(next));
          }
        }
        break;
      case Place::Waiting:
        --places.waiting;
        // The leaving connection's own entry has usually expired already, so the expired sweep
        // removes it.
        std::erase_if(places.queue, [](const auto& w) { return w.expired(); });
        break;
      case Place::Refused:
        --places.refused;
        break;
      case Place::None:
        break;
    }
    connection.place = Place::None;
    if (places.held == 0 && places.waiting == 0 && places.refused == 0) per_client_.erase(it);
  }
  if (promoted) promoted->take_place();
}

bool ClientShares::stop_waiting(const std::shared_ptr<PlacedConnection>& connection) {
  std::lock_guard lock(mutex_);
  if (connection->place != Place::Waiting) return false;
  Places& places = per_client_[connection->client()];
  --places.waiting;
  std::erase_if(places.queue, [&](const std::weak_ptr<PlacedConnection>& w) {
    // Neither owner_before holds only for the same object, so this removes exactly this
    // connection's entry.
    return w.expired() || (!w.owner_before(connection) && !connection.owner_before(w));
  });
  ++places.refused;
  connection->place = Place::Refused;
  return true;
}

}  // namespace ostrel
