// Shutdown: no new connection, open streams ended, the replies in flight
// let finish for a grace period, then the event loops stopped.
#pragma once

#include <chrono>

#include "transport/transport_state.h"

namespace ostrel {

// Runs on the first event loop; once only however often it is asked.
void begin_shutdown(TransportState& state, std::chrono::milliseconds grace);

}  // namespace ostrel
