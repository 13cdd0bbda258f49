// Scrubbing and fingerprinting error texts: MB/s over 1 MB of mixed text
// and over hostile texts that the patterns cannot match (a letter run then
// "@b.", a name-character run ending ".docxa", a run of "("), at 1 MB and
// 4 MB so that the time per byte shows the work stays linear (4x the text
// should take at most 4.5x the time). Goal: at least 20 MB/s.
#include <benchmark/benchmark.h>

#include <string>

#include "report/fingerprint.h"
#include "report/scrub.h"

namespace {

std::string mixed_text(std::size_t bytes) {
  const std::string piece =
      "打开 /home/alice/文档/合同2024.docx 失败：权限不够；联系 zhang.san@example.com 或 "
      "13800138000。C:\\Users\\bob\\Desktop\\报价.xlsx 第 12 页“附件（一）”读取出错 ";
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

std::string hostile(int which, std::size_t bytes) {
  switch (which) {
    case 0:
      return std::string(bytes, 'a') + "@b.";
    case 1:
      return std::string(bytes, 'n') + ".docxa";
    default:
      return std::string(bytes, '(');
  }
}

void run(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    std::string scrubbed = ostrel::sanitize_error_text_with_home(text, "/home/alice");
    benchmark::DoNotOptimize(ostrel::compute_fingerprint("auto", scrubbed));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ScrubMixed(benchmark::State& state) {
  run(state, mixed_text(static_cast<std::size_t>(state.range(0))));
}
void BM_ScrubHostile(benchmark::State& state) {
  run(state, hostile(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1))));
}

}  // namespace

BENCHMARK(BM_ScrubMixed)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
// range(0): 0 letter run then "@b.", 1 run ending ".docxa", 2 all "(".
BENCHMARK(BM_ScrubHostile)
    ->ArgsProduct({{0, 1, 2}, {1 << 20, 4 << 20}})
    ->Unit(benchmark::kMillisecond);
