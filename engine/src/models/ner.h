// What the detection pass asks of a named-entity model: a run over one text
// view, and a side list of the findings it is not sure of. The ONNX model
// (models/ner_model.h) and the tests' stand-ins implement it.
#pragma once

#include <optional>
#include <utility>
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

  // The findings of one view and the uncertain ones beside them, for a
  // model whose runs_apart() says they may be asked for from several
  // threads at once (low_confidence_spans is left as it is).
  struct Findings {
    std::vector<Span> found;
    std::vector<Span> unsure;
  };
  virtual bool runs_apart() const { return false; }
  // Only where runs_apart(); this default runs one view after the other.
  virtual Result<Findings> run_apart(const TextView& view) {
    auto found = run(view);
    if (!found.ok()) return std::move(found).error();
    return Findings{std::move(*found), std::exchange(low_confidence_spans, {})};
  }

  // Threshold for uncertain findings; none: the model reports none.
  std::optional<float> low_confidence;
  // Uncertain findings appended by each run; the detection pass empties it
  // before its first run and takes it after each run.
  std::vector<Span> low_confidence_spans;
};

}  // namespace ostrel
