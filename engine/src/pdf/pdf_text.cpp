#include "pdf/pdf_text.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>

#include "core/allocator_policy.h"
#include "core/job_control.h"
#include "pdf/pdf_errors.h"
#include "pdf_builtin/plain_text.h"
#include "pdf_builtin/qpdf_input.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

constexpr bool is_high_half(uint32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool is_low_half(uint32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}
constexpr bool is_han(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF);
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
std::optional<pdfium::Box> page_space_box(const pdfium::TextPage::Char& c) {
  if (!c.boxed) return std::nullopt;
  const pdfium::Box& r = c.loose;
  return pdfium::Box{std::min(r.left, r.right), std::max(r.top, r.bottom),
                     std::max(r.left, r.right), std::min(r.top, r.bottom)};
}

// What becomes of one PDFium character: kept as PDFium reports it,
// dropped, or replaced by the character its code names (any other value).
constexpr int32_t kKeepChar = -1;
constexpr int32_t kDropChar = -2;

// One parse of the file's objects for those who read them around PDFium:
// the volume check, the code runs and the check of a thin layer. Loading
// was most of the time a small file took. A damaged file whose reading may
// have changed because an earlier reader went first is parsed afresh for
// the next, so each reads it as it would alone.
class ObjectReads {
 public:
  explicit ObjectReads(std::string_view bytes) : bytes_(bytes) {}

  // The parsed file, or none when qpdf cannot read it.
  QPDF* get() {
    if (pdf_ && (stale_ || read_depends_on_order(*pdf_))) pdf_.reset();
    stale_ = false;
    if (!pdf_ && !failed_) {
      try {
        pdf_ = load_qpdf(bytes_);
        (void)pdf_->getWarnings();  // the load's own: a fresh parse has them too
      } catch (const std::exception&) {
        failed_ = true;
      }
    }
    return pdf_.get();
  }

  // The last reader left the parse in a state the next should not start
  // from (qpdf kept only some of the pages).
  void mark_stale() { stale_ = true; }

 private:
  std::string_view bytes_;
  std::unique_ptr<QPDF> pdf_;
  bool failed_ = false;
  bool stale_ = false;
};

// Whether the cheap look at the raw bytes lets a file hold code-run fonts
// or a Unicode CMap at all: most files are told without parsing.
bool may_hold_code_runs(std::string_view bytes) {
  const auto has = [&](std::string_view s) { return bytes.find(s) != std::string_view::npos; };
  return has("/ObjStm") || (has("/ToUnicode") && (has("UCS2") || has("UTF16")));
}
bool may_hold_unicode_cmap(std::string_view bytes) {
  const auto has = [&](std::string_view s) { return bytes.find(s) != std::string_view::npos; };
  return has("/ObjStm") || has("UCS2") || has("UTF16");
}

// Code runs of every page, for files whose composite fonts have Unicode
// codes and a ToUnicode map: PDFium trusts the map, which such files often
// fill from the CID table (full-width digits for ASCII ones). Empty for
// every other file.
std::vector<std::vector<CodeRun>> read_code_runs(std::string_view bytes, ObjectReads& reads) {
  if (!may_hold_code_runs(bytes)) return {};
  try {
    QPDF* pdf = reads.get();
    if (!pdf || !pdf_has_code_run_fonts(*pdf)) return {};
    auto runs = pdf_code_runs(*pdf);
    if (!runs.ok()) return {};
    return std::move(runs).value();
  } catch (const std::exception&) {
    // A file qpdf cannot read keeps PDFium's text.
    return {};
  }
}

// Whether a thin text layer is all the text of the file's pages (see
// thin_text_is_whole): the fonts are read again by the built-in extractor,
// which knows their encodings. Only files that may hold a Unicode CMap are
// read.
bool thin_text_is_whole(std::string_view bytes, ObjectReads& reads) {
  if (!may_hold_unicode_cmap(bytes)) return false;
  try {
    QPDF* pdf = reads.get();
    if (!pdf) return false;
    PlainTextFacts facts;
    if (!pdf_plain_text(*pdf, {}, &facts).ok()) return false;
    return thin_text_is_whole(facts);
  } catch (const std::exception&) {
    return false;
  }
}

// Matches the text objects of a page to its code runs (same number of
// characters, first glyph at the same place; mostly in drawing order) and
// says for each character what becomes of it. `chars` are the page's
// characters as `text` reports them.
std::vector<int32_t> code_fixes(const pdfium::TextPage& text,
                                const std::vector<pdfium::TextPage::Char>& chars,
                                const std::vector<CodeRun>& runs) {
  const int n = static_cast<int>(chars.size());
  auto generated = [&](int i) { return chars[static_cast<std::size_t>(i)].generated; };
  std::vector<int32_t> fixes(static_cast<std::size_t>(n), kKeepChar);
  std::vector<std::size_t> shown(runs.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    for (uint8_t m : runs[r].mapped) shown[r] += m;
  }
  std::vector<bool> used(runs.size());
  std::size_t cursor = 0;
  std::vector<int> members;
  for (int i = 0; i < n;) {
    const void* object = generated(i) ? nullptr : text.text_object(i);
    if (!object) {
      ++i;
      continue;
    }
    members.clear();
    int j = i;
    for (; j < n; ++j) {
      if (generated(j)) continue;
      if (text.text_object(j) != object) break;
      members.push_back(j);
    }
    const auto origin = text.origin(i);
    i = j;
    if (!origin) continue;
    const auto fits = [&](std::size_t r) {
      const CodeRun& run = runs[r];
      const double tolerance = (run.vertical ? 1.2 : 0.3) * run.size + 1;
      return !used[r] && shown[r] == members.size() &&
             std::abs(run.x - origin->first) <= tolerance &&
             std::abs(run.y - origin->second) <= tolerance;
    };
    std::size_t found = runs.size();
    for (std::size_t r = cursor; r < runs.size() && found == runs.size(); ++r) {
      if (fits(r)) found = r;
    }
    for (std::size_t r = 0; r < cursor && found == runs.size(); ++r) {
      if (fits(r)) found = r;
    }
    if (found == runs.size()) continue;
    used[found] = true;
    cursor = found + 1;
    const CodeRun& run = runs[found];
    std::size_t k = 0;
    for (std::size_t g = 0; g < run.chars.size() && k < members.size(); ++g) {
      const auto at = static_cast<std::size_t>(members[k]);
      if (run.chars[g] != 0) fixes[at] = static_cast<int32_t>(run.chars[g]);
      for (std::size_t extra = 1; extra < run.mapped[g] && k + extra < members.size(); ++extra) {
        fixes[static_cast<std::size_t>(members[k + extra])] = kDropChar;
      }
      k += run.mapped[g];
    }
  }
  return fixes;
}

class PageReader {
 public:
  // `chars` are the page's characters as `text` reports them.
  PageReader(PdfText& out, const pdfium::Page& page, const pdfium::TextPage& text,
             const std::vector<pdfium::TextPage::Char>& chars, uint64_t index,
             const std::vector<int32_t>* fixes)
      : out_(out), page_(page), text_(text), chars_(chars), index_(index), fixes_(fixes) {}

  void read_all() {
    const std::size_t n = chars_.size();
    for (std::size_t i = 0; i < n; ++i) {
      const pdfium::TextPage::Char& ch = chars_[i];
      if (fixes_ && (*fixes_)[i] != kKeepChar) {
        const int32_t fix = (*fixes_)[i];
        if (fix != kDropChar) push(static_cast<char32_t>(fix), false, page_space_box(ch));
        continue;
      }
      const uint32_t u = ch.unicode;
      if (is_high_half(u) && i + 1 < n && is_low_half(chars_[i + 1].unicode)) {
        // Characters above U+FFFF arrive as two UTF-16 halves.
        const uint32_t low = chars_[i + 1].unicode;
        const char32_t c = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        push(c, ch.generated, merge(page_space_box(ch), page_space_box(chars_[i + 1])));
        ++i;
        continue;
      }
      if (!is_scalar(u) || u == 0x02 || u == 0x0D || u == 0xFFFE) continue;
      const char32_t c = static_cast<char32_t>(u);
      if (c == U'\n') {
        push_boxless(c);
        continue;
      }
      if (ch.generated && c == U' ' && i + 1 < n && narrow_seam(i + 1)) continue;
      push(c, ch.generated, page_space_box(ch));
    }
  }

 private:
  // Whether a space PDFium made up just before character `next` only
  // stands for the narrow gap a layout leaves between a Chinese character
  // and a digit or Latin letter, or beside the dash of a number (under
  // half the font size): such a space is not in the text the writer typed,
  // and would split "京0105民初" or "010-62345678".
  bool narrow_seam(std::size_t next) const {
    if (out_.chars.empty() || chars_[next].generated) return false;
    const CharBox& before = out_.chars.back();
    if (!before.has_box || before.page != index_) return false;
    char32_t after = static_cast<char32_t>(chars_[next].unicode);
    if (fixes_ && (*fixes_)[next] >= 0) after = static_cast<char32_t>((*fixes_)[next]);
    // The dash of a number written in groups ("010- 62345678") likewise.
    const bool dash =
        (last_ == U'-' && is_ascii_digit(after)) || (is_ascii_digit(last_) && after == U'-');
    if (!dash &&
        !((is_han(last_) && is_ascii_alnum(after)) || (is_ascii_alnum(last_) && is_han(after)))) {
      return false;
    }
    const auto r = page_space_box(chars_[next]);
    if (!r) return false;
    const auto shown = page_.to_top_left(*r);
    if (!shown || std::min(shown->bottom, before.y1) <= std::max(shown->top, before.y0)) {
      return false;
    }
    double size = text_.font_size(static_cast<int>(next));
    if (!(size > 0)) size = shown->bottom - shown->top;
    return shown->left - before.x1 < 0.5 * size;
  }

  void push(char32_t c, bool generated, const std::optional<pdfium::Box>& loose) {
    if (generated || is_white_space(c)) return push_boxless(c);
    CharBox box;
    if (const auto& r = loose) {
      if (auto shown = page_.to_top_left(*r)) {
        box = CharBox{
            1, static_cast<uint32_t>(index_), shown->left, shown->top, shown->right, shown->bottom};
      }
    }
    if (is_ascii_alpha(c) && is_ascii_alpha(last_) && box.has_box &&
        other_script(out_.chars.back(), box)) {
      push_boxless(U' ');
    }
    last_ = c;
    append_utf8(out_.text, c);
    out_.chars.push_back(box);
  }

  // Whether two letters side by side are a letter and the first of a
  // subscript or superscript ("m" and "Knuth" of m_Knuth): of clearly
  // different sizes, and the smaller off the larger one's baseline. The
  // page shows two words there, which the text would otherwise run into
  // one ("mKnuth"). Letters of small capitals stand on one baseline. Only
  // letters written left to right on the page as shown are compared: on a
  // turned page the boxes' heights are the letters' widths.
  static bool other_script(const CharBox& a, const CharBox& b) {
    if (!a.has_box || a.page != b.page) return false;
    const float ha = a.y1 - a.y0, hb = b.y1 - b.y0;
    const float larger = std::max(ha, hb);
    if (!(larger > 0) || std::min(ha, hb) >= 0.85f * larger) return false;
    const bool beside = b.x0 >= 0.5f * (a.x0 + a.x1) && b.x0 <= a.x1 + larger &&
                        std::min(a.y1, b.y1) > std::max(a.y0, b.y0);
    return beside && std::abs(a.y1 - b.y1) > 0.15f * larger;
  }

  void push_boxless(char32_t c) {
    last_ = c;
    append_utf8(out_.text, c);
    out_.chars.push_back(CharBox{});
  }

  PdfText& out_;
  const pdfium::Page& page_;
  const pdfium::TextPage& text_;
  const std::vector<pdfium::TextPage::Char>& chars_;
  uint64_t index_;
  const std::vector<int32_t>* fixes_;
  char32_t last_ = 0;  // the character pushed last
};

// UTF-8 bytes of a Chinese character, the most a page's text mostly takes.
constexpr std::size_t kUtf8Bytes = 3;

// Room for this page and, guessing from it, the pages left: growing the
// boxes (24 bytes a character) step by step would touch twice the memory
// and take fresh pages from the system on every large document. The guess
// is capped; a longer document grows as usual from there.
void reserve_for_pages(PdfText& out, std::size_t page_units, std::size_t pages_left) {
  constexpr std::size_t kMaxGuess = std::size_t{1} << 21;  // characters
  const std::size_t page = page_units + 2;
  const std::size_t guess = std::min(kMaxGuess, page * pages_left);
  const std::size_t room = std::max(page, guess);
  if (out.chars.capacity() - out.chars.size() >= room) return;
  out.chars.reserve(std::max(out.chars.size() + room, 2 * out.chars.capacity()));
  // The text too is written once, not copied as it grows.
  out.text.reserve(std::max(out.text.size() + kUtf8Bytes * room, 2 * out.text.capacity()));
  prefer_huge_pages(out.chars.data() + out.chars.size(), out.chars.data() + out.chars.capacity());
  prefer_huge_pages(out.text.data() + out.text.size(), out.text.data() + out.text.capacity());
}

// The boxes of a page about to be read, filled in by one call rather than
// a fault every 4 KiB (on some virtual machines tens of microseconds each:
// a tenth of the time of a long document). A PDFium character gives at
// most one box but where a space goes before it (seldom): any beyond come
// by faults as before.
void fill_in_page(PdfText& out, std::size_t page_units) {
  const std::size_t end = std::min(out.chars.capacity(), out.chars.size() + page_units + 2);
  fill_in_pages(out.chars.data() + out.chars.size(), out.chars.data() + end);
  const std::size_t bytes =
      std::min(out.text.capacity(), out.text.size() + kUtf8Bytes * (page_units + 2));
  fill_in_pages(out.text.data() + out.text.size(), out.text.data() + bytes);
}

}  // namespace

