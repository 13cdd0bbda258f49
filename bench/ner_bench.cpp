// The detection pass with the shipped NER model (models/ner) against the
// rules alone: throughput over 1 MB of the mixed business text per CPU
// second of the whole process (the model's own threads included), the p50 of
// a 3 KB detect, and the memory one engine's copy of the model takes.
// Run it on one core for the per-core figures:
//   taskset -c 5 build/bench/ner_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_texts.h"
#include "detect/detect.h"
#include "detect/engine.h"
#include "models/ner_model.h"

namespace {

const std::string kNerDir = std::string(OSTREL_MODELS_DIR) + "/ner";

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long resident_kb() {
  std::ifstream in("/proc/self/statm");
  long size = 0;
  long resident = 0;
  in >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

ostrel::Engine make_engine(bool with_model) {
  if (!with_model) return ostrel::new_engine();
  auto model = ostrel::load_ner_model(kNerDir, true);
  if (!model.ok()) return ostrel::new_engine();
  return ostrel::new_engine(std::move(*model));
}

// Arg 0: rules only; 1: with the model.
void BM_DetectMegabyte(benchmark::State& state) {
  const bool with_model = state.range(0) == 1;
  ostrel::Engine engine = make_engine(with_model);
  if (with_model && !engine.ner_model) {
    state.SkipWithError("the shipped NER model did not load");
    return;
  }
  const std::string text = ostrel::bench::mixed_text(1 << 20);
  (void)ostrel::detect(engine, text, true);  // compiles the patterns
  double cpu = 0;
  for (auto _ : state) {
    const double before = process_cpu_seconds();
    auto r = ostrel::detect(engine, text, true);
    cpu += process_cpu_seconds() - before;
    benchmark::DoNotOptimize(r);
  }
  const double mb = static_cast<double>(text.size()) / (1 << 20);
  state.counters["MB_per_cpu_s"] = mb * static_cast<double>(state.iterations()) / cpu;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_DetectMegabyte)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The p50 and p90 of one 3 KB detect, as a request carries it.
void BM_Detect3KB(benchmark::State& state) {
  const bool with_model = state.range(0) == 1;
  ostrel::Engine engine = make_engine(with_model);
  if (with_model && !engine.ner_model) {
    state.SkipWithError("the shipped NER model did not load");
    return;
  }
  const std::string text = ostrel::bench::request_text(3 * 1024);
  (void)ostrel::detect(engine, text, true);
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto r = ostrel::detect(engine, text, true);
    times.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    benchmark::DoNotOptimize(r);
  }
  std::sort(times.begin(), times.end());
  state.counters["p50_us"] = times[times.size() / 2];
  state.counters["p90_us"] = times[times.size() * 9 / 10];
}

BENCHMARK(BM_Detect3KB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(400);

// Resident memory one more engine's copy of the model adds (the runtime
// itself is loaded by the first copy, which is not counted): eight more
// engines, each with its copy and one detect run, kept alive together.
void BM_ModelCopyMemory(benchmark::State& state) {
  auto first = ostrel::load_ner_model(kNerDir, true);
  if (!first.ok()) {
    state.SkipWithError("the shipped NER model did not load");
    return;
  }
  constexpr int kCopies = 8;
  const std::string text = ostrel::bench::request_text(3 * 1024);
  double per_copy = 0;
  for (auto _ : state) {
    std::vector<ostrel::Engine> engines;
    const long before = resident_kb();
    for (int i = 0; i < kCopies; ++i) {
      auto copy = ostrel::load_ner_model(kNerDir, true);
      engines.push_back(ostrel::new_engine(std::move(*copy)));
      (void)ostrel::detect(engines.back(), text, true);  // its arenas grown
    }
    per_copy = static_cast<double>(resident_kb() - before) / kCopies;
    benchmark::DoNotOptimize(engines);
  }
  state.counters["model_copy_kb"] = per_copy;
}

BENCHMARK(BM_ModelCopyMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
