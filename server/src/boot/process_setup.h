// Process-wide settings made once at start, before any other thread runs:
// they keep jobs of different sessions from waiting on each other inside
// the C library.
#pragma once

namespace ostrel {

// Pins the time zone the C library reads on every local-time conversion
// (the ZIP reader and writer make dozens per Office file) to the file it
// would read anyway, so a conversion no longer checks that file under the
// library's one process-wide time-zone lock; and keeps the allocator from
// growing and trimming each thread's heap in small steps, each of which
// stops every thread's page faults while the address space is changed.
// Also switches the model runtime's telemetry off before it can start.
void prepare_process();

}  // namespace ostrel
