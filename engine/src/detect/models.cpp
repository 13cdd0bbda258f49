/*
 * Forwards one detection request to the NER model's run_apart call and returns its result
 * unchanged.
 */
#include "detect/models.h"

namespace ostrel {

Result<NerModel::Findings> ner_detect(NerModel& model, const TextView& view) {
  return model.run_apart(view);
}

}  // namespace ostrel
