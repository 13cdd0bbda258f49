// The OCR sessions the engines of a process share: a model file already
// loaded with the same threads, unchanged and still held, gives the same
// session again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"

namespace ostrel {

// A session as the cache holds it: the runtime's handle, released with its
// last holder, and the names of the model's outputs.
struct SharedSession {
  std::shared_ptr<void> handle;
  std::vector<std::string> outputs;
};

// The session of the model at `path` with `threads` threads: the one built
// before while it is held and the file is unchanged, else `build`'s, which
// reads the file it is given (the path, or a name of the same open file).
Result<SharedSession> shared_session(
    const std::string& path, int threads,
    const std::function<Result<SharedSession>(const char* file)>& build);

}  // namespace ostrel
