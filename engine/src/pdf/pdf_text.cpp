#include "pdf/pdf_text.h"

#include <algorithm>

#include "core/job_control.h"
#include "pdf/pdf_errors.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

constexpr bool is_high_half(uint32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool is_low_half(uint32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}
constexpr bool is_scalar(uint32_t u) {
  return u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF);
}

std::optional<pdfium::Box> merge(const std::optional<pdfium::Box>& a,
                                 const std::optional<pdfium::Box>& b) {
  if (!a) return b;
  if (!b) return a;
  return pdfium::Box{std::min(a->left, b->left), std::min(a->top, b->top),
                     std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
}

// The loose box in page space, normalised so that left <= right and
// bottom <= top whichever way PDFium reported it.
std::optional<pdfium::Box> page_space_box(const pdfium::TextPage& text, int i) {
  auto r = text.loose_box(i);
  if (!r) return std::nullopt;
  return pdfium::Box{std::min(r->left, r->right), std::max(r->top, r->bottom),
                     std::max(r->left, r->right), std::min(r->top, r->bottom)};
}

class PageReader {
 public:
  PageReader(PdfText& out, const pdfium::Page& page, const pdfium::TextPage& text, uint64_t index)
      : out_(out), page_(page), text_(text), index_(index) {}

  void read_all() {
    const int n = text_.count();
    for (int i = 0; i < n; ++i) {
      const uint32_t u = text_.unicode(i);
      if (is_high_half(u) && i + 1 < n && is_low_half(text_.unicode(i + 1))) {
        // Characters above U+FFFF arrive as two UTF-16 halves.
        const uint32_t low = text_.unicode(i + 1);
        const char32_t c = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        push(c, text_.is_generated(i),
             [&] { return merge(page_space_box(text_, i), page_space_box(text_, i + 1)); });
        ++i;
        continue;
      }
      if (!is_scalar(u) || u == 0x02 || u == 0x0D || u == 0xFFFE) continue;
      const char32_t c = static_cast<char32_t>(u);
      if (c == U'\n') {
        push_boxless(c);
        continue;
      }
      push(c, text_.is_generated(i), [&] { return page_space_box(text_, i); });
    }
  }

 private:
  template <typename BoxOf>
  void push(char32_t c, bool generated, BoxOf&& box_of) {
    if (generated || is_white_space(c)) return push_boxless(c);
    append_utf8(out_.text, c);
    CharBox box;
    if (auto r = box_of()) {
      if (auto shown = page_.to_top_left(*r)) {
        box = CharBox{1, index_, shown->left, shown->top, shown->right, shown->bottom};
      }
    }
    out_.chars.push_back(box);
  }

  void push_boxless(char32_t c) {
    append_utf8(out_.text, c);
    out_.chars.push_back(CharBox{});
  }

  PdfText& out_;
  const pdfium::Page& page_;
  const pdfium::TextPage& text_;
  uint64_t index_;
};

// Room for this page and, guessing from it, the pages left: growing the
// boxes (32 bytes a character) step by step would touch twice the memory
// and take fresh pages from the system on every large document. The guess
// is capped; a longer document grows as usual from there.
void reserve_for_pages(PdfText& out, std::size_t page_units, std::size_t pages_left) {
  constexpr std::size_t kMaxGuess = std::size_t{1} << 21;  // characters
  const std::size_t page = page_units + 2;
  const std::size_t guess = std::min(kMaxGuess, page * pages_left);
  const std::size_t room = std::max(page, guess);
  if (out.chars.capacity() - out.chars.size() >= room) return;
  out.chars.reserve(std::max(out.chars.size() + room, 2 * out.chars.capacity()));
  out.text.reserve(out.text.size() + room);
}

}  // namespace

std::optional<std::string> pdfium_ready() {
  Error failure;
  {
    PdfiumLock lock = lock_pdfium();
    auto bound = bind_pdfium(lock);
    if (bound.ok()) return std::nullopt;
    failure = pdfium_load_error(bound.error());
  }
  return failure.full() + "（目录 " + pdfium_library_dir() + "）";
}

Result<pdfium::Document> open_pdf_document(std::string_view bytes) {
  auto failure = pdfium::Document::OpenFailure::Other;
  auto doc = pdfium::Document::open(bytes, failure);
  if (!doc) return pdf_open_error(failure == pdfium::Document::OpenFailure::Password);
  return std::move(*doc);
}

Result<PdfText> extract_pdf_text(std::string_view bytes) {
  PdfiumLock lock = lock_pdfium();
  if (auto bound = bind_pdfium(lock); !bound.ok()) return pdfium_load_error(bound.error());
  auto doc = open_pdf_document(bytes);
  if (!doc.ok()) return std::move(doc).error();

  PdfText out;
  const int count = doc->page_count();
  if (auto counted = check_page_count(static_cast<std::size_t>(std::max(count, 0))); !counted)
    return std::move(counted).error();
  for (int p = 0; p < count; ++p) {
    if (auto stop = job_interrupted()) return std::move(*stop);
    auto page = pdfium::Page::load(*doc, p);
    if (!page) break;  // an unreadable page ends the walk, as a short file would
    out.pages.emplace_back(page->width(), page->height());
    if (p > 0) {
      out.text += "\n\n";
      out.chars.insert(out.chars.end(), 2, CharBox{});
    }
    auto text = pdfium::TextPage::load(*page);
    if (!text) return page_text_error(static_cast<std::size_t>(p), "文字层载入失败");
    reserve_for_pages(out, static_cast<std::size_t>(std::max(text->count(), 0)),
                      static_cast<std::size_t>(count - p));
    PageReader(out, *page, *text, static_cast<uint64_t>(p)).read_all();
  }
  return out;
}

bool has_text_layer(const PdfText& pdf) {
  std::size_t counted = 0;
  std::size_t i = 0;
  for (std::size_t at = 0; at < pdf.text.size() && i < pdf.chars.size(); ++i) {
    const char32_t c = decode_utf8(pdf.text, at);
    if (pdf.chars[i].has_box && (is_cjk(c) || is_ascii_alnum(c))) ++counted;
  }
  const std::size_t pages = std::max<std::size_t>(pdf.pages.size(), 1);
  return counted >= 200 || counted >= 20 * pages;
}

std::vector<PageSize> collect_page_sizes(const pdfium::Document& doc) {
  std::vector<PageSize> sizes;
  const int count = doc.page_count();
  for (int p = 0; p < count; ++p) {
    auto page = pdfium::Page::load(doc, p);
    if (!page) break;
    sizes.emplace_back(page->width(), page->height());
  }
  return sizes;
}

}  // namespace ostrel
