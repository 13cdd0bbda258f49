// What the detection pass asks of a named-entity model: a run over one text
// view, and a side list of the findings it is not sure of. The ONNX model
// (models/ner_model.h) and the tests' stand-ins implement it.
#pragma once

#include <optional>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "text/text_view.h"

namespace ostrel {

class NerModel {
 public:
  virtual ~NerModel() = default;

  // The model's findings over one view (kinds Person, Address or Org, source
  // Ner, positions of that view). Spans found only thanks to the
  // `low_confidence` threshold go to `low_confidence_spans` instead.
  virtual Result<std::vector<Span>> run(const TextView& view) = 0;

  // Threshold for uncertain findings; none: the model reports none.
  std::optional<float> low_confidence;
  // Uncertain findings appended by each run; the detection pass empties it
  // before its first run and takes it after each run.
  std::vector<Span> low_confidence_spans;
};

}  // namespace ostrel
