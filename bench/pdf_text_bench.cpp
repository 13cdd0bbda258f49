// PDF text with boxes, the reflow and page rendering. The bare loop makes
// the same PDFium calls through the binding without building any text, so
// the gap to ExtractAndReflow is what the project's own code costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../engine/src/pdf/tests/pdf_builder.h"
#include "pdf/pdf_library.h"
#include "pdf/pdf_text.h"
#include "pdf/pdfium.h"
#include "pdf/reflow.h"

namespace {

using namespace ostrel;

constexpr int kPages = 100;

// Builds the Latin test file: each of the 100 pages gets 40 Helvetica lines stepping 18 units down
// from y = 800, so the last line sits at 800 - 18 × 39 = 98.
std::string latin_pdf() {
  ostrel::testing::PdfBuilder b;
  const int font = b.helvetica();
  for (int p = 0; p < kPages; ++p) {
    std::string content;
    for (int line = 0; line < 40; ++line) {
      content += ostrel::testing::text_at(
          56, 800 - 18 * line, "The parties agree that payment of USD 1,200 is due in 30 days.",
          10);
    }
    b.page(content, font);
  }
  return b.bytes();
}

// Builds the Chinese test file. It uses the same page layout as the Latin one, but shows the text
// as a hex string in the song font rather than as literal text.
std::string chinese_pdf() {
  ostrel::testing::PdfBuilder b;
  const int font = b.song();
  const std::u32string line = U"甲方张三电话13812345678，住址北京市海淀区中关村大街一号。";
  std::string hex;
  // Each code point is printed with "%04X", so '1' becomes "0031". The format pads to at least
  // four digits, so a code point above U+FFFF would print five or six digits rather than a
  // surrogate pair; the line must stay within that range.
  for (char32_t c : line) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(c));
    hex += unit;
  }
  for (int p = 0; p < kPages; ++p) {
    std::string content;
    // The hex string is built once and reused for all 40 lines of every page.
    for (int i = 0; i < 40; ++i) content += ostrel::testing::hex_text_at(56, 800 - 18 * i, hex, 10);
    b.page(content, font);
  }
  return b.bytes();
}

// kIsIterationInvariantRate multiplies each value by the iteration count and divides by elapsed
// time, so pages/s is 100 × iterations / seconds. chars is the count from one pass over the file.
void report(benchmark::State& state, std::size_t chars) {
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(kPages),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["chars/s"] =
      benchmark::Counter(static_cast<double>(chars), benchmark::Counter::kIsIterationInvariantRate);
}

// Takes the full project path: extract_pdf_text reads the file, then build_pdf_document builds the
// reflowed text. The document is built outside the loop, so only reading is timed.
void ExtractAndReflow(benchmark::State& state, std::string (*make)()) {
  const std::string bytes = make();
  std::size_t chars = 0;
  for (auto _ : state) {
    auto pdf = extract_pdf_text(bytes);
    // Returning SkipWithError's void result ends the run at once, so report is never reached for a
    // failed file.
    if (!pdf.ok()) return state.SkipWithError(pdf.error().full().c_str());
    const PdfText doc = build_pdf_document(*pdf);
    // The count comes from the raw extracted characters, not from the built document. It is
    // overwritten each pass, but every pass reads the same file, so it holds the same value.
    chars = pdf->chars.size();
    benchmark::DoNotOptimize(doc.chars.data());
  }
  report(state, chars);
}

void BareLoop(benchmark::State& state, std::string (*make)()) {
  const std::string bytes = make();
  std::size_t chars = 0;
  for (auto _ : state) {
    // The lock is taken at the top of every pass and held until the pass ends. Binding is checked
    // under it each time.
    PdfiumLock lock = lock_pdfium();
    if (!bind_pdfium(lock).ok()) return state.SkipWithError("PDFium is not bound");
    auto doc = open_pdf_document(bytes);
    if (!doc.ok()) return state.SkipWithError(doc.error().full().c_str());
    float sink = 0;
    // Reset per pass so the count covers one pass over the file, not a running total.
    chars = 0;
    std::vector<pdfium::TextPage::Char> page_chars;
    for (int p = 0; p < doc->page_count(); ++p) {
      auto page = pdfium::Page::load(*doc, p);
      auto text = pdfium::TextPage::load(*page);
      text->read_chars(page_chars);
      for (const pdfium::TextPage::Char& c : page_chars) {
        // Adding the code points, and the converted left edges below, into sink gives the calls a
        // result that DoNotOptimize keeps alive.
        sink += static_cast<float>(c.unicode);
        // Characters flagged generated or without a box skip the coordinate step. Only the rest
        // have their loose box converted to top-left coordinates.
        if (c.generated || !c.boxed) continue;
        if (auto shown = page->to_top_left(c.loose)) sink += shown->left;
      }
      chars += page_chars.size();
    }
    benchmark::DoNotOptimize(sink);
  }
  report(state, chars);
}

// BENCHMARK_CAPTURE passes the generator function as make, so each extraction run and its bare
// loop read the same file.
BENCHMARK_CAPTURE(ExtractAndReflow, latin, latin_pdf)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareLoop, latin, latin_pdf)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExtractAndReflow, chinese, chinese_pdf)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareLoop, chinese, chinese_pdf)->Unit(benchmark::kMillisecond);

// Extracted-looking text: full lines of mixed Chinese and Latin, a page
// number now and then; `range(0)` megabytes.
std::string reflow_input(std::size_t bytes) {
  std::string out;
  const std::string line = "甲方张三于2024年3月1日签订本合同 the parties agree to pay USD 1200\n";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    out += line;
    // After every 50th line a page-number line follows: i = 49 gives "第 1 页", i = 99 gives "第 2
    // 页".
    if (i % 50 == 49) out += "第 " + std::to_string(i / 50 + 1) + " 页\n";
  }
  return out;
}

void Reflow(benchmark::State& state) {
  // Shifting by 20 turns range(0) megabytes into bytes: 4 becomes 4,194,304.
  const std::string text = reflow_input(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) benchmark::DoNotOptimize(reflow_pdf_text(text).index_map.data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(Reflow)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void RenderA4(benchmark::State& state) {
  const std::string bytes = latin_pdf();
  for (auto _ : state) {
    // Renders page 0 of the Latin file at scale 2.0. The file is built once, outside the timed
    // loop.
    auto image = render_pdf_page(bytes, 0, 2.0f);
    if (!image.ok()) return state.SkipWithError(image.error().full().c_str());
    benchmark::DoNotOptimize(image->pixels.data());
  }
}
BENCHMARK(RenderA4)->Unit(benchmark::kMillisecond);

}  // namespace
