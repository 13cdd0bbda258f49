// Pages of a PDF file as RGB images, for previews, black-out and the OCR of
// scans, rendered from the file's one open document (PdfSource). A walk
// over pages holds the bind lock only for each page, so other PDF work can
// run between the pages of a walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "image/rgb_image.h"
#include "pdf/pdf_source.h"
#include "pdf/pdf_text.h"
#include "pdf/pdfium.h"

namespace ostrel {

// Pixels per point at which scans are recognised: 200 dpi.
inline constexpr float kOcrScale = 200.0f / 72.0f;
// Beyond this a page is rendered at a lower scale rather than let one
// hostile page size take gigabytes; A0 at 200 dpi is 62 M pixels.
inline constexpr uint64_t kMaxRenderPixels = 100'000'000;

struct RenderedPage {
  RgbImage image;
  bool may_hold_marks = true;  // see pdfium::Page::may_hold_marks
};

// Page `index` of the source, in any order; `scale` in pixels per point.
// In a render helper when the process uses them (render_helpers.cpp, which
// defines it).
Result<RenderedPage> render_page(const PdfSource& source, std::size_t index, float scale);
// The same in this process, under the bind lock for the page.
Result<RenderedPage> render_page_here(const PdfSource& source, std::size_t index, float scale);
// Every page's size in points, as the page is shown.
Result<std::vector<PageSize>> pdf_page_sizes(const PdfSource& source);

// One page of bytes opened for it alone (tools and tests).
Result<RgbImage> render_pdf_page(std::string_view bytes, std::size_t index, float scale);

// Pages 0 to count - 1 at the OCR scale; the first error ends the walk.
Result<std::vector<RgbImage>> render_pages_for_ocr(std::string_view bytes, std::size_t count);

struct OcrPageWalk {
  PdfSource source;
  std::size_t next = 0;
  std::size_t end = 0;
};

// The next page at the OCR scale, or nothing at the end of the walk.
Result<std::optional<RgbImage>> next_ocr_page_image(OcrPageWalk& walk);

// The bitmap size for a page: rounded, each side at least 1, and scaled
// down to fit kMaxRenderPixels.
struct BitmapSize {
  int width = 0;
  int height = 0;
};
BitmapSize render_size(float page_width, float page_height, float scale);

}  // namespace ostrel
