// The accept loop: each connection the listening socket takes goes to the
// event loops in turn, within the cap of open connections; a failed accept
// is retried after a pause.
#pragma once

#include "transport/transport_state.h"

namespace ostrel {

// Accepts the next connection, and so on until shutdown.
void accept_next(TransportState& state);

}  // namespace ostrel
