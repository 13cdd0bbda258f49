// The road without PDFium: the built-in extractor over generated 100-page
// files (Helvetica, UCS-2 Chinese, GBK that needs the font repair), in MB/s
// of content and pages/s, at 25 and 100 pages to show it stays linear; the
// same files of 1 and 25 pages through the loader's road (the volume check
// and the extractor, as a file without PDFium is read); the
// GBK ToUnicode map that the repair builds once per document; and the page
// images of 20-page scans (150 dpi JPEG and G4).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../engine/src/pdf/tests/builtin_fixtures.h"
#include "formats/pdf_image_branch.h"
#include "pdf/pdf_fallback.h"
#include "pdf_builtin/gb_font_repair.h"
#include "pdf_builtin/scanned_pages.h"

namespace {

using namespace ostrel;
using namespace ostrel::testing;

struct Generated {
  std::string pdf;
  std::size_t content_bytes = 0;
};

// 40 lines a page of the given show strings.
template <typename Font, typename Line>
Generated generate(int pages, Font font_of, Line line_at) {
  Generated g;
  PdfBuilder b;
  const int font = font_of(b);
  for (int p = 0; p < pages; ++p) {
    std::string content;
    for (int line = 0; line < 40; ++line) content += line_at(800 - 18.0 * line);
    g.content_bytes += content.size();
    b.page(content, font);
  }
  g.pdf = b.bytes();
  return g;
}

std::string gbk_hex_line() {
  // "甲方张三电话" and ASCII digits in GBK, repeated.
  std::string hex;
  for (int i = 0; i < 3; ++i) hex += "BCD7B7BDD5C5C8FDB5E7BBB0313338313233343536373820";
  return hex;
}

Generated make(int kind, int pages) {
  switch (kind) {
    case 0:
      return generate(
          pages, [](PdfBuilder& b) { return b.helvetica(); },
          [](double y) {
            return text_at(56, y, "The parties agree that payment of USD 1,200 is due in 30 days.",
                           10);
          });
    case 1: {
      const std::string hex =
          utf16_hex(U"甲方张三电话13812345678，住址北京市海淀区中关村大街一号。");
      return generate(
          pages, [](PdfBuilder& b) { return b.song(); },
          [&](double y) { return hex_text_at(56, y, hex, 10); });
    }
    default: {
      const std::string hex = gbk_hex_line();
      return generate(
          pages, [](PdfBuilder& b) { return gb_font(b, "GBK-EUC-H"); },
          [&](double y) { return hex_text_at(56, y, hex, 10); });
    }
  }
}

// Reads the generated file of kind range(0) and range(1) pages with `read`;
// `per_byte` adds the rate of content bytes read.
template <typename Read>
void read_generated(benchmark::State& state, const Read& read, bool per_byte) {
  const int kind = static_cast<int>(state.range(0));
  const int pages = static_cast<int>(state.range(1));
  const Generated g = make(kind, pages);
  for (auto _ : state) {
    auto text = read(g.pdf);
    if (!text.ok()) {
      state.SkipWithError(text.error().full().c_str());
      return;
    }
    benchmark::DoNotOptimize(text->data());
  }
  state.SetLabel(kind == 0 ? "Helvetica" : kind == 1 ? "UCS-2 Chinese" : "GBK repaired");
  if (per_byte) {
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(g.content_bytes) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
  }
  state.counters["pages/s"] =
      benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Fallback(benchmark::State& state) {
  read_generated(
      state, [](const std::string& pdf) { return extract_pdf_text_fallback(pdf); }, true);
}
BENCHMARK(BM_Fallback)->ArgsProduct({{0, 1, 2}, {25, 100}})->Unit(benchmark::kMillisecond);

// The same reader as the loader calls it, through the hooks.
void BM_LoaderRoad(benchmark::State& state) {
  read_generated(state, default_pdf_image_hooks().extract_pdf_text_fallback, false);
}
BENCHMARK(BM_LoaderRoad)->ArgsProduct({{0, 1, 2}, {1, 25}})->Unit(benchmark::kMillisecond);

void BM_GbkToUnicodeMap(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gbk_to_unicode_cmap());
}
BENCHMARK(BM_GbkToUnicodeMap)->Unit(benchmark::kMillisecond);

// A 150-dpi A4 page: white with dark bars for lines of text.
std::vector<std::vector<bool>> page_bitmap() {
  const int w = 1240, h = 1754;
  std::vector<std::vector<bool>> rows(h, std::vector<bool>(w, false));
  for (int y = 150; y + 20 < h - 150; y += 40) {
    for (int dy = 0; dy < 18; ++dy) {
      for (int x = 150; x < w - 150; ++x) rows[y + dy][x] = (x / 13) % 5 != 0;
    }
  }
  return rows;
}

void BM_ScannedPages(benchmark::State& state) {
  const bool jpeg = state.range(0) == 0;
  const auto bitmap = page_bitmap();
  ImageSpec image;
  image.entries = "/Width 1240 /Height 1754 ";
  if (jpeg) {
    cv::Mat gray(1754, 1240, CV_8UC1);
    for (int y = 0; y < 1754; ++y) {
      for (int x = 0; x < 1240; ++x) gray.at<uint8_t>(y, x) = bitmap[y][x] ? 20 : 245;
    }
    std::vector<uchar> bytes;
    cv::imencode(".jpg", gray, bytes);
    image.data.assign(bytes.begin(), bytes.end());
    image.entries += "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode";
  } else {
    image.data = fax_encode(bitmap, COMPRESSION_CCITTFAX4);
    image.entries +=
        "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
        "/DecodeParms << /K -1 /Columns 1240 /Rows 1754 >>";
  }
  PdfBuilder b;
  for (int p = 0; p < 20; ++p) image_page(b, {image});
  const std::string pdf = b.bytes();
  for (auto _ : state) {
    auto pages = extract_scanned_pages(pdf);
    if (!pages.ok() || pages->size() != 20) {
      state.SkipWithError("scan failed");
      return;
    }
    benchmark::DoNotOptimize(pages->data());
  }
  state.SetLabel(jpeg ? "JPEG 150 dpi" : "G4 150 dpi");
  state.counters["pages/s"] = benchmark::Counter(20, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScannedPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
