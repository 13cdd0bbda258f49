// The PDF library as this process reaches it: what is read and rendered
// from a PDF file, wherever the library runs. Unless a road is installed
// it runs here (tools, tests, the helper processes themselves); a server
// installs the road through its helper processes at start, before any PDF
// work, and from then on never calls the library itself: a file that
// crashes it, overflows its stack or keeps it busy for ever then ends one
// helper, not the server.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "image/rgb_image.h"
#include "pdf/pdf_render.h"
#include "pdf/pdf_source.h"
#include "pdf/pdf_text.h"
#include "pdf/pdf_volume.h"

namespace ostrel {

// Each entry does what the function of the same role below does here.
struct PdfRoad {
  // Whether the library can be used: none when it can; else why it could
  // not be bound (as bind_pdfium says). A road that cannot reach the
  // library at all says it can, and refuses the work itself with its own
  // error.
  std::function<std::optional<Error>()> ready;
  std::function<Result<PdfText>(const PdfSource&, const ContentLimits&)> text;
  std::function<Result<std::vector<PageSize>>(const PdfSource&)> page_sizes;
  std::function<Result<RenderedPage>(const PdfSource&, std::size_t index, float scale)> render;
};

// From now on every call below goes by `road`; for the start of a process.
void install_pdf_road(PdfRoad road);

// Whether the library runs elsewhere, each page in a process of its own
// that a waiting thread does not hold a processor for: page walks then
// render more pages side by side.
bool render_helpers_in_use();

// pdfium_ready and pdfium_available (pdf_text.h), by the road.
std::optional<std::string> pdf_library_ready();
Result<void> pdf_library_available();

// extract_pdf_text_here, pdf_page_sizes_here and render_page_here, by the
// road.
Result<PdfText> extract_pdf_text(const PdfSource& source, const ContentLimits& limits);
Result<std::vector<PageSize>> pdf_page_sizes(const PdfSource& source);
Result<RenderedPage> render_page(const PdfSource& source, std::size_t index, float scale);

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

}  // namespace ostrel
