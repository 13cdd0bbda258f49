// Hostile shapes of text through detection and masking: long runs of one
// character class, alternating classes, one token repeated, and thousands
// of texts sharing one partial mask. Each runs at 1x and 4x the size: the
// time per byte (or per text) must stay flat, or a recogniser has gone
// super-linear.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_texts.h"
#include "detect/detect.h"
#include "mask/mapping.h"

namespace {

const std::vector<std::string>& tokens() {
  return ostrel::bench::stress_tokens();
}

using ostrel::bench::repeated;

// range(0): token number; range(1): size in KiB; range(2): layout flag.
void BM_DetectRepeatedToken(benchmark::State& state) {
  const std::string& token = tokens()[static_cast<std::size_t>(state.range(0))];
  const std::string text = repeated(token, static_cast<std::size_t>(state.range(1)) * 1024);
  const bool layout = state.range(2) != 0;
  ostrel::Engine engine = ostrel::new_engine();
  for (auto _ : state) {
    auto found = ostrel::detect(engine, text, layout);
    benchmark::DoNotOptimize(found.value().data());
  }
  std::string label;
  for (char c : token) label += c == '\n' ? std::string("\\n") : std::string(1, c);
  state.SetLabel(label);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void repeated_token_args(benchmark::internal::Benchmark* b) {
  for (int t = 0; t < static_cast<int>(tokens().size()); ++t) {
    for (int kib : {64, 256}) b->Args({t, kib, t % 2});
  }
  // A megabyte of the shapes that were the slowest once: digits, "张",
  // "市", spaces, "1-" and "a.".
  for (int t : {0, 1, 2, 3, 14, 15}) b->Args({t, 1024, 1});
}

BENCHMARK(BM_DetectRepeatedToken)->Apply(repeated_token_args)->Unit(benchmark::kMillisecond);

// Distinct amounts of one length share one partial mask and get numbered
// variants; each new one must not walk the variants handed out before it.
void BM_PartialMasksSharedBase(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> amounts;
  for (int i = 0; i < count; ++i) amounts.push_back(std::to_string(100000 + i) + "元");
  for (auto _ : state) {
    ostrel::Mapping m;
    m.style = ostrel::Style::Partial;
    for (const std::string& a : amounts) {
      benchmark::DoNotOptimize(ostrel::placeholder_for(m, ostrel::Kind::Money, a).data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

BENCHMARK(BM_PartialMasksSharedBase)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
