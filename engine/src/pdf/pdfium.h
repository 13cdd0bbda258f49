// The PDFium binding: the library is loaded at run time and bound once per
// process; this file pair is the only place that knows its C entries. Every
// call passes the call lock; whole operations hold the bind lock, taken with
// `lock_pdfium`. Handles close themselves and must die before the lock guard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace ostrel {

// The folder that holds libpdfium.so: OSTREL_PDFIUM when set and valid
// UTF-8 (empty means the dynamic loader's own search), else the folder
// fixed at build time.
std::string pdfium_library_dir();

// Holding this is holding the PDFium bind lock.
using PdfiumLock = std::unique_lock<std::mutex>;
PdfiumLock lock_pdfium();

// Binds PDFium unless it is bound; a failure leaves it unbound so the next
// caller tries again. The description says why (dlerror or the missing
// function). Needs the bind lock.
Result<void> bind_pdfium(const PdfiumLock& lock);

namespace pdfium {

struct Box {
  float left = 0, top = 0, right = 0, bottom = 0;
};

class Page;

// An open document over borrowed bytes: PDFium reads them lazily, so they
// must outlive the document.
class Document {
 public:
  enum class OpenFailure { Password, Other };

  // Opens with an empty password; the form environment stays only when
  // the document has a form.
  static std::optional<Document> open(std::string_view bytes, OpenFailure& failure);
  Document(Document&& other) noexcept;
  Document& operator=(Document&&) = delete;
  ~Document();

  int page_count() const;

  // How many documents this process has opened: a job reads, renders and
  // blacks out its file through one (the tests and benchmarks check it).
  static uint64_t opened_count();

 private:
  friend class Page;
  Document(void* doc, void* form, void* form_info);
  void* doc_;
  void* form_;
  void* form_info_;
};

class Page {
 public:
  static std::optional<Page> load(const Document& doc, int index);
  Page(Page&& other) noexcept;
  Page& operator=(Page&&) = delete;
  ~Page();

  // In points, as the page is shown (rotation applied).
  float width() const { return width_; }
  float height() const { return height_; }
  // A rectangle of page space (points, y up) in top-left page
  // coordinates as the page is shown (its /Rotate and box origin applied).
  // Placed by the library's own matrix, rebuilt once per page, where that
  // places a few probes exactly as the library does; else by the library.
  std::optional<Box> to_top_left(const Box& page_space) const;
  // Always by the library, a call for each corner (the slow twin).
  std::optional<Box> to_top_left_by_library(const Box& page_space) const;
  bool places_by_own_matrix() const { return own_matrix_; }
  // Whether a seal or a printed code can be on the page: it holds an
  // image, a shading, an annotation, or a drawing in colour or with curves
  // (a ring drawn as a path). A page of text and grey straight lines
  // (rules, table borders) holds none.
  bool may_hold_marks() const;

 private:
  friend class TextPage;
  friend class Bitmap;
  Page(void* page, void* form);
  // Rebuilds the library's page-to-device matrix; whether it places
  // points exactly as the library does.
  bool take_display_matrix();
  void* page_;
  void* form_;
  float width_;
  float height_;
  // The library's display matrix (a b c d e f) onto 64 units a point;
  // used only when `own_matrix_`.
  float matrix_[6] = {1, 0, 0, 1, 0, 0};
  bool own_matrix_ = false;
};

class TextPage {
 public:
  static std::optional<TextPage> load(const Page& page);
  TextPage(TextPage&& other) noexcept;
  TextPage& operator=(TextPage&&) = delete;
  ~TextPage();

  // The text object a character was drawn by (none for generated ones),
  // and the origin of its glyph in page space.
  const void* text_object(int i) const;
  std::optional<std::pair<double, double>> origin(int i) const;
  // In points; 0 when unknown.
  double font_size(int i) const;

  // One character as the library reports it.
  struct Char {
    // The value PDFium reports: UTF-16 units, surrogate halves included.
    uint32_t unicode = 0;
    bool generated = false;
    bool boxed = false;  // `loose` is known
    Box loose;           // the loose box in page space, as PDFium reports it
  };
  // Every character of the page, read under one hold of the call lock: a
  // page is thousands of characters, and a lock for every fact of every
  // one cost as much as our whole reading of them.
  void read_chars(std::vector<Char>& chars) const;

 private:
  explicit TextPage(void* text) : text_(text) {}
  void* text_;
};

// A BGRA bitmap owned by PDFium.
class Bitmap {
 public:
  // Over `buffer` when given: 4 × width × height bytes the caller owns and
  // keeps past the bitmap, rows without padding.
  static std::optional<Bitmap> create(int width, int height, uint8_t* buffer = nullptr);
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&&) = delete;
  ~Bitmap();

  void fill_white();
  // The page over the whole bitmap, annotations and form fields drawn.
  // PDFium asks `stop` (when set) between the page's objects; once it says
  // yes the rendering ends there and false is returned. (The page was
  // parsed when it was loaded: that part is not asked.)
  bool render(const Page& page, const std::function<bool()>& stop = nullptr);
  int format() const;
  int width() const;
  int height() const;
  int stride() const;
  const uint8_t* buffer() const;

 private:
  explicit Bitmap(void* bitmap) : bitmap_(bitmap) {}
  void* bitmap_;
};

inline constexpr int kFormatBgra = 4;

}  // namespace pdfium
}  // namespace ostrel
