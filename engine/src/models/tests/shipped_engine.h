// A test suite whose tests share one engine with the NER model shipped in
// the models folder (models/ner), loaded once for the suite.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "detect/engine.h"
#include "models/ner_model.h"

namespace ostrel {

class ShippedEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto model = load_ner_model(std::string(OSTREL_MODELS_DIR) + "/ner", true);
    ASSERT_TRUE(model.ok()) << model.error().full();
    engine_ = new Engine(new_engine(std::move(*model)));
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }
  static inline Engine* engine_ = nullptr;
};

}  // namespace ostrel
