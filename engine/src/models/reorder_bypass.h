// The runtime lays the activations of the OCR models out in blocks of
// channels around its convolutions, and turns them back into plain order
// before every node it has no blocked kernel for (our AffineHardSwish
// nodes), then into blocks again after it: two passes over the activation
// for one. AffineHardSwish treats every value alone, with the same
// constants for every channel, so it gives the same values in either
// order. This takes such pairs of turns out of a model the runtime has
// optimised and saved, so that the node reads and writes the blocks.
//
// A pair goes only where nothing else reads the two tensors between the
// turns and the channels fill whole blocks (a multiple of 16, the widest
// block the runtime uses), so that the blocked tensor holds no padding and
// has the plain tensor's shape.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel {

struct BypassedModel {
  std::string model;        // the edited model; empty when `removed` is 0
  std::size_t removed = 0;  // pairs of turns taken out
};

// `model` is the bytes of an ONNX model. Bytes this cannot read, or a graph
// with subgraphs (whose reads it would not see), are left alone: 0 removed.
BypassedModel bypass_reorders(std::string_view model);

}  // namespace ostrel
