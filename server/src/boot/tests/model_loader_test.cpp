/*
 * Tests how a models folder becomes engines and server state: load_engines and load_engine build
 * engines with their NER and OCR models and report failures, build_state turns engines and an
 * optional warning into state flags, and model_loader fills slot 0 afterwards in personal mode.
 * The ModelsFolder fixture gives each test its own temporary copy of the tiny models, which a test
 * damages before loading. Captured swaps a stream's buffer so the tests can check the exact
 * messages printed to std::cerr or std::cout.
 */
#include "boot/model_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "boot/server.h"
#include "boot/tests/test_server.h"
#include "jobs/engine_pool.h"
#include "models/ocr_engine.h"
#include "personal/error_queue.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// What a stream received while the object lived.
class Captured {
 public:
  // Members are built in declaration order, so text_ already exists when old_'s initializer hands
  // its buffer to the stream and keeps the stream's previous one.
  explicit Captured(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(text_.rdbuf())) {}
  // Puts the previous buffer back, so the stream must outlive this object, and nested captures of
  // one stream must end in reverse order.
  ~Captured() { stream_.rdbuf(old_); }
  std::string text() const { return text_.str(); }

 private:
  std::ostream& stream_;
  std::ostringstream text_;
  std::streambuf* old_;
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // Searching again from at + 1 also counts overlapping matches: "aa" occurs twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A models folder made of the tiny test models: `ner` (甲 reads B-PERSON,
// 乙 E-PERSON) and `ppocr`; removed at the end of the test.
class ModelsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep each test's folder apart, and remove_all clears one
    // left behind by an earlier run.
    dir_ = fs::temp_directory_path() /
           ("ostrel-loader-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    const fs::path tiny = OSTREL_TINY_MODELS;
    fs::create_directories(dir_ / "ppocr");
    // With default options fs::copy copies the files directly inside ner but does not descend into
    // nested folders.
    fs::copy(tiny / "ner", dir_ / "ner");
    fs::copy_file(tiny / "tiny_det.onnx", dir_ / "ppocr" / kDetModelFile);
    fs::copy_file(tiny / "tiny_rec.onnx", dir_ / "ppocr" / kRecModelFile);
    // Only the models path is set; tests change other fields, such as workers or personal, before
    // loading.
    config_.models = dir_.string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  Config config_;
};

TEST_F(ModelsFolder, ACompleteFolderGivesEveryEngineBothModels) {
  config_.workers = 2;
  Captured err(std::cerr);
  LoadedEngines loaded = load_engines(config_);
  EXPECT_FALSE(loaded.ner_warning);
  EXPECT_EQ(err.text(), "");
  ASSERT_EQ(loaded.engines.size(), 2u);
  for (const Engine& e : loaded.engines) {
    EXPECT_TRUE(e.ner_model);
    EXPECT_TRUE(e.ocr_engine);
  }
  // Each engine gets its own NER model object rather than one shared between workers.
  EXPECT_NE(loaded.engines[0].ner_model.get(), loaded.engines[1].ner_model.get());
  StatePtr state = build_state(config_, std::move(loaded.engines), std::nullopt);
  // With no warning passed (nullopt), build_state marks the models as ready.
  EXPECT_TRUE(state->models_ready.load());
}

TEST_F(ModelsFolder, WithoutOcrModelsEachEngineSaysSoOnce) {
  fs::remove_all(dir_ / "ppocr");
  config_.workers = 2;
  Captured err(std::cerr);
  LoadedEngines loaded = load_engines(config_);
  EXPECT_FALSE(loaded.ner_warning);  // the OCR failure is no NER warning
  const std::string line = "文字识别模型加载失败（" + (dir_ / "ppocr").string() + "）：";
  // One failure line per engine, so two workers give two lines.
  EXPECT_EQ(count_of(err.text(), line), 2u) << err.text();
  EXPECT_EQ(count_of(err.text(), "，扫描件和图片不能处理\n"), 2u) << err.text();
  for (const Engine& e : loaded.engines) {
    EXPECT_TRUE(e.ner_model);
    EXPECT_FALSE(e.ocr_engine);
  }
}

TEST_F(ModelsFolder, WithoutNerModelTheWarningNamesTheFolderAndTheCause) {
  // Removing labels.json breaks only the NER model; the OCR model still loads.
  fs::remove(dir_ / "ner" / "labels.json");
  LoadedEngine loaded = load_engine(config_);
  ASSERT_TRUE(loaded.ner_warning);
  EXPECT_TRUE(
      loaded.ner_warning->starts_with("识别模型加载失败（" + (dir_ / "ner").string() + "）："))
      << *loaded.ner_warning;
  EXPECT_TRUE(loaded.ner_warning->ends_with("，先只用规则识别"));
  EXPECT_FALSE(loaded.engine.ner_model);
  EXPECT_TRUE(loaded.engine.ocr_engine);
}

TEST_F(ModelsFolder, PersonalModeInstallsBothModelsIntoSlotZero) {
  config_.personal = true;
  std::vector<Engine> engines;
  // The engine starts without models; model_loader installs them into slot 0 of the state it is
  // given.
  engines.push_back(new_engine());
  StatePtr state = build_state(config_, std::move(engines), std::nullopt);
  Captured out(std::cout);
  // model_loader runs on this thread here, so its output and flags can be checked as soon as it
  // returns.
  model_loader(state);
  EXPECT_TRUE(out.text().starts_with("识别模型已加载，用时 ")) << out.text();
  EXPECT_TRUE(state->models_ready.load());
  EXPECT_FALSE(state->current_model_error());
  auto lease = state->engines->lock_slot(0);
  EXPECT_TRUE(lease.engine().ner_model);
  EXPECT_TRUE(lease.engine().ocr_engine);
}

// A broken model is a fault worth an error report; a models folder without
// any `ner` folder is a rules-only installation and only says so.
TEST_F(ModelsFolder, PersonalModeQueuesABrokenModelButNotAnAbsentOne) {
  const fs::path queue_dir =
      fs::temp_directory_path() / ("ostrel-loader-queue-" + std::to_string(::getpid()));
  fs::create_directories(queue_dir);
  ErrorQueue& queue = set_error_queue(queue_dir / kErrorQueueFileName, [](std::string_view text) {
    // The callback returns each text unchanged.
    return std::optional<std::string>(text);
  });
  // Starting from an empty queue makes the count below this test's alone.
  clear_error_queue(queue);
  config_.personal = true;
  auto run_loader = [&] {
    std::vector<Engine> engines;
    engines.push_back(new_engine());
    StatePtr state = build_state(config_, std::move(engines), std::nullopt);
    Captured err(std::cerr);
    model_loader(state);
    EXPECT_NE(err.text().find("识别模型加载失败（"), std::string::npos) << err.text();
    EXPECT_FALSE(state->models_ready.load());
    EXPECT_TRUE(state->current_model_error());
    // Returning model_absent lets each case tell a broken model from a missing one.
    return state->model_absent.load();
  };

  // The ner folder is still there, so this is a broken model: model_absent stays false and one
  // "auto" entry is queued.
  fs::remove(dir_ / "ner" / "labels.json");
  EXPECT_FALSE(run_loader());
  std::vector<QueuedError> queued = list_queued_errors(queue);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, "auto");

