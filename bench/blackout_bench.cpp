// The black-out export of a generated A4 text PDF through the road a request
// takes (10 spans a page over 20, 100 and 600 pages: pages/s should not fall
// with the length), the whole redact-file road (load and black-out), its
// pages rendered from one open source or from the file opened afresh for
// each, and the
// per-page steps on one page rendered at 2 pixels per point: the seal finder,
// the QR finder and the JPEG encoding. rss_growth_mb is the peak resident
// size during one export above the size before it (the peak is reset
// through /proc/self/clear_refs before each export).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "../engine/src/pdf/tests/pdf_builder.h"
#include "document/document_pages.h"
#include "formats/load.h"
#include "formats/pdf_image_branch.h"
#include "image/encode_image.h"
#include "marks/qr.h"
#include "marks/seals.h"
#include "pdf/blackout.h"
#include "pdf/pdf_library.h"
#include "pdf/pdf_text.h"
#include "pdf/reflow.h"
#include "process_memory.h"

namespace {

using namespace ostrel;
using bench::reset_peak;
using bench::status_mb;

constexpr int kSpansPerPage = 10;

std::string letter_pdf(int pages) {
  ostrel::testing::PdfBuilder b;
  const int font = b.helvetica();
  for (int p = 0; p < pages; ++p) {
    std::string content;
    for (int line = 0; line < 40; ++line) {
      const std::string who = line % 8 == 0 ? "Zhang Wei, phone 13812345678," : "the tenant";
      content += ostrel::testing::text_at(56, 800 - 18 * line,
                                          "Agreed by " + who + " that rent is due monthly.", 10);
    }
    b.page(content, font);
  }
  return b.bytes();
}

// kSpansPerPage spans a page: every name and phone number.
std::vector<Span> spans_of(const std::string& text) {
  std::vector<Span> spans;
  for (const std::string needle : {"Zhang Wei", "13812345678"}) {
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
      spans.push_back(Span{at, at + needle.size(), Kind::Person, Source::Rule});
    }
  }
  return spans;
}

void ExportTextPdf(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const std::string bytes = letter_pdf(pages);
  auto extracted = extract_pdf_text(bytes);
  if (!extracted.ok()) return state.SkipWithError(extracted.error().full().c_str());
  Document doc;
  doc.kind = FileKind::Pdf;
  doc.body = PdfLayer{PdfSource(bytes), build_pdf_document(*extracted)};
  const std::vector<Span> spans = spans_of(doc.pdf()->reflowed.text);
  if (spans.size() != static_cast<std::size_t>(pages * kSpansPerPage)) {
    return state.SkipWithError("unexpected span count");
  }
  double growth = 0;
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    const double before = status_mb("VmRSS");
    reset_peak();
    auto file = export_blackout_spans(doc, spans);
    if (!file.ok()) return state.SkipWithError(file.error().full().c_str());
    growth = std::max(growth, status_mb("VmHWM") - before);
    out_bytes = file->bytes.size();
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rss_growth_mb"] = growth;
  state.counters["spans"] = static_cast<double>(spans.size());
  state.counters["out_mb"] = static_cast<double>(out_bytes) / (1024.0 * 1024.0);
}
BENCHMARK(ExportTextPdf)
    ->Arg(20)
    ->Arg(100)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The whole road of a text PDF that redact-file takes, load and black-out,
// over 60 and 600 pages: the file is measured, its text read and every page
// rendered from one source. load_ms and export_ms split the time; pages/s
// should not fall with the length.
void BlackoutRoad(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const std::string bytes = letter_pdf(pages);
  double load_ms = 0, export_ms = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto doc = load_document_bytes("letter.pdf", bytes, nullptr, {});
    if (!doc.ok()) return state.SkipWithError(doc.error().full().c_str());
    const std::vector<Span> spans = spans_of(doc->text);
    if (spans.size() != static_cast<std::size_t>(pages * kSpansPerPage))
      return state.SkipWithError("unexpected span count");
    const auto t1 = std::chrono::steady_clock::now();
    auto file = export_blackout_spans(*doc, spans);
    if (!file.ok()) return state.SkipWithError(file.error().full().c_str());
    const auto t2 = std::chrono::steady_clock::now();
    load_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    export_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["load_ms"] = load_ms / runs;
  state.counters["export_ms"] = export_ms / runs;
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BlackoutRoad)
    ->Arg(60)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Every page of the text PDF rendered at 2 pixels per point, each from the
// file opened afresh for it (as a scan's pages, previews and regions were
// made before a document kept its PDF source: render_pdf_page) or all from
// one open source (render_page), over 60 and 600 pages.
void PagesRendered(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const bool one_source = state.range(1) != 0;
  const std::string bytes = letter_pdf(pages);
  for (auto _ : state) {
    const PdfSource source(bytes);
    for (int i = 0; i < pages; ++i) {
      const auto index = static_cast<std::size_t>(i);
      if (one_source) {
        auto page = render_page(source, index, 2.0f);
        if (!page.ok()) return state.SkipWithError(page.error().full().c_str());
      } else {
        auto page = render_pdf_page(bytes, index, 2.0f);
        if (!page.ok()) return state.SkipWithError(page.error().full().c_str());
      }
    }
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(PagesRendered)
    ->ArgsProduct({{60, 600}, {0, 1}})
    ->ArgNames({"pages", "one_source"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The page steps of the same export with a given number of threads (the
// export itself uses the processors, at most 8), the finders run on every
// page; wall time, pages/s.
void ExportTextPdfThreads(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const auto threads = static_cast<std::size_t>(state.range(1));
  const std::string bytes = letter_pdf(pages);
  auto extracted = extract_pdf_text(bytes);
  if (!extracted.ok()) return state.SkipWithError(extracted.error().full().c_str());
  const PdfText reflowed = build_pdf_document(*extracted);
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const Span& s : spans_of(reflowed.text)) ranges.emplace_back(s.start, s.end);
  const std::vector<MaskRect> rects = mask_rects_for_spans(reflowed, ranges);
  for (auto _ : state) {
    auto file = export_blackout_pdf(2.0f, PdfSource(std::string(bytes)), rects, find_page_marks, {},
                                    threads);
    if (!file.ok()) return state.SkipWithError(file.error().full().c_str());
    benchmark::DoNotOptimize(file->size());
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ExportTextPdfThreads)
    ->ArgsProduct({{20, 100}, {1, 2, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

const RgbImage& a4_page() {
  static const RgbImage page = [] {
    auto image = render_pdf_page(letter_pdf(1), 0, 2.0f);
    return image.ok() ? std::move(image).value() : RgbImage{};
  }();
  return page;
}

void FindSealRegions(benchmark::State& state) {
  const RgbImage& page = a4_page();
  if (page.width != 1190) return state.SkipWithError("page not rendered");
  for (auto _ : state) benchmark::DoNotOptimize(find_seal_regions(page));
}
BENCHMARK(FindSealRegions)->Unit(benchmark::kMillisecond);

void FindQrRegions(benchmark::State& state) {
  const RgbImage& page = a4_page();
  if (page.width != 1190) return state.SkipWithError("page not rendered");
  for (auto _ : state) benchmark::DoNotOptimize(find_qr_regions(page));
}
BENCHMARK(FindQrRegions)->Unit(benchmark::kMillisecond);

void EncodeJpeg(benchmark::State& state) {
  const RgbImage& page = a4_page();
  if (page.width != 1190) return state.SkipWithError("page not rendered");
  for (auto _ : state) benchmark::DoNotOptimize(encode_jpeg(page));
}
BENCHMARK(EncodeJpeg)->Unit(benchmark::kMillisecond);

}  // namespace
