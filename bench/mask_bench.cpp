// Masking and restoring a large text: mask_spans then restore_placeholders.
// Run at 1x and 4x the text and span count: the time per byte must stay flat.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mask/mapping.h"
#include "text/text_view.h"

namespace {

struct Fixture {
  std::string text;
  std::vector<ostrel::Span> spans;
};

// About `scale` MB of Chinese text with 20,000 * scale spans over names and numbers.
Fixture make_fixture(int scale) {
  Fixture f;
  const std::string filler = "本合同由双方于会议室签订，内容如下所述并经确认无误。";  // 26 chars
  std::size_t pos = 0;
  int spans = 20000 * scale;
  for (int i = 0; i < spans; ++i) {
    std::string name = "张" + std::to_string(i % 5000);
    f.spans.push_back({pos, pos + 1 + std::to_string(i % 5000).size(),
                       i % 3 ? ostrel::Kind::Person : ostrel::Kind::Phone, ostrel::Source::Rule});
    f.text += name;
    pos += 1 + std::to_string(i % 5000).size();
    f.text += filler;
    pos += 26;
  }
  return f;
}

void BM_MaskAndRestore(benchmark::State& state) {
  Fixture f = make_fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ostrel::Mapping m;
    std::string masked = ostrel::mask_spans(f.text, f.spans, m);
    std::string restored = ostrel::restore_placeholders(masked, m);
    benchmark::DoNotOptimize(restored.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}

BENCHMARK(BM_MaskAndRestore)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
