// The whole detection pass (every rule block, organisations, resolution and
// later mentions; no model, dictionary or custom rules) over mixed Chinese
// and English business text of 1, 4 and 8 MB. Time per byte must stay flat.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_texts.h"
#include "detect/detect.h"
#include "detect/engine.h"
#include "mask/mapping.h"

namespace {

constexpr std::size_t kMegabyte = 1 << 20;

void BM_FullDetect(benchmark::State& state) {
  const std::string text =
      ostrel::bench::mixed_text(static_cast<std::size_t>(state.range(0)) * kMegabyte);
  ostrel::Engine engine = ostrel::new_engine();
  // The first call compiles the patterns and grows the heap, which a server
  // pays once at its first request, not per text.
  (void)ostrel::detect(engine, text, true);
  std::size_t spans = 0;
  for (auto _ : state) {
    auto r = ostrel::detect(engine, text, true);
    spans = r.ok() ? r.value().size() : 0;
    benchmark::DoNotOptimize(spans);
  }
  state.counters["spans"] = static_cast<double>(spans);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_FullDetect)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

// A short business text, as most requests carry: the fixed cost of one
// detection (views, start lists, scratch) weighs most here.
void BM_DetectShort(benchmark::State& state) {
  const std::string text = ostrel::bench::mixed_text(static_cast<std::size_t>(state.range(0)));
  ostrel::Engine engine = ostrel::new_engine();
  (void)ostrel::detect(engine, text, true);  // compiles the patterns
  for (auto _ : state) {
    auto r = ostrel::detect(engine, text, true);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_DetectShort)->Arg(3 << 10)->Unit(benchmark::kMicrosecond);

// Detection and masking with a mapping, as the mask endpoint does.
void BM_DetectAndMask(benchmark::State& state) {
  const std::string text =
      ostrel::bench::mixed_text(static_cast<std::size_t>(state.range(0)) * kMegabyte);
  ostrel::Engine engine = ostrel::new_engine();
  (void)ostrel::detect(engine, text, true);  // as in BM_FullDetect
  std::size_t masked_size = 0;
  for (auto _ : state) {
    auto r = ostrel::detect(engine, text, true);
    ostrel::Mapping mapping;
    const std::string masked = ostrel::mask_spans(text, r.value(), mapping);
    masked_size = masked.size();
    benchmark::DoNotOptimize(masked_size);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_DetectAndMask)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
