// The two recognition models as the engine holds them. The detection pass
// only needs to run the NER model over a text view and read its side list of
// uncertain findings; the OCR engine is kept for the document paths and
// never called here (models/ocr_engine.h).
#pragma once

#include <optional>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "models/ner.h"
#include "models/ocr_engine.h"
#include "text/text_view.h"

namespace ostrel {

// One run of the model over a view: its findings and, beside them, the
// uncertain ones.
Result<NerModel::Findings> ner_detect(NerModel& model, const TextView& view);

}  // namespace ostrel
