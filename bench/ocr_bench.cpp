// OCR of a page with the real models (scripts/setup): a committed A4 page
// at 150 dpi with 30 lines of Chinese text (scripts/make_ocr_fixtures).
// Reports pages per second, the CPU a page, the character error against
// the page's lines and the share of the time spent outside the runtime's
// Run (resize, deskew, components, crops, CTC). A page takes
// min(processors, 8) threads: the detection runs on two of them, the
// recognition reads as many batches side by side. The document benchmark
// reads ten copies of the page as one document, pages side by side. The
// resize benchmark shrinks a 200-dpi A4 page to the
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
#include <optional>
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
#include "text/unicode.h"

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

// The lines drawn on the committed page (scripts/make_ocr_fixtures).
const std::vector<std::string>& page_lines() {
  static const std::vector<std::string> lines = {
      "合同编号：HT-2024-0315",
      "甲方：北京星河科技有限公司",
      "乙方：上海云帆信息技术有限公司",
      "签订地点：北京市海淀区中关村大街二十七号",
      "第一条 合同标的",
      "乙方向甲方提供数据处理服务，服务内容见附件一。",
      "第二条 服务期限",
      "服务期限自二零二四年三月一日起至二零二五年二月二十八日止。",
      "第三条 费用及支付方式",
      "服务费用总计人民币壹拾贰万元整，分两期支付。",
      "甲方应于合同签订后十五个工作日内支付首期款项。",
      "第四条 双方的权利和义务",
      "甲方应按时提供乙方开展服务所需的资料和条件。",
      "乙方应按约定的标准和期限完成服务并提交成果。",
      "第五条 保密条款",
      "双方对在合作中知悉的对方商业秘密负有保密义务。",
      "保密义务不因本合同的终止而终止。",
      "第六条 违约责任",
      "任何一方违反本合同约定的，应向对方支付违约金。",
      "第七条 争议解决",
      "因本合同引起的争议，双方应友好协商解决。",
      "协商不成的，任何一方可向甲方所在地人民法院起诉。",
      "第八条 其他",
      "本合同一式两份，双方各执一份，具有同等法律效力。",
      "甲方联系人：张明 电话：13812345678",
      "乙方联系人：李华 电话：13987654321",
      "甲方开户银行：中国工商银行北京中关村支行",
      "乙方地址：上海市浦东新区世纪大道一百号",
      "甲方（盖章）： 乙方（盖章）：",
      "日期：二零二四年二月二十日",
  };
  return lines;
}

// The characters of `text` other than white space.
std::u32string ink_chars(const std::string& text) {
  std::u32string out;
  for (char32_t c : chars_from_utf8(text)) {
    if (c != U' ' && c != U'\t' && c != U'\n') out.push_back(c);
  }
  return out;
}

// Edits (insertions, deletions, substitutions) from `a` to `b`.
std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The character error of the boxes read from the committed page against
// its lines, in percent of the lines' characters (white space left out).
double character_error_percent(const std::vector<OcrBox>& boxes) {
  std::string expected;
  for (const std::string& line : page_lines()) expected += line;
  std::string read;
  for (const OcrBox& box : boxes) read += box.text;
  const std::u32string want = ink_chars(expected);
  return 100.0 * static_cast<double>(edit_distance(ink_chars(read), want)) /
         static_cast<double>(want.size());
}

RgbImage read_page() {
  return ostrel::testing::read_png(std::string(OSTREL_BENCH_DATA) + "/ocr_page.png");
}

// The models and the committed page, or the benchmark skipped with what is
// missing.
struct EngineAndPage {
  const OcrEngine* engine = nullptr;
  RgbImage page;
};
std::optional<EngineAndPage> engine_and_page(benchmark::State& state) {
  Result<OcrEngine>& engine = bench_engine();
  if (!engine.ok()) {
    state.SkipWithError(("models missing (run scripts/setup): " + engine.error().full()).c_str());
    return std::nullopt;
  }
  EngineAndPage ready{&*engine, read_page()};
  if (ready.page.pixels.empty()) {
    state.SkipWithError("bench/data/ocr_page.png missing");
    return std::nullopt;
  }
  return ready;
}

