// Error reports are masked by the server's own engine before they are
// queued: what reaches the queue file carries no name, address,
// organisation, identity or telephone number of the texts it came from.
#include "personal/report_masker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "jobs/engine_pool.h"
#include "models/ner_model.h"
#include "personal/tests/personal_test_support.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A personal state whose one engine carries the shipped name model, or
// none when the model is not there (a rules-only engine then).
StatePtr personal_engine_state(const fs::path&, bool with_model) {
  std::unique_ptr<NerModel> ner;
  if (with_model) {
    auto loaded = load_ner_model(std::string(OSTREL_MODELS_DIR) + "/ner", true);
    if (loaded.ok()) ner = std::move(loaded).value();
  }
  std::vector<Engine> engines;
  engines.push_back(new_engine(std::move(ner)));
  auto state = std::make_shared<AppState>();
  state->engines = std::make_shared<EnginePool>(std::move(engines));
  state->models_ready.store(true);
  return state;
}

// The personal part whose services read the data folder `data`.
std::shared_ptr<PersonalState> personal_part(const fs::path& data) {
  auto personal = std::make_shared<PersonalState>();
  auto opened = std::make_shared<testing::OpenedLog>();
  personal->services = testing::test_services(data, "http://127.0.0.1:9", opened);
  return personal;
}

TEST(ReportMasker, QueuedReportsCarryNoPersonalData) {
  if (!fs::exists(fs::path(OSTREL_MODELS_DIR) / "ner" / "model.int8.onnx")) {
    GTEST_SKIP() << "no name model in " << OSTREL_MODELS_DIR;
  }
  const fs::path data = testing::fresh_folder("masked");
  // A term of the user's own dictionary is masked too.
  testing::write_file(data / "dict.txt", "王秘密公司\n");
  StatePtr state = personal_engine_state(data, true);
  ErrorQueue queue(data / "pending-errors.json", engine_report_masker(state, personal_part(data)));

  const std::string reports[] = {
      "界面：张三的手机13812345678，住址北京市海淀区中关村大街27号，打开失败",
      "界面：原告王建国诉被告陈晓梅借款合同纠纷一案读取出错",
      "界面：身份证号110101199003071234核对失败，联系电话 021-6543 2101",
      "界面：北京云杉资本管理有限公司与王秘密公司的合同加载超时",
      "程序出错 server/src/jobs/engine_pool.cpp:88：张小敏 住在上海市浦东新区世纪大道100号",
  };
  for (const std::string& r : reports) record_error(queue, "auto", r);

  const std::string file = testing::read_file(queue.path);
  for (std::string_view secret :
       {"张三", "13812345678", "海淀区", "中关村大街", "王建国", "陈晓梅", "110101199003071234",
        "6543", "云杉资本", "王秘密", "张小敏", "浦东新区", "世纪大道"}) {
    EXPECT_EQ(file.find(secret), std::string::npos) << secret << " in " << file;
  }
  // The reports are still there, each with its placeholders.
  auto entries = list_queued_errors(queue);
  EXPECT_EQ(entries.size(), std::size(reports)) << file;
  EXPECT_NE(file.find("[人名"), std::string::npos) << file;
  EXPECT_NE(file.find("[地址"), std::string::npos) << file;
  EXPECT_NE(file.find("读取出错"), std::string::npos) << file;
  EXPECT_NE(file.find("程序出错 server/src/jobs/engine_pool.cpp:"), std::string::npos) << file;

  // Owner-only.
  struct stat st {};
  ASSERT_EQ(::stat(queue.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ReportMasker, AReportThatCannotBeMaskedIsDropped) {
  const fs::path data = testing::fresh_folder("unmasked");
  ReportMaskerLimits quick{200ms, 200ms};

  // The name model is still loading and does not settle in time.
  StatePtr loading = personal_engine_state(data, false);
  loading->models_ready.store(false);
  ErrorQueue waiting(data / "a.json", engine_report_masker(loading, personal_part(data), quick));
  record_error(waiting, "auto", "界面：张三打开失败");
  EXPECT_FALSE(fs::exists(waiting.path));

  // Every engine is busy for longer than the report waits.
  StatePtr busy = personal_engine_state(data, false);
  ErrorQueue blocked(data / "b.json", engine_report_masker(busy, personal_part(data), quick));
  {
    auto lease = busy->engines->checkout();
    record_error(blocked, "auto", "界面：张三打开失败");
  }
  EXPECT_FALSE(fs::exists(blocked.path));
  // Free again: the same report is queued, masked.
  record_error(blocked, "auto", "界面：张三打开失败，电话13812345678");
  const std::string file = testing::read_file(blocked.path);
  EXPECT_EQ(file.find("13812345678"), std::string::npos) << file;
  EXPECT_NE(file.find("打开失败"), std::string::npos) << file;
}

}  // namespace
}  // namespace ostrel
