// OCR of a page with the real models (scripts/setup): a committed A4 page
// at 150 dpi with 30 lines of Chinese text (scripts/make_ocr_fixtures).
// Reports pages per second and the share of the time spent outside the
// runtime's Run (resize, deskew, components, crops, CTC). The sessions use
// min(processors, 8) threads each, and the steps between the runs split
// into as many bands. The resize benchmark shrinks a 200-dpi A4 page to the
// detection height. The memory trace reads 50 pages of five sizes, one
// document each, as the server does (its allocator policy, a trim after
// each document), prints the resident size after every page, and gives the
// sessions' memory back at the end as the server does once OCR goes idle.
// The stage memory benchmark prints, for the five shapes twice, the peak of
// the detection and of the recognition over idle and the CPU of each.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../engine/src/models/tests/test_images.h"
#include "core/allocator_policy.h"
#include "image/resize.h"
#include "models/ocr_detect.h"
#include "models/ocr_pages.h"
#include "models/ocr_recognize.h"
#include "models/onnx_runtime.h"
#include "process_memory.h"

#ifndef OSTREL_MODELS_DIR
#define OSTREL_MODELS_DIR "models"
#endif
#ifndef OSTREL_BENCH_DATA
#define OSTREL_BENCH_DATA "bench/data"
#endif

