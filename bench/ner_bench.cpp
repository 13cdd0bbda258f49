// The detection pass with the shipped NER model (models/ner) against the
// rules alone (the "rules_only" rows): throughput per CPU second of the
// whole process (the model's threads included) over 256 KB and 8 MB of the
// mixed business text, the p50 and CPU time of a 3 KB detect, the time of
// 1 MB of one repeated token or phrase, and the memory one engine's copy of
// the model takes. Pin it to the cores the figures are for:
//   taskset -c 4-7 build/bench/ner_bench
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

// Sets up the engine of a benchmark: false (and the benchmark skipped) when
// the model was asked for and did not load.
bool engine_for(benchmark::State& state, bool with_model, ostrel::Engine& engine) {
  engine = make_engine(with_model);
  if (with_model && !engine.ner_model) {
    state.SkipWithError("the shipped NER model did not load");
    return false;
  }
  return true;
}

// One detect of a short text before the timed ones: a process's first
// detect builds its word lists and pattern tables, which a server does
// once, and a benchmark run alone would count them. A large text's own
// memory is still new to the first detect of it (as to each large request
// of the server, which gives such memory back after it), unless an earlier
// benchmark of the run left it in the heap.
void warm_up(ostrel::Engine& engine) {
  (void)ostrel::detect(engine, ostrel::bench::request_text(3 * 1024), true);
}

// The process CPU time of the benchmark's detects of `text`, the model's
// threads included.
double detect_cpu_seconds(benchmark::State& state, ostrel::Engine& engine,
                          const std::string& text) {
  double cpu = 0;
  for (auto _ : state) {
    const double before = process_cpu_seconds();
    auto r = ostrel::detect(engine, text, true);
    cpu += process_cpu_seconds() - before;
    benchmark::DoNotOptimize(r);
  }
  return cpu;
}

// Arg 0: with the model (1) or the rules alone (0); arg 1: kilobytes of
// the mixed text.
void BM_DetectThroughput(benchmark::State& state) {
  const bool with_model = state.range(0) == 1;
  ostrel::Engine engine;
  if (!engine_for(state, with_model, engine)) return;
  const std::string text =
      ostrel::bench::mixed_text(static_cast<std::size_t>(state.range(1)) << 10);
  (void)ostrel::detect(engine, text, true);  // compiles the patterns
  const double cpu = detect_cpu_seconds(state, engine, text);
  const double mb = static_cast<double>(text.size()) / (1 << 20);
  state.counters["MB_per_cpu_s"] = mb * static_cast<double>(state.iterations()) / cpu;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(with_model ? "with the model" : "rules_only");
}

BENCHMARK(BM_DetectThroughput)
    ->Args({1, 256})
    ->Args({0, 256})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();
BENCHMARK(BM_DetectThroughput)
    ->Args({1, 8192})
    ->Args({0, 8192})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The p50 and p90 of one 3 KB detect, as a request carries it, and the CPU
// time of the whole process per detect.
void BM_Detect3KB(benchmark::State& state) {
  const bool with_model = state.range(0) == 1;
  ostrel::Engine engine;
  if (!engine_for(state, with_model, engine)) return;
  const std::string text = ostrel::bench::request_text(3 * 1024);
  (void)ostrel::detect(engine, text, true);
  std::vector<double> times;
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto r = ostrel::detect(engine, text, true);
    times.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    benchmark::DoNotOptimize(r);
  }
  const double cpu = process_cpu_seconds() - cpu_before;
  std::sort(times.begin(), times.end());
  state.counters["p50_us"] = times[times.size() / 2];
  state.counters["p90_us"] = times[times.size() * 9 / 10];
  state.counters["cpu_us"] = cpu * 1e6 / static_cast<double>(times.size());
  state.SetLabel(with_model ? "with the model" : "rules_only");
}

BENCHMARK(BM_Detect3KB)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(400);

// 1 MB of one repeated token with the model: arg 0 "张", 1 "1-".
void BM_RepeatedMegabyte(benchmark::State& state) {
  ostrel::Engine engine;
  if (!engine_for(state, true, engine)) return;
  const std::string token = state.range(0) == 0 ? "张" : "1-";
  const std::string text = ostrel::bench::repeated(token, 1 << 20);
  warm_up(engine);
  for (auto _ : state) {
    auto r = ostrel::detect(engine, text, true);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel("1 MB of \"" + token + "\" with the model");
}

BENCHMARK(BM_RepeatedMegabyte)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// 1 MB of one short sentence with a mobile number, repeated ("电话
// 13812345678，" over and over): arg 1 with the model, 0 the rules alone.
// Every repeat is a finding, and the model's windows hold text it may read
// names in. Process CPU time as a counter.
void BM_RepeatedPhrase(benchmark::State& state) {
  const bool with_model = state.range(0) == 1;
  ostrel::Engine engine;
  if (!engine_for(state, with_model, engine)) return;
  const std::string text = ostrel::bench::repeated("电话13812345678，", 1 << 20);
  warm_up(engine);
  const double cpu = detect_cpu_seconds(state, engine, text);
  state.counters["cpu_ms"] = cpu * 1e3 / static_cast<double>(state.iterations());
  state.SetLabel(with_model ? "with the model" : "rules_only");
}

BENCHMARK(BM_RepeatedPhrase)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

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
