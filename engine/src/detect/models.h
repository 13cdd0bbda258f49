// The two recognition models as the engine holds them. The detection pass
// only needs to run the NER model over a text view and read its side list of
// uncertain findings; the OCR engine is kept for the document paths and
// never called here (models/ocr_engine.h).
#pragma once

#include <optional>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "models/ocr_engine.h"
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

// One run of the model over a view.
Result<std::vector<Span>> ner_detect(NerModel& model, const TextView& view);

}  // namespace ostrel
