// The built-in text extractor: the plain text of every page of a document,
// in page order, read from the content streams (and the form XObjects they
// draw) without rendering anything.
#pragma once

#include <cstddef>
#include <qpdf/QPDF.hh>
#include <string>
#include <vector>

#include "core/error.h"

namespace ostrel {

struct PlainTextLimits {
  // Decoded bytes of content streams, forms and font maps per document.
  std::size_t content_bytes = std::size_t{256} << 20;
  // Bytes of extracted text.
  std::size_t text_bytes = std::size_t{256} << 20;
};

// What a document's pages draw besides their text, and in which fonts the
// text stands, for telling a thin text layer from a scan.
struct PlainTextFacts {
  // Some page (or a form it draws) draws an image XObject or an inline
  // image.
  bool images = false;
  // Letters, digits and CJK ideographs shown in composite fonts whose codes
  // are Unicode (the predefined Uni…-UCS2 and -UTF16 CMaps).
  std::size_t unicode_code_chars = 0;
};

// Each page's text ends in "\n"; lines break where the baseline moves by
// more than half the font size, and a space stands for a gap over a quarter
// em or a TJ adjustment below -200. Returns an error (its text names the
// limit) when a limit is passed; throws what qpdf throws on broken objects.
// With `facts`, fills them in as the pages are read.
Result<std::string> pdf_plain_text(QPDF& pdf, const PlainTextLimits& limits = {},
                                   PlainTextFacts* facts = nullptr);

// Whether a text layer too thin to trust is still all the text the pages
// hold: nothing is drawn as an image that recognition could read, and the
// text is shown in fonts whose codes are the characters themselves, so
// recognising the rendered pages could only read it less exactly.
bool thin_text_is_whole(const PlainTextFacts& facts);

// One show operation (Tj, TJ, ' or ") drawn in a font whose codes are
// Unicode but which also carries a ToUnicode map: where its first glyph
// stands (page space, points, y up), the text its codes name, one character
// per code (0 where a code names none), and how many characters the map
// gives each code.
struct CodeRun {
  double x = 0, y = 0;
  double size = 0;  // the font size in page space
  bool vertical = false;
  std::u32string chars;
  std::vector<uint8_t> mapped;
};

// The code runs of every page, in page order and, within a page, in the
// order they are drawn. Throws what qpdf throws.
Result<std::vector<std::vector<CodeRun>>> pdf_code_runs(QPDF& pdf,
                                                        const PlainTextLimits& limits = {});

// Whether a page's resources (or those of the forms it draws) hold a
// composite font with a Unicode CMap and a ToUnicode map. Never throws.
bool pdf_has_code_run_fonts(QPDF& pdf);

}  // namespace ostrel
