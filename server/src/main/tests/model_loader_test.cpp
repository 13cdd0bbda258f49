/*
 * Tests how the model loader reports missing models: the state stays rules-only, the warning
 * becomes the current model error, and each subscribed session gets a null model-status event. It
 * also tests that a warning given to build_state is kept as that error.
 */
#include "main/model_loader.h"

#include <gtest/gtest.h>

#include "main/engine_pool.h"
#include "main/server.h"

namespace ostrel {
namespace {

TEST(ModelLoaderTest, MissingModelsLeaveRulesOnlyAndTellEverySession) {
  Config config;
  config.personal = true;
  config.models = "/nonexistent-models-folder";
  std::vector<Engine> engines;
  engines.push_back(new_engine());
  StatePtr state = build_state(config, std::move(engines), std::nullopt);
  EXPECT_FALSE(state->models_ready.load());
  // Before the loader runs there is no model error yet, even though models are not ready.
  EXPECT_FALSE(state->current_model_error());

  auto session = session_for(*state, std::string(32, 'b'));
  // The receiver is subscribed before the loader runs, so the event the loader sends is not lost
  // for lack of listeners.
  auto receiver = session->events.subscribe();
  model_loader(state);

  EXPECT_FALSE(state->models_ready.load());
  auto warning = state->current_model_error();
  ASSERT_TRUE(warning);
  EXPECT_TRUE(warning->starts_with("识别模型加载失败（/nonexistent-models-folder/ner）："));
  EXPECT_TRUE(warning->ends_with("，先只用规则识别"));
  auto event = receiver->try_next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->name, "model-status");
  EXPECT_TRUE(event->value.is_null());
}

TEST(ModelLoaderTest, PrivateDeploymentKeepsTheFirstWarning) {
  Config config;
  std::vector<Engine> engines;
  engines.push_back(new_engine());
  StatePtr ready = build_state(config, std::move(engines), std::nullopt);
  // Without a startup warning the state counts as ready at once.
  EXPECT_TRUE(ready->models_ready.load());

  std::vector<Engine> more;
  more.push_back(new_engine());
  StatePtr missing =
      build_state(config, std::move(more), "识别模型加载失败（x）：y，先只用规则识别");
  EXPECT_FALSE(missing->models_ready.load());
  EXPECT_EQ(missing->current_model_error(), "识别模型加载失败（x）：y，先只用规则识别");
  EXPECT_EQ(missing->key.size(), 32u);
}

}  // namespace
}  // namespace ostrel
