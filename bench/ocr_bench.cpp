// OCR of a page with the real models (scripts/setup): a committed A4 page
// at 150 dpi with 30 lines of Chinese text (scripts/make_ocr_fixtures).
// Reports pages per second and the share of the time spent outside the
// runtime's Run (resize, deskew, components, crops, CTC). The sessions use
// min(processors, 8) threads each, and the steps between the runs split
// into as many bands. The resize benchmark shrinks a 200-dpi A4 page to the
// detection height.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "../engine/src/models/tests/test_images.h"
#include "image/resize.h"
#include "models/ocr_detect.h"
#include "models/ocr_recognize.h"
#include "models/onnx_runtime.h"

#ifndef OSTREL_MODELS_DIR
#define OSTREL_MODELS_DIR "models"
#endif
#ifndef OSTREL_BENCH_DATA
#define OSTREL_BENCH_DATA "bench/data"
#endif

namespace {

using namespace ostrel;

RgbImage read_page() {
  return ostrel::testing::read_png(std::string(OSTREL_BENCH_DATA) + "/ocr_page.png");
}

void BM_OcrPage(benchmark::State& state) {
  static Result<OcrEngine> engine = load_ocr_engine(std::string(OSTREL_MODELS_DIR) + "/ppocr");
  if (!engine.ok()) {
    state.SkipWithError(("models missing (run scripts/setup): " + engine.error().full()).c_str());
    return;
  }
  const RgbImage page = read_page();
  if (page.pixels.empty()) {
    state.SkipWithError("bench/data/ocr_page.png missing");
    return;
  }
  std::size_t lines = 0;
  uint64_t run_ns = 0;
  uint64_t total_ns = 0;
  for (auto _ : state) {
    const uint64_t run_before = onnx_run_nanoseconds();
    const auto started = std::chrono::steady_clock::now();
    auto boxes = ocr_recognize(*engine, page);
    total_ns += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count());
    run_ns += onnx_run_nanoseconds() - run_before;
    if (!boxes.ok()) {
      state.SkipWithError(boxes.error().full().c_str());
      return;
    }
    lines = boxes->size();
    benchmark::DoNotOptimize(boxes);
  }
  state.counters["pages/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["boxes"] = static_cast<double>(lines);
  state.counters["outside_run_%"] =
      total_ns ? 100.0 * static_cast<double>(total_ns - run_ns) / static_cast<double>(total_ns) : 0;
  // The same in milliseconds a page: on a loaded machine the runtime's runs
  // stretch far more than the steps between them, which skews the share.
  state.counters["outside_run_ms"] = benchmark::Counter(
      static_cast<double>(total_ns - run_ns) / 1e6, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OcrPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ResizePageToDetection(benchmark::State& state) {
  RgbImage page;
  page.width = 1653;
  page.height = 2339;
  page.pixels.assign(page.width * page.height * 3, 255);
  for (std::size_t y = 150; y + 30 < page.height - 150; y += 70) {
    for (std::size_t r = y; r < y + 30; ++r) {
      for (std::size_t x = 150; x < page.width - 150; x += 3) {
        uint8_t* p = &page.pixels[(r * page.width + x) * 3];
        p[0] = p[1] = p[2] = 0;
      }
    }
  }
  const DetectionSize size = detection_size(page.width, page.height);
  const auto parts = static_cast<std::size_t>(session_threads());
  for (auto _ : state) {
    RgbImage small = resize_triangle(page, size.width, size.height, parts);
    benchmark::DoNotOptimize(small.pixels.data());
  }
}
BENCHMARK(BM_ResizePageToDetection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EstimateSkew(benchmark::State& state) {
  const RgbImage page = read_page();
  const auto parts = static_cast<std::size_t>(session_threads());
  for (auto _ : state) benchmark::DoNotOptimize(estimate_skew(page, parts));
}
BENCHMARK(BM_EstimateSkew)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
