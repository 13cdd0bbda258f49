// PDF text with one box per character, read through PDFium. A character
// position in `PdfText::text` is an index into `chars`; every user of PDF
// geometry relies on that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "pdf/pdf_source.h"
#include "pdf/pdf_volume.h"
#include "pdf/pdfium.h"

namespace ostrel {

// In points from the page's top-left corner, y downwards, as the page is
// shown. Box-less entries are all zero.
// 24 bytes: a long document holds one per character, in each of its
// copies (read, then reflowed).
struct CharBox {
  uint32_t has_box = 0;
  uint32_t page = 0;  // page counts are capped far below 2^32
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool operator==(const CharBox&) const = default;
};

using PageSize = std::pair<float, float>;  // width, height in points

struct PdfText {
  std::string text;            // pages joined by "\n\n"
  std::vector<CharBox> chars;  // one per Unicode scalar value of text
  std::vector<PageSize> pages;
  // Set by extract_pdf_text on a thin text layer that is still all the
  // text the pages hold (no image; shown in fonts whose codes are Unicode).
  bool thin_but_whole = false;
};

// The PDF side of a document read through PDFium: the file, open for the
// whole of the job, and its reflowed text with one box per character
// (`reflowed.text` is the document's text).
struct PdfLayer {
  PdfSource source;
  PdfText reflowed;
};

// Binds PDFium if needed. When that fails, the reason for the operator's
// start line: the loader's own text and the folder tried.
std::optional<std::string> pdfium_ready();
// The operator's line for a library that could not be bound for `why`.
std::string pdfium_failure_line(const Error& why);
// The same for a client's answer: the failure in words that name no path
// of the server.
Result<void> pdfium_available();

// The file's volume measured (check_pdf_volume), then its text read in this
// process: the measuring, the code runs and the check of a thin layer share
// one parse of the file's objects, and the text is read from the source's
// own document. (A server reads it in a helper: pdf_library.h.)
Result<PdfText> extract_pdf_text_here(const PdfSource& source, const ContentLimits& limits);
// The text of bytes not measured first (tools and tests).
Result<PdfText> extract_pdf_text(std::string_view bytes);

// Enough boxed letters, digits and CJK ideographs to trust the text layer
// rather than recognise the pages; or some, when the layer is
// `thin_but_whole`.
bool has_text_layer(const PdfText& pdf);

std::vector<PageSize> collect_page_sizes(const pdfium::Document& doc);

// Told each page's index before the library reads the page, on the thread
// that reads (the text and the page sizes), for the scope's life: a helper
// process reports it to its server, which bounds the time of each page.
class PdfPageWatch {
 public:
  explicit PdfPageWatch(std::function<void(std::size_t page)> watch);
  ~PdfPageWatch();
  PdfPageWatch(const PdfPageWatch&) = delete;
  PdfPageWatch& operator=(const PdfPageWatch&) = delete;

 private:
  std::function<void(std::size_t)> previous_;
};
// Tells the watch, if any, that page `page` is next.
void watch_pdf_page(std::size_t page);

// Opens `bytes` (which must outlive the document) under the bind lock.
Result<pdfium::Document> open_pdf_document(std::string_view bytes);

}  // namespace ostrel
