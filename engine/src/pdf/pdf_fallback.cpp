#include "pdf/pdf_fallback.h"

#include <exception>
#include <memory>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "pdf/reflow.h"
#include "pdf_builtin/gb_font_repair.h"
#include "pdf_builtin/plain_text.h"
#include "pdf_builtin/qpdf_input.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

bool mentions_encryption(std::string_view why) {
  return why.find("ncrypt") != std::string_view::npos ||
         why.find("assword") != std::string_view::npos;
}

// After a breakdown: a file with an image on some page is taken for a scan.
bool some_page_has_image(QPDF& pdf) {
  std::vector<QPDFPageObjectHelper> pages;
  try {
    pages = QPDFPageDocumentHelper(pdf).getAllPages();
  } catch (const std::exception&) {
    return false;
  }
  for (QPDFPageObjectHelper& page : pages) {
    try {
      if (!page.getImages().empty()) return true;
    } catch (const std::exception&) {
    }
  }
  return false;
}

std::size_t qualifying_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = decode_utf8(text, i);
    if (is_cjk(c) || is_ascii_alnum(c)) ++count;
  }
  return count;
}

// The text of a loaded document, or why there is none.
Result<std::string> read_text(QPDF& pdf) {
  Result<std::string> text = std::string();
  std::size_t pages = 0;
  PlainTextFacts facts;
  try {
    repair_gb_fonts(pdf);
    pages = QPDFPageDocumentHelper(pdf).getAllPages().size();
    text = pdf_plain_text(pdf, {}, &facts);
  } catch (const std::exception&) {
    if (some_page_has_image(pdf)) return error_scanned();
    return pdf_font_error();
  }
  if (!text.ok()) return pdf_text_error(text.error().full());

  std::string reflowed = reflow_plain_text(*text);
  const std::size_t n = pages == 0 ? 1 : pages;
  const std::size_t count = qualifying_chars(reflowed);
  if (count < 200 && count < 20 * n && !(count > 0 && thin_text_is_whole(facts))) {
    return error_scanned();
  }
  return reflowed;
}

}  // namespace

Result<std::string> extract_pdf_text_fallback(std::string_view bytes, const ContentLimits& limits) {
  std::unique_ptr<QPDF> pdf;
  try {
    // qpdf applies the empty user password while loading, so a file that
    // needs a real one fails here with "invalid password".
    pdf = load_qpdf(bytes);
  } catch (const std::exception& e) {
    return mentions_encryption(e.what()) ? pdf_encrypted_error() : pdf_structure_error();
  }
  (void)pdf->getWarnings();  // the load's own: a fresh parse has them too
  // The volume is measured on this parse rather than on one of its own:
  // loading was most of the time a small file took. A damaged file whose
  // reading may have changed because the check read it first is read again
  // from a fresh parse, as it was read before the check came here.
  bool pages_unread = false;
  if (auto bounded = check_pdf_volume(*pdf, pages_unread, limits); !bounded)
    return std::move(bounded).error();
  if (!pages_unread) {
    Result<std::string> text = read_text(*pdf);
    if (!read_depends_on_order(*pdf)) return text;
  }
  try {
    pdf = load_qpdf(bytes);
  } catch (const std::exception&) {
    return pdf_structure_error();
  }
  return read_text(*pdf);
}

}  // namespace ostrel