  clear_error_queue(queue);
  // With no ner folder at all, the model counts as absent and nothing is queued.
  fs::remove_all(dir_ / "ner");
  EXPECT_TRUE(run_loader());
  EXPECT_TRUE(list_queued_errors(queue).empty());
  fs::remove_all(queue_dir);
}

TEST_F(ModelsFolder, DetectFindsTheModelsPersonOnlyWithTheFolder) {
  auto persons = [](testing::TestServer& server) {
    const std::string body = nlohmann::json({{"text", "今天甲乙来开会"}}).dump();
    testing::HttpReply r = server.post_json("/api/v1/detect", body);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> found;
    // With exceptions off, a body that is not JSON gives a discarded value instead of throwing;
    // the status check above shows the body.
    const nlohmann::json reply = nlohmann::json::parse(r.body, nullptr, false);
    for (const auto& span : reply["spans"]) {
      if (span["kind"] == "Person") found.push_back(span["text"]);
    }
    return found;
  };
  {
    config_.workers = 1;
    LoadedEngines loaded = load_engines(config_);
    testing::TestServer server(config_, std::move(loaded.engines), loaded.ner_warning);
    // The tiny model tags 甲 as B-PERSON and 乙 as E-PERSON, so the two join into one person span.
    EXPECT_EQ(persons(server), std::vector<std::string>{"甲乙"});
  }
  {
    fs::remove_all(dir_ / "ner");
    Captured err(std::cerr);
    LoadedEngines loaded = load_engines(config_);
    ASSERT_TRUE(loaded.ner_warning);
    testing::TestServer server(config_, std::move(loaded.engines), loaded.ner_warning);
    // Without the ner folder only the rules run, and they find no person in this text.
    EXPECT_TRUE(persons(server).empty());
  }
}

TEST(ModelLoaderTest, MissingModelsLeaveRulesOnlyAndTellEverySession) {
  Config config;
  config.personal = true;
  config.models = "/nonexistent-models-folder";
  std::vector<Engine> engines;
  engines.push_back(new_engine());
  StatePtr state = build_state(config, std::move(engines), std::nullopt);
  EXPECT_FALSE(state->models_ready.load());
  EXPECT_FALSE(state->current_model_error());

  // The session subscribes before the loader runs, so it can receive the model-status event the
  // loader sends.
  auto session = session_for(*state, std::string(32, 'b'));
  auto receiver = session->events.subscribe();
  model_loader(state);

  EXPECT_FALSE(state->models_ready.load());
  EXPECT_TRUE(state->model_absent.load());
  auto warning = state->current_model_error();
  ASSERT_TRUE(warning);
  EXPECT_TRUE(warning->starts_with("识别模型加载失败（/nonexistent-models-folder/ner）："));
  EXPECT_TRUE(warning->ends_with("，先只用规则识别"));
  auto event = receiver->try_next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->name, "model-status");
  // The event's value is null; the warning text itself is read through current_model_error.
  EXPECT_TRUE(event->value.is_null());
}

TEST(ModelLoaderTest, PrivateDeploymentKeepsTheFirstWarning) {
  Config config;
  std::vector<Engine> engines;
  engines.push_back(new_engine());
  StatePtr ready = build_state(config, std::move(engines), std::nullopt);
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
