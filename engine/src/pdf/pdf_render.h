// Pages of a PDF file rendered in this process as RGB images, from the
// file's one open document (PdfSource), under the bind lock for each page.
// Previews, the black-out and the OCR of scans ask pdf_library.h, which
// sends a server's pages to its helpers.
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
// The job's time limit and its client's hang-up stop it between the page's
// objects.
Result<RenderedPage> render_page_here(const PdfSource& source, std::size_t index, float scale);
// Every page's size in points, as the page is shown.
Result<std::vector<PageSize>> pdf_page_sizes_here(const PdfSource& source);

// The bitmap size for a page: rounded, each side at least 1, and scaled
// down to fit kMaxRenderPixels.
struct BitmapSize {
  int width = 0;
  int height = 0;
};
BitmapSize render_size(float page_width, float page_height, float scale);

}  // namespace ostrel