void BM_OcrPage(benchmark::State& state) {
  const std::optional<EngineAndPage> ready = engine_and_page(state);
  if (!ready) return;
  const OcrEngine& ocr = *ready->engine;
  const RgbImage& page = ready->page;
  std::size_t lines = 0;
  double error = 0;
  // The sessions' first runs set themselves up: not what a page costs.
  if (auto warm = ocr_recognize(ocr, page); !warm.ok()) {
    state.SkipWithError(warm.error().full().c_str());
    return;
  }
  const CpuUse cpu_before = cpu_use();
  uint64_t run_ns = 0;
  uint64_t total_ns = 0;
  for (auto _ : state) {
    const uint64_t run_before = onnx_run_nanoseconds();
    const auto started = std::chrono::steady_clock::now();
    auto boxes = ocr_recognize(ocr, page);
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
  // Worked out once, outside the timed pages: the committed page reads
  // alike each time.
  if (auto boxes = ocr_recognize(ocr, page); boxes.ok()) error = character_error_percent(*boxes);
  // The process's CPU (all threads, user and system) a page.
  state.counters["cpu_s_per_page"] = benchmark::Counter(cpu_use().seconds - cpu_before.seconds,
                                                        benchmark::Counter::kAvgIterations);
  state.counters["char_error_%"] = error;
  state.counters["pages/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["boxes"] = static_cast<double>(lines);
  // The runs' time summed over the threads that made them: the
  // recognition's batches run side by side, so it may pass the page's time.
  const uint64_t outside_ns = total_ns > run_ns ? total_ns - run_ns : 0;
  state.counters["outside_run_%"] =
      total_ns ? 100.0 * static_cast<double>(outside_ns) / static_cast<double>(total_ns) : 0;
  // The same in milliseconds a page: on a loaded machine the runtime's runs
  // stretch far more than the steps between them, which skews the share.
  state.counters["outside_run_ms"] =
      benchmark::Counter(static_cast<double>(outside_ns) / 1e6, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OcrPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_OcrDocument(benchmark::State& state) {
  const std::optional<EngineAndPage> ready = engine_and_page(state);
  if (!ready) return;
  const OcrEngine& ocr = *ready->engine;
  const RgbImage& page = ready->page;
  constexpr std::size_t kPages = 10;
  if (auto warm = ocr_recognize(ocr, page); !warm.ok()) {
    state.SkipWithError(warm.error().full().c_str());
    return;
  }
  // Made before the measures start and moved in: the pages are the
  // caller's, not what reading them holds. (One iteration.)
  std::vector<RgbImage> document(kPages, page);
  const double idle = status_mb("VmRSS");
  reset_peak();
  const CpuUse cpu_before = cpu_use();
  for (auto _ : state) {
    auto read = ocr_pages(std::move(document), &ocr, {});
    if (!read.ok()) {
      state.SkipWithError(read.error().full().c_str());
      return;
    }
    benchmark::DoNotOptimize(read);
  }
  state.counters["pages/s"] =
      benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cpu_s_per_page"] = benchmark::Counter(
      (cpu_use().seconds - cpu_before.seconds) / kPages, benchmark::Counter::kAvgIterations);
  // Over the resident size after the first page (the sessions' arena
  // holding one page): what the pages in flight add.
  state.counters["peak_over_one_page_MB"] = status_mb("VmHWM") - idle;
}
BENCHMARK(BM_OcrDocument)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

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
  const std::optional<EngineAndPage> ready = engine_and_page(state);
  if (!ready) return;
  const OcrEngine& ocr = *ready->engine;
  const RgbImage& page = ready->page;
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
      // One page at a time: the trace's figures are a page's own.
      auto read = ocr_pages(
          std::move(document), &ocr, {},
          [&](const OcrEngine& e, const RgbImage& p) {
            auto boxes = ocr_recognize(e, p);
            page_done(p);
            start_page();
            return boxes;
          },
          1);
      if (!read.ok()) {
        state.SkipWithError(read.error().full().c_str());
        return;
      }
    } else {
      for (int i = 0; i < pages; ++i) {
        const RgbImage& p = shapes[static_cast<std::size_t>(i) % shapes.size()];
        start_page();
        // One document of one page, as the server reads an image.
        auto read = ocr_pages({p}, &ocr, {});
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
    give_back_ocr_memory(ocr);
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
