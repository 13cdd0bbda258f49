// Blacked-out copies of PDF files, scans and images: every page becomes a
// picture, the spans' characters, the caller's regions, red seals and QR
// codes are painted black, and the pictures go into a new image-only PDF
// (or a PNG for an image file). Nothing of the text survives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "image/rgb_image.h"
#include "models/ocr_text.h"
#include "pdf/pdf_text.h"
#include "pdf/recognised_pages.h"

namespace ostrel {

// A rectangle to black out on page `page` (from 0). Built here it is in
// points from the page's top-left corner; as a region from a caller its
// coordinates are fractions of the page's width and height.
struct MaskRect {
  uint64_t page = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const MaskRect&) const = default;
};

// The copy's bytes and extension, "pdf" or "png".
struct BlackoutFile {
  std::string bytes;
  std::string ext;
};

// Called on each page picture after its rectangles are painted.
using PageHook = std::function<void(RgbImage&)>;

// "只有 PDF、扫描件和图片可以导出涂黑版"
Error blackout_unsupported_error();

// The pages of a PDF layer, rendered from its source; the spans' characters
// are found by their boxes.
Result<BlackoutFile> export_blackout(const PdfLayer& pdf, const std::vector<Span>& spans,
                                     const std::vector<MaskRect>& regions);
// Recognised pages, one page's pixels held at a time; an image file of one
// picture comes back as a PNG.
Result<BlackoutFile> export_blackout(const OcrPages& pages, const std::vector<Span>& spans,
                                     const std::vector<MaskRect>& regions);

// Characters [start, end) of each range merged into rectangles along their
// lines; ranges are never merged with each other.
std::vector<MaskRect> mask_rects_for_spans(
    const PdfText& text, const std::vector<std::pair<std::size_t, std::size_t>>& ranges);

// Renders every page at `scale` pixels per point, calls `hook` on the page
// as rendered and then paints `rects` with a margin; `painted` sees each
// page as it is written. The pages keep their size in points. With more
// than one thread, the hooks, the painting and the encoding of rendered
// pages run on up to `threads` threads at once (the hooks must then be safe
// to call concurrently on different pages); the pages are rendered one at a
// time, as the PDF library allows, and come out in order either way.
Result<std::string> export_blackout_pdf(float scale, const PdfSource& source,
                                        const std::vector<MaskRect>& rects, const PageHook& hook,
                                        const PageHook& painted = {}, std::size_t threads = 1);

// Seals, then QR codes, painted black; the codes are not looked for once
// the current job is stopped (its page is then not used).
void find_page_marks(RgbImage& page);

// ---- The road of recognised pages ------------------------------------------

// Characters first..last of one recognised box.
struct OcrRun {
  bool valid = false;
  uint64_t page = 0;
  uint64_t box = 0;
  uint64_t first = 0;
  uint64_t last = 0;
};

// The runs of characters [start, end) of the text: a run goes on while the
// next positioned character is the next one of the same box.
std::vector<OcrRun> ocr_runs(const OcrText& ocr, std::size_t start, std::size_t end);

// Paints the run, widened to whole glyphs by the ink beside it.
void refine_span_box(const OcrText& ocr, const OcrRun& run, std::vector<RgbImage>& pages);

// The rightward ink search of refine_span_box.
struct InkProbe {
  std::size_t start = 0;
  std::size_t top = 0;
  std::size_t bottom = 0;  // exclusive
  const RgbImage* image = nullptr;
  bool past_edge = false;
};
enum class InkOutcome : uint8_t { PastEdge = 0, Clear = 1, Ink = 2 };
std::pair<InkOutcome, std::size_t> scan_column_for_ink(InkProbe& probe, std::size_t step);

}  // namespace ostrel
