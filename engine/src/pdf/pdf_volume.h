// The volume of a PDF file's pages, measured before PDFium reads them.
// PDFium builds all the objects of a page from its content streams at once,
// at many times their decoded size, and a small file can inflate into
// hundreds of megabytes of operators: so every page's content, with the
// forms it draws, is decoded once through a counting sink (nothing is kept)
// and a file whose page, or whole, passes its bound is refused before
// PDFium sees it. The page count is held to the job's page limit here too.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/error.h"

class QPDF;

namespace ostrel {

struct ContentLimits {
  // Decoded content of one page: its streams and the forms it draws.
  std::size_t page_bytes = std::size_t{32} << 20;
  // The pages' content together.
  std::size_t document_bytes = std::size_t{512} << 20;
};

// An error naming the bound that the file passes; nothing for a file that
// stays within them, and for one the object reader cannot read (PDFium
// then gives its own verdict).
Result<void> check_pdf_volume(std::string_view bytes, const ContentLimits& limits = {});
// The same on a document already loaded, so that a reader of it parses the
// file once. `pages_unread` is set when the page tree cannot be walked: qpdf
// then keeps the pages it found before the fault and gives those to the
// next reader, which should load the file afresh to read it as it would
// without the check.
Result<void> check_pdf_volume(QPDF& pdf, bool& pages_unread, const ContentLimits& limits = {});

}  // namespace ostrel
