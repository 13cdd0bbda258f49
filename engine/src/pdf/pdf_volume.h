// The volume of a PDF file's pages, measured before PDFium reads them.
// PDFium builds all the objects of a page from its content streams at once,
// at many times their decoded size, and parses a form afresh each time it
// is drawn: a small file can inflate into hundreds of megabytes of
// operators, or draw a form that draws the next ten times, twenty levels
// deep. So every content stream a page reaches (its content, forms,
// pattern cells, annotation appearances, Type 3 glyphs) is decoded once
// through a sink that reads its operators (nothing is kept), the page is
// charged each stream as many times as it is drawn, and a file whose page,
// or whole, passes its bound is refused before PDFium sees it. The page
// Type 3 glyphs are counted each time they are shown, at any depth, as
// PDFium runs a glyph's procedure for each. The page
// count is held to the job's page limit here too, and the page tree's
// depth is checked (check_page_tree) before qpdf walks it.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/error.h"

class QPDF;

namespace ostrel {

struct ContentLimits {
  // Decoded content of one page: its streams and the forms it draws, as
  // many times as they are drawn.
  std::size_t page_bytes = std::size_t{32} << 20;
  // The pages' content together.
  std::size_t document_bytes = std::size_t{512} << 20;
  // Type 3 glyph procedures one page runs, each as often as its glyph is
  // shown, inside other glyphs and forms too. A page of text in such a
  // font shows a few thousand; PDFium runs about 250,000 a second.
  std::size_t page_glyphs = 1'000'000;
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
