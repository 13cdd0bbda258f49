// The blocking body of POST /api/v1/mask-file on one engine: load a Word
// document through its temporary file, detect, mask, write it back and put
// it into the reply in Base64. A generated document of 100 pages (about
// 1,000 characters each, dense with names, numbers and addresses), and of
// 400 pages: the time should grow no faster than the pages (goal: 100
// pages under 1 s, 400 pages at most 4.5 times as long).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "api/file_endpoints.h"
#include "formats/generated_packages.h"
#include "jobs/engine_pool.h"

namespace {

using namespace ostrel;

constexpr const char* kParagraphs[] = {
    "申请人张伟，男，1985年3月12日出生，身份证号110101198503120017，住北京市朝阳区建国路88号院3号楼"
    "1201室，"
    "联系电话13812345678，电子邮箱zhangwei@example.com。",
    "被申请人北京星河科技有限公司，统一社会信用代码91110105MA01ABCD2X，法定代表人李娜，联系电话010-"
    "65432100。",
    "双方于2023年6月1日签订合同，约定货款人民币128000元，由被申请人在30日内支付至申请人在中国工商银"
    "行的账户"
    "6222021234567890123。",
    "本合同一式两份，双方各执一份，自双方签字盖章之日起生效，未尽事宜由双方另行协商解决。",
};

// About 1,000 characters a page, in paragraphs of about 60 to 110.
std::string word_document(int pages) {
  std::vector<Block> blocks;
  for (int page = 0; page < pages; ++page) {
    blocks.push_back(Paragraph{"第" + std::to_string(page + 1) + "页"});
    for (int i = 0; i < 12; ++i) blocks.push_back(Paragraph{kParagraphs[i % 4]});
  }
  auto docx = build_docx(blocks);
  if (!docx) std::abort();
  return *docx;
}

EnginePool& one_engine() {
  static EnginePool* pool = [] {
    std::vector<Engine> engines;
    engines.push_back(new_engine());
    return new EnginePool(std::move(engines));
  }();
  return *pool;
}

void BM_MaskFileTask(benchmark::State& state) {
  const std::string docx = word_document(static_cast<int>(state.range(0)));
  Settings settings;
  settings.disabled_kinds = {Kind::Region};
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    auto reply = mask_file_task(one_engine(), settings, "", std::nullopt, "合同.docx", docx);
    if (!reply) {
      state.SkipWithError(reply.error().plain().c_str());
      return;
    }
    reply_bytes = reply->size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["docx_bytes"] = static_cast<double>(docx.size());
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(docx.size()));
}
BENCHMARK(BM_MaskFileTask)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
