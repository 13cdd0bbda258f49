// Page layout of recognised boxes and the NER pass, with the costs that
// grow with the input: layout_ocr_lines over 5,000 and 20,000 synthetic
// boxes (goal: linear, at most 20 ms per 1,000 boxes) and the tiny NER model
// (engine/src/models/tests/data/ner) over 1 MB and 4 MB of mixed Chinese and
// English text, so that tokenising, windows, tensors and decoding are what
// is measured (goal: linear, at least 2 MB/s). Also the time to load the
// real OCR models (scripts/setup), in milliseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "detect/models.h"
#include "models/ner_model.h"
#include "models/ocr_engine.h"
#include "models/ocr_layout.h"
#include "text/text_view.h"

#ifndef OSTREL_MODELS_DIR
#define OSTREL_MODELS_DIR "models"
#endif
#ifndef OSTREL_TINY_MODELS
#define OSTREL_TINY_MODELS "engine/src/models/tests/data"
#endif

namespace {

using namespace ostrel;

// Lines of ten boxes, 20 px high, 30 px apart, each box a few characters;
// the boxes come line by line from the bottom up, as a detector might give
// them, with a page number every 40 lines.
std::vector<OcrBox> synthetic_boxes(std::size_t count) {
  std::vector<OcrBox> boxes;
  const std::size_t lines = (count + 9) / 10;
  for (std::size_t line = lines; line-- > 0 && boxes.size() < count;) {
    const auto y = static_cast<uint32_t>(line * 30);
    for (uint32_t k = 0; k < 10 && boxes.size() < count; ++k) {
      OcrBox b;
      b.text = line % 40 == 39 && k == 0 ? "第 3 页" : (k % 3 == 0 ? "合同编号" : "甲方：张三");
      b.x0 = 10 + k * 85;
      b.x1 = b.x0 + 80 - (k % 2);
      b.y0 = y + (k % 3);
      b.y1 = b.y0 + 20;
      b.score = 0.9f;
      boxes.push_back(std::move(b));
    }
  }
  return boxes;
}

void BM_LayoutOcrLines(benchmark::State& state) {
  const auto boxes = synthetic_boxes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    OcrLayout layout = layout_ocr_lines(boxes);
    benchmark::DoNotOptimize(layout.text.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LayoutOcrLines)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

std::string mixed_text(std::size_t bytes) {
  static const std::string kLine =
      "合同甲方张三乙方李四，联系电话 13812345678。Hello world, contract number HT2024 "
      "signed in Shanghai; 地址：上海市浦东新区世纪大道一百号，邮箱 hello@example.com\n";
  std::string text;
  while (text.size() + kLine.size() <= bytes) text += kLine;
  return text;
}

void BM_NerDetect(benchmark::State& state) {
  static auto model = load_ner_model(std::string(OSTREL_TINY_MODELS) + "/ner", true);
  if (!model.ok()) {
    state.SkipWithError(model.error().full().c_str());
    return;
  }
  const std::string text = mixed_text(static_cast<std::size_t>(state.range(0)) << 20);
  const TextView view = build_text_view(text);
  for (auto _ : state) {
    auto spans = ner_detect(**model, view);
    if (!spans.ok()) {
      state.SkipWithError(spans.error().full().c_str());
      return;
    }
    benchmark::DoNotOptimize(spans->found.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NerDetect)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_LoadOcrModels(benchmark::State& state) {
  for (auto _ : state) {
    auto engine = load_ocr_engine(std::string(OSTREL_MODELS_DIR) + "/ppocr");
    if (!engine.ok()) {
      state.SkipWithError(("models missing (run scripts/setup): " + engine.error().full()).c_str());
      return;
    }
  }
}
BENCHMARK(BM_LoadOcrModels)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
