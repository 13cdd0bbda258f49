// The built-in text extractor: the plain text of every page of a document,
// in page order, read from the content streams (and the form XObjects they
// draw) without rendering anything.
#pragma once

#include <cstddef>
#include <qpdf/QPDF.hh>
#include <string>

#include "core/error.h"

namespace ostrel {

struct PlainTextLimits {
  // Decoded bytes of content streams, forms and font maps per document.
  std::size_t content_bytes = std::size_t{256} << 20;
  // Bytes of extracted text.
  std::size_t text_bytes = std::size_t{256} << 20;
};

// Each page's text ends in "\n"; lines break where the baseline moves by
// more than half the font size, and a space stands for a gap over a quarter
// em or a TJ adjustment below -200. Returns an error (its text names the
// limit) when a limit is passed; throws what qpdf throws on broken objects.
Result<std::string> pdf_plain_text(QPDF& pdf, const PlainTextLimits& limits = {});

}  // namespace ostrel
