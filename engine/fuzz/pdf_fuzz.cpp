// Fuzz target for the PDF road: any bytes through the text with boxes, the
// reflow, a small render and a small black-out copy of all the text. Besides "no crash, no hang, no
// leak" it checks the invariant every user of positions relies on: one box per character, before
// and after the reflow, and no box turned inside out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/blackout.h"
#include "pdf/pdf_library.h"
#include "pdf/pdf_text.h"
#include "pdf/reflow.h"
#include "text/unicode.h"

namespace {

void check(const ostrel::PdfText& pdf) {
  if (pdf.chars.size() != ostrel::count_chars(pdf.text)) std::abort();
  for (const ostrel::CharBox& b : pdf.chars) {
    if (b.has_box && !(b.x0 <= b.x1 && b.y0 <= b.y1)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto pdf = ostrel::extract_pdf_text(bytes);
  if (pdf.ok()) {
    check(*pdf);
    const ostrel::PdfText reflowed = ostrel::build_pdf_document(*pdf);
    check(reflowed);
    const auto rects = ostrel::mask_rects_for_spans(reflowed, {{0, reflowed.chars.size()}});
    for (const ostrel::MaskRect& r : rects) {
      if (!(r.x0 <= r.x1 && r.y0 <= r.y1) || r.page >= reflowed.pages.size()) std::abort();
    }
    auto copy = ostrel::export_blackout_pdf(0.1f, ostrel::PdfSource(std::string(bytes)), rects,
                                            ostrel::find_page_marks);
    if (copy.ok() && copy->rfind("%PDF-1.5\n", 0) != 0) std::abort();
  }
  // A small scale keeps each run quick; hostile page sizes are capped anyway.
  (void)ostrel::render_pdf_page(bytes, 0, 0.1f);
  return 0;
}
