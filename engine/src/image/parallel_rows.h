// A band of rows per thread: the image steps that sit between the model
// runs split their rows this way so that they use the cores the runtime
// uses during its runs. Each band is computed exactly as the whole would be,
// so a result never depends on the number of parts.
#pragma once

#include <cstddef>
#include <functional>

namespace ostrel {

// Runs work(begin, end) over consecutive bands that cover [0, count), at
// most `parts` of them and none shorter than `min_band` (so that small
// jobs stay on one thread). The first band runs on the calling thread, the
// others on threads of their own; returns when all have finished. The first
// exception thrown by a band is rethrown here after every band has ended; a
// thread that cannot be started leaves its band to the calling thread.
void for_each_band(std::size_t count, std::size_t parts, std::size_t min_band,
                   const std::function<void(std::size_t begin, std::size_t end)>& work);

}  // namespace ostrel
