#include "detect/models.h"

namespace ostrel {

Result<std::vector<Span>> ner_detect(NerModel& model, const TextView& view) {
  return model.run(view);
}

}  // namespace ostrel