std::optional<std::string> pdfium_ready() {
  Error failure;
  {
    PdfiumLock lock = lock_pdfium();
    auto bound = bind_pdfium(lock);
    if (bound.ok()) return std::nullopt;
    failure = std::move(bound).error();
  }
  return pdfium_failure_line(failure);
}

std::string pdfium_failure_line(const Error& why) {
  return "PDF 组件没有加载成功（" + why.full() + "），请重新安装Veskor（目录 " +
         pdfium_library_dir() + "）";
}

Result<void> pdfium_available() {
  PdfiumLock lock = lock_pdfium();
  auto bound = bind_pdfium(lock);
  if (!bound.ok()) return pdfium_load_error(bound.error());
  return {};
}

Result<pdfium::Document> open_pdf_document(std::string_view bytes) {
  auto failure = pdfium::Document::OpenFailure::Other;
  auto doc = pdfium::Document::open(bytes, failure);
  if (!doc) return pdf_open_error(failure == pdfium::Document::OpenFailure::Password);
  return std::move(*doc);
}

namespace {

Result<PdfText> read_with_pdfium(const PdfSource& source,
                                 const std::vector<std::vector<CodeRun>>& code_runs) {
  PdfiumLock lock = lock_pdfium();
  auto doc = source.document(lock);
  if (!doc.ok()) return std::move(doc).error();
  const pdfium::Document& pdf = **doc;

  PdfText out;
  std::vector<pdfium::TextPage::Char> chars;  // of the page being read
  const int count = pdf.page_count();
  if (auto counted = check_page_count(static_cast<std::size_t>(std::max(count, 0))); !counted)
    return std::move(counted).error();
  for (int p = 0; p < count; ++p) {
    if (auto stop = job_interrupted()) return std::move(*stop);
    watch_pdf_page(static_cast<std::size_t>(p));
    auto page = pdfium::Page::load(pdf, p);
    if (!page) break;  // an unreadable page ends the walk, as a short file would
    out.pages.emplace_back(page->width(), page->height());
    if (p > 0) {
      out.text += "\n\n";
      out.chars.insert(out.chars.end(), 2, CharBox{});
    }
    auto text = pdfium::TextPage::load(*page);
    if (!text) return page_text_error(static_cast<std::size_t>(p), "文字层载入失败");
    text->read_chars(chars);
    reserve_for_pages(out, chars.size(), static_cast<std::size_t>(count - p));
    fill_in_page(out, chars.size());
    std::vector<int32_t> fixes;
    const auto page_index = static_cast<std::size_t>(p);
    if (page_index < code_runs.size() && !code_runs[page_index].empty() && !chars.empty()) {
      fixes = code_fixes(*text, chars, code_runs[page_index]);
    }
    PageReader(out, *page, *text, chars, static_cast<uint64_t>(p), fixes.empty() ? nullptr : &fixes)
        .read_all();
  }
  return out;
}

// The text through PDFium with the code runs and the thin-layer check read
// from `reads`; qpdf's reading stays outside the bind lock.
Result<PdfText> read_text(const PdfSource& source, ObjectReads& reads) {
  const std::string_view bytes = source.bytes();
  Result<PdfText> out = read_with_pdfium(source, read_code_runs(bytes, reads));
  if (out.ok() && !has_text_layer(*out)) out->thin_but_whole = thin_text_is_whole(bytes, reads);
  return out;
}

}  // namespace