namespace {

using namespace ostrel;
using bench::reset_peak;
using bench::status_mb;

// One engine for every benchmark of this binary: loading the models is not
// what they measure.
Result<OcrEngine>& bench_engine() {
  static Result<OcrEngine> engine = load_ocr_engine(std::string(OSTREL_MODELS_DIR) + "/ppocr");
  return engine;
}

RgbImage read_page() {
  return ostrel::testing::read_png(std::string(OSTREL_BENCH_DATA) + "/ocr_page.png");
}

void BM_OcrPage(benchmark::State& state) {
  Result<OcrEngine>& engine = bench_engine();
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

// CPU seconds of this process (user and system) and its minor page faults.
struct CpuUse {
  double seconds = 0;
  long faults = 0;
};
CpuUse cpu_use() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {secs(use.ru_utime) + secs(use.ru_stime), use.ru_minflt};
}

// The committed page in five shapes, as scans of different sizes reach the
// server: the whole page, the 1040 × 939 photo size, a landscape sheet, a
// half-size copy and a strip.
std::vector<RgbImage> trace_pages(const RgbImage& page) {
  using ostrel::testing::pasted;
  std::vector<RgbImage> out;
  out.push_back(page);
  out.push_back(resize_region(page, 100, 120, 1040, 939, 1040, 939));
  out.push_back(pasted(page, 1754, 1240, 250, 0));
  out.push_back(resize_triangle(page, page.width / 2, page.height / 2));
  out.push_back(resize_region(page, 0, 200, page.width, 600, page.width, 600));
  return out;
}

void BM_OcrRssTrace(benchmark::State& state) {
  // The server's allocator policy, not the benchmarks' (see
  // allocator_setup.cpp): large blocks go back to the system when freed.
  give_large_blocks_back();
  Result<OcrEngine>& engine = bench_engine();
  if (!engine.ok()) {
    state.SkipWithError(("models missing (run scripts/setup): " + engine.error().full()).c_str());
    return;
  }
  const RgbImage page = read_page();
  if (page.pixels.empty()) {
    state.SkipWithError("bench/data/ocr_page.png missing");
    return;
  }
  const std::vector<RgbImage> shapes = trace_pages(page);
  const char* env = std::getenv("OSTREL_OCR_TRACE_PAGES");
  const int pages = env && std::atoi(env) > 0 ? std::atoi(env) : 50;
  // Set: all pages as one document, back to back, without the trim the
  // server does after each document.
  const bool one_document = std::getenv("OSTREL_OCR_TRACE_ONE_DOCUMENT") != nullptr;
  for (auto _ : state) {
    give_back_freed_memory();
    const double idle = status_mb("VmRSS");
    double first = 0, highest = 0, last = 0, peak = 0, cpu = 0;
    long faults = 0;
    int done = 0;
    std::fprintf(stderr, "idle %.0f MB%s\n", idle, one_document ? ", one document" : "");
    CpuUse before{};
    std::chrono::steady_clock::time_point started;
    // Each page's figures; the resident size once the page is done (after
    // its document's trim when each page is a document).
    auto page_done = [&](const RgbImage& p) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const CpuUse after = cpu_use();
      cpu += after.seconds - before.seconds;
      faults += after.faults - before.faults;
      const double hwm = status_mb("VmHWM");
      last = status_mb("VmRSS");
      if (done == 0) first = last;
      highest = std::max(highest, last);
      peak = std::max(peak, hwm);
      ++done;
      std::fprintf(stderr,
                   "page %2d %4zux%-4zu %5.2f s (cpu %5.2f s, %6ld faults)  rss %5.0f MB  peak "
                   "%5.0f MB\n",
                   done, p.width, p.height, seconds, after.seconds - before.seconds,
                   after.faults - before.faults, last, hwm);
    };
    auto start_page = [&] {
      reset_peak();
      before = cpu_use();
      started = std::chrono::steady_clock::now();
    };
    if (one_document) {
      std::vector<RgbImage> document;
      for (int i = 0; i < pages; ++i) {
        document.push_back(shapes[static_cast<std::size_t>(i) % shapes.size()]);
      }
      start_page();
      auto read =
          ocr_pages(std::move(document), &*engine, {}, [&](const OcrEngine& e, const RgbImage& p) {
            auto boxes = ocr_recognize(e, p);
            page_done(p);
            start_page();
            return boxes;
          });
      if (!read.ok()) {
        state.SkipWithError(read.error().full().c_str());
        return;
      }
    } else {
      for (int i = 0; i < pages; ++i) {
        const RgbImage& p = shapes[static_cast<std::size_t>(i) % shapes.size()];
        start_page();
        // One document of one page, as the server reads an image.
        auto read = ocr_pages({p}, &*engine, {});
        if (!read.ok()) {
          state.SkipWithError(read.error().full().c_str());
          return;
        }
        read = OcrText{};
        give_back_freed_memory();  // the server trims after each document
        page_done(p);
      }
    }
    // What the server does once the engine has been idle for a while.
    give_back_ocr_memory(*engine);
    give_back_freed_memory();
    const double after_idle = status_mb("VmRSS");
    std::fprintf(stderr, "after the idle give-back: rss %.0f MB\n", after_idle);
    state.counters["idle_MB"] = idle;
    state.counters["after_first_MB"] = first;
    state.counters["highest_after_MB"] = highest;
    state.counters["last_MB"] = last;
    state.counters["growth_MB"] = highest - first;
    state.counters["after_idle_MB"] = after_idle;
    state.counters["peak_over_idle_MB"] = peak - idle;
    state.counters["cpu_s_per_page"] = cpu / pages;
    state.counters["faults_per_page"] = static_cast<double>(faults) / pages;
  }
}
BENCHMARK(BM_OcrRssTrace)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The peak of each stage of a page over the resident size before it, for
// the five shapes twice: which session's memory a page's peak is made of.
void BM_OcrStageMemory(benchmark::State& state) {
  give_large_blocks_back();
  Result<OcrEngine>& engine = bench_engine();
  if (!engine.ok()) {
    state.SkipWithError(("models missing (run scripts/setup): " + engine.error().full()).c_str());
    return;
  }
  const RgbImage page = read_page();
  const std::vector<RgbImage> shapes = trace_pages(page);
  for (auto _ : state) {
    give_back_freed_memory();
    const double idle = status_mb("VmRSS");
    std::fprintf(stderr, "idle %.0f MB\n", idle);
    for (int i = 0; i < 10; ++i) {
      const RgbImage& p = shapes[static_cast<std::size_t>(i) % shapes.size()];
      reset_peak();
      const double start = status_mb("VmRSS");
      const CpuUse c0 = cpu_use();
      auto boxes = detect_text_boxes(*engine, p);
      const double det_peak = status_mb("VmHWM");
      const double det_rss = status_mb("VmRSS");
      const CpuUse c1 = cpu_use();
      if (!boxes.ok()) {
        state.SkipWithError(boxes.error().full().c_str());
        return;
      }
      reset_peak();
      auto read = recognize_boxes(*engine, p, split_wide_boxes(p, *boxes));
      const double rec_peak = status_mb("VmHWM");
      const CpuUse c2 = cpu_use();
      give_back_freed_memory();
      std::fprintf(stderr,
                   "%4zux%-4zu start %4.0f  det peak %4.0f rss %4.0f (cpu %4.2f)  rec peak %4.0f "
                   "rss %4.0f (cpu %4.2f, %zu boxes)\n",
                   p.width, p.height, start - idle, det_peak - idle, det_rss - idle,
                   c1.seconds - c0.seconds, rec_peak - idle, status_mb("VmRSS") - idle,
                   c2.seconds - c1.seconds, boxes->size());
    }
  }
}
BENCHMARK(BM_OcrStageMemory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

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
  const auto parts = static_cast<std::size_t>(ocr_session_threads());
  for (auto _ : state) {
    RgbImage small = resize_triangle(page, size.width, size.height, parts);
    benchmark::DoNotOptimize(small.pixels.data());
  }
}
BENCHMARK(BM_ResizePageToDetection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EstimateSkew(benchmark::State& state) {
  const RgbImage page = read_page();
  const auto parts = static_cast<std::size_t>(ocr_session_threads());
  for (auto _ : state) benchmark::DoNotOptimize(estimate_skew(page, parts));
}
BENCHMARK(BM_EstimateSkew)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
