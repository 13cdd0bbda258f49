// The fused nodes of the OCR models and of the name model (fused_ops.h,
// byte_conv.h) as custom operators of the runtime, in the domain the models
// name them in.
#pragma once

#include "core/error.h"
#include "models/onnx_api.h"

namespace ostrel::ort {

// Adds the domain of the fused nodes to a session's options.
Result<void> add_fused_ops(SessionOptions* options);

}  // namespace ostrel::ort