Result<PdfText> extract_pdf_text_here(const PdfSource& source, const ContentLimits& limits) {
  // PDFium parses a page's content whole: the file is measured first. A
  // file qpdf cannot read is PDFium's to judge.
  ObjectReads reads(source.bytes());
  PageTreeShape tree;
  if (QPDF* pdf = reads.get()) {
    bool pages_unread = false;
    if (auto bounded = check_pdf_volume(*pdf, pages_unread, limits); !bounded)
      return std::move(bounded).error();
    if (pages_unread) {
      tree = page_tree_shape(*pdf);
      reads.mark_stale();
    }
  }
  auto text = read_text(source, reads);
  // PDFium loses the pages behind some loops of the tree: such a file is
  // no scan without text, whatever its pages then seem to hold.
  if (text.ok() && tree.loops && text->pages.size() < tree.pages) return page_tree_loop_error();
  return text;
}

Result<PdfText> extract_pdf_text(std::string_view bytes) {
  ObjectReads reads(bytes);
  return read_text(PdfSource(std::string(bytes)), reads);
}

bool has_text_layer(const PdfText& pdf) {
  std::size_t counted = 0;
  std::size_t i = 0;
  for (std::size_t at = 0; at < pdf.text.size() && i < pdf.chars.size(); ++i) {
    const char32_t c = decode_utf8(pdf.text, at);
    if (pdf.chars[i].has_box && (is_cjk(c) || is_ascii_alnum(c))) ++counted;
  }
  const std::size_t pages = std::max<std::size_t>(pdf.pages.size(), 1);
  return counted >= 200 || counted >= 20 * pages || (pdf.thin_but_whole && counted > 0);
}

std::vector<PageSize> collect_page_sizes(const pdfium::Document& doc) {
  std::vector<PageSize> sizes;
  const int count = doc.page_count();
  for (int p = 0; p < count; ++p) {
    watch_pdf_page(static_cast<std::size_t>(p));
    auto page = pdfium::Page::load(doc, p);
    if (!page) break;
    sizes.emplace_back(page->width(), page->height());
  }
  return sizes;
}

namespace {
thread_local std::function<void(std::size_t)> t_page_watch;
}  // namespace

PdfPageWatch::PdfPageWatch(std::function<void(std::size_t page)> watch)
    : previous_(std::exchange(t_page_watch, std::move(watch))) {}

PdfPageWatch::~PdfPageWatch() {
  t_page_watch = std::move(previous_);
}

void watch_pdf_page(std::size_t page) {
  if (t_page_watch) t_page_watch(page);
}

}  // namespace ostrel
