// Loading the recognition models into engines. Missing or broken models
// never stop the server: without the NER model it detects with rules only,
// without the OCR engine scans and images cannot be read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "detect/engine.h"

namespace ostrel {

struct LoadedEngine {
  Engine engine;
  std::optional<std::string> ner_warning;
  // The warning is only that the models folder has no `ner` folder: a
  // rules-only installation, not a broken model.
  bool ner_absent = false;
};

// Builds one engine with the models of `config.models`. Prints the OCR
// warning on standard error itself; returns the NER warning for the caller.
LoadedEngine load_engine(const Config& config);

struct LoadedEngines {
  std::vector<Engine> engines;
  std::optional<std::string> ner_warning;  // the first engine's, if any
  bool ner_absent = false;                 // of that warning
};

// The private deployment's pool: `config.workers` engines built one after
// the other, each loading its own copies of the models.
LoadedEngines load_engines(const Config& config);

}  // namespace ostrel
