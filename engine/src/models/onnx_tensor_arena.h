// The memory the OCR sessions' runs share: the tensor space (tensor_space.h)
// registered as the runtime environment's allocator, else the runtime's own
// arena registered with the environment.
#pragma once

#include "core/error.h"
#include "models/onnx_api.h"

namespace ostrel::ort {

// Makes the runs of the session built with `options` take their memory from
// the environment's, setting that up with the first such session; where the
// environment could set up neither, the session keeps an arena of its own.
Result<void> draw_from_shared_arena(SessionOptions* options);

}  // namespace ostrel::ort
