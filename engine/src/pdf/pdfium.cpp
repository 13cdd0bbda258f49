/*
 * Loads the PDFium shared library at run time and wraps its handles in owning types: Document,
 * Page, TextPage and Bitmap. bind_pdfium runs under the lock that lock_pdfium returns. It opens
 * libpdfium.so from pdfium_library_dir, resolves each entry of OSTREL_PDFIUM_FUNCTIONS into one
 * Api table and initialises the library. After that, calls go through call(), which holds one
 * process-wide mutex for each call, so library calls from different threads never overlap. Each
 * wrapper closes its own handle in its destructor, and moving one leaves the source empty. Pages
 * map PDF points to a top-left device space of 64 units a point, using a matrix rebuilt here and
 * checked against the library's. may_hold_marks tells whether a page may draw more than text and
 * grey straight lines.
 */
#include "pdf/pdfium.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>

#include "core/float_to_int.h"
#include "core/runtime_library.h"
#include "text/unicode.h"

#ifndef OSTREL_PDFIUM_DIR
// With an empty directory, bind_pdfium passes the bare name libpdfium.so, so open_runtime_library
// has to find it by name.
#define OSTREL_PDFIUM_DIR ""
#endif

namespace ostrel {
namespace {

// Our own declarations of the entries used, after PDFium's public API
// documentation. Handles are opaque pointers.
using Handle = void*;
// The field order must match the library's rectangle, since its address is passed straight to the
// library; read_chars copies it into a Box as left, top, right, bottom.
struct RectF {
  float left, top, right, bottom;
};
// The pause hook of progressive rendering: PDFium asks it between page
// objects whether to stop for now.
struct PauseHook {
  // render sets this to 1. The callback returns nonzero to make the library pause.
  int version;
  int (*need_to_pause_now)(PauseHook* self);
  void* user;
};

// Name, return type, parameter types.
#define OSTREL_PDFIUM_FUNCTIONS(X)                                                              \
  X(FPDF_InitLibrary, void, )                                                                   \
  X(FPDF_LoadMemDocument64, Handle, const void*, size_t, const char*)                           \
  X(FPDF_GetLastError, unsigned long, )                                                         \
  X(FPDFDOC_InitFormFillEnvironment, Handle, Handle, void*)                                     \
  X(FPDF_GetFormType, int, Handle)                                                              \
  X(FPDFDOC_ExitFormFillEnvironment, void, Handle)                                              \
  X(FPDF_GetPageCount, int, Handle)                                                             \
  X(FPDF_LoadPage, Handle, Handle, int)                                                         \
  X(FPDF_GetPageWidthF, float, Handle)                                                          \
  X(FPDF_GetPageHeightF, float, Handle)                                                         \
  X(FPDF_PageToDevice, int, Handle, int, int, int, int, int, double, double, int*, int*)        \
  X(FPDF_GetPageBoundingBox, int, Handle, RectF*)                                               \
  X(FPDFPage_GetRotation, int, Handle)                                                          \
  X(FPDF_ClosePage, void, Handle)                                                               \
  X(FPDF_CloseDocument, void, Handle)                                                           \
  X(FPDFText_LoadPage, Handle, Handle)                                                          \
  X(FPDFText_CountChars, int, Handle)                                                           \
  X(FPDFText_GetUnicode, unsigned int, Handle, int)                                             \
  X(FPDFText_IsGenerated, int, Handle, int)                                                     \
  X(FPDFText_GetLooseCharBox, int, Handle, int, RectF*)                                         \
  X(FPDFText_GetTextObject, Handle, Handle, int)                                                \
  X(FPDFText_GetCharOrigin, int, Handle, int, double*, double*)                                 \
  X(FPDFText_GetFontSize, double, Handle, int)                                                  \
  X(FPDFText_ClosePage, void, Handle)                                                           \
  X(FPDFBitmap_CreateEx, Handle, int, int, int, void*, int)                                     \
  X(FPDFBitmap_FillRect, int, Handle, int, int, int, int, unsigned long)                        \
  X(FPDF_RenderPageBitmap_Start, int, Handle, Handle, int, int, int, int, int, int, PauseHook*) \
  X(FPDF_RenderPage_Continue, int, Handle, PauseHook*)                                          \
  X(FPDF_RenderPage_Close, void, Handle)                                                        \
  X(FPDF_FFLDraw, void, Handle, Handle, Handle, int, int, int, int, int, int)                   \
  X(FPDFBitmap_GetFormat, int, Handle)                                                          \
  X(FPDFBitmap_GetWidth, int, Handle)                                                           \
  X(FPDFBitmap_GetHeight, int, Handle)                                                          \
  X(FPDFBitmap_GetStride, int, Handle)                                                          \
  X(FPDFBitmap_GetBuffer, void*, Handle)                                                        \
  X(FPDFBitmap_Destroy, void, Handle)                                                           \
  X(FPDFPage_GetAnnotCount, int, Handle)                                                        \
  X(FPDFPage_CountObjects, int, Handle)                                                         \
  X(FPDFPage_GetObject, Handle, Handle, int)                                                    \
  X(FPDFPageObj_GetType, int, Handle)                                                           \
  X(FPDFPageObj_GetFillColor, int, Handle, unsigned*, unsigned*, unsigned*, unsigned*)          \
  X(FPDFPageObj_GetStrokeColor, int, Handle, unsigned*, unsigned*, unsigned*, unsigned*)        \
  X(FPDFFormObj_CountObjects, int, Handle)                                                      \
  X(FPDFFormObj_GetObject, Handle, Handle, unsigned long)                                       \
  X(FPDFPath_CountSegments, int, Handle)                                                        \
  X(FPDFPath_GetPathSegment, Handle, Handle, int)                                               \
  X(FPDFPathSegment_GetType, int, Handle)

// Holds one function pointer per entry of OSTREL_PDFIUM_FUNCTIONS, each null until resolve fills
// them in. api() reads the table without a lock, so it is only valid once bind_pdfium has set
// bound.
struct Api {
// Each X(name, ret, params) becomes a field `ret (*name)(params) = nullptr;`. For example,
// X(FPDF_GetPageCount, int, Handle) gives int (*FPDF_GetPageCount)(Handle).
#define OSTREL_DECLARE(name, ret, ...) ret (*name)(__VA_ARGS__) = nullptr;
  OSTREL_PDFIUM_FUNCTIONS(OSTREL_DECLARE)
#undef OSTREL_DECLARE
};

constexpr unsigned long kErrorPassword = 4;
constexpr int kFormTypeNone = 0;
// Passed as the flags of both the render start and FPDF_FFLDraw, so both draw annotations.
constexpr int kRenderAnnotations = 0x01;
// The status the render start and continue entries return while the page is not finished; the loop
// in render keeps calling continue while it sees it.
constexpr int kRenderToBeContinued = 1;
constexpr unsigned long kOpaqueWhite = 0xFFFFFFFF;
constexpr int kObjectText = 1;
constexpr int kObjectPath = 2;
constexpr int kObjectForm = 5;
constexpr int kSegmentBezier = 1;
// A colour whose channels differ by more than this is no shade of grey.
constexpr unsigned kGreyTolerance = 32;
// Nested forms deeper than this, or more objects than this on one page,
// are not looked through: the page is taken as one that may hold marks.
constexpr int kFormDepth = 8;
constexpr int kObjectsLooked = 100'000;
// The form-fill callbacks stay unset; PDFium reads only the version at
// offset 0 and checks the pointers it would call.
constexpr std::size_t kFormInfoPointers = 128;

// Counts only documents whose load returned a handle. Relaxed order is enough because nothing else
// is ordered by this counter.
std::atomic<uint64_t> documents_opened{0};

// bind guards binding and call guards every library call. bind_pdfium takes call (through call())
// while it holds bind, so the order is always bind, then call.
struct State {
  std::mutex bind;
  std::mutex call;
  bool bound = false;
  Api api;
};

// A function-local static, built on first use; the language makes that first construction
// thread-safe.
State& state() {
  static State s;
  return s;
}

// One PDFium call under the call lock.
template <typename F, typename... Args>
auto call(F* fn, Args... args) {
  std::lock_guard<std::mutex> guard(state().call);
  return fn(args...);
}

const Api& api() {
  return state().api;
}

// Stops at the first entry the library lacks and returns that error, leaving the table unused; on
// success every pointer is set. Each found address is cast to the signature declared in the list.
Result<Api> resolve(void* lib) {
  Api resolved;
#define OSTREL_RESOLVE(name, ret, ...)                           \
  if (auto fn = find_runtime_function(lib, #name); !fn.ok()) {   \
    return std::move(fn).error();                                \
  } else {                                                       \
    resolved.name = reinterpret_cast<ret (*)(__VA_ARGS__)>(*fn); \
  }
  // Expands to one if/else per entry, in list order.
  OSTREL_PDFIUM_FUNCTIONS(OSTREL_RESOLVE)
#undef OSTREL_RESOLVE
  return resolved;
}

}  // namespace

std::string pdfium_library_dir() {
  // The OSTREL_PDFIUM environment variable wins when it is set and is valid UTF-8; otherwise the
  // build-time directory is used.
  if (const char* env = std::getenv("OSTREL_PDFIUM"); env && is_valid_utf8(env)) return env;
  return OSTREL_PDFIUM_DIR;
}

PdfiumLock lock_pdfium() {
  return PdfiumLock(state().bind);
}

// Taking the lock as a parameter makes the caller hold the bind lock. Once binding has succeeded,
// later calls return at once. On failure, bound stays false, so the next call tries again from the
// start.
Result<void> bind_pdfium(const PdfiumLock&) {
  State& s = state();
  if (s.bound) return {};
  const std::string dir = pdfium_library_dir();
  const std::string path = dir.empty() ? "libpdfium.so" : dir + "/libpdfium.so";
  auto opened = open_runtime_library(path);
  if (!opened.ok()) return std::move(opened).error();
  void* lib = *opened;
  auto resolved = resolve(lib);
  if (!resolved.ok()) {
    // The library is closed again when any entry is missing, so a failed bind keeps nothing
    // loaded.
    close_runtime_library(lib);
    return std::move(resolved).error();
  }
  // The library stays loaded for the life of the process: nothing unbinds.
  s.api = *resolved;
  // Runs only on the first successful bind, because bound is set just after it and checked on
  // entry.
  call(s.api.FPDF_InitLibrary);
  s.bound = true;
  return {};
}

namespace pdfium {

// Loads from memory with an empty password. When no handle comes back, the library's last error
// separates a password failure from every other failure.
std::optional<Document> Document::open(std::string_view bytes, OpenFailure& failure) {
  Handle doc =
      call(api().FPDF_LoadMemDocument64, static_cast<const void*>(bytes.data()), bytes.size(), "");
  if (!doc) {
    failure = call(api().FPDF_GetLastError) == kErrorPassword ? OpenFailure::Password
                                                              : OpenFailure::Other;
    return std::nullopt;
  }
  documents_opened.fetch_add(1, std::memory_order_relaxed);
  // make_unique value-initialises the array, so every callback pointer in the block starts null;
  // only the int version 1 at offset 0 is written.
  auto info = std::make_unique<void*[]>(kFormInfoPointers);
  *reinterpret_cast<int*>(info.get()) = 1;
  Handle form = call(api().FPDFDOC_InitFormFillEnvironment, doc, static_cast<void*>(info.get()));
  // The form-fill environment is kept only for documents that have a form. Otherwise it is exited
  // at once, and the block is freed when info goes out of scope.
  if (form && call(api().FPDF_GetFormType, doc) == kFormTypeNone) {
    call(api().FPDFDOC_ExitFormFillEnvironment, form);
    form = nullptr;
  }
  // When a form is kept, the block passes to the Document, because the environment still refers to
  // it; the destructor frees it only after exiting the environment.
  return Document(doc, form, form ? info.release() : nullptr);
}

Document::Document(void* doc, void* form, void* form_info)
    : doc_(doc), form_(form), form_info_(form_info) {}

// The source is left with null handles, so its destructor closes nothing.
Document::Document(Document&& other) noexcept
    : doc_(std::exchange(other.doc_, nullptr)),
      form_(std::exchange(other.form_, nullptr)),
      form_info_(std::exchange(other.form_info_, nullptr)) {}

// The form environment is exited before the document is closed, and its block is freed last;
// delete[] on null does nothing.
Document::~Document() {
  if (form_) call(api().FPDFDOC_ExitFormFillEnvironment, form_);
  if (doc_) call(api().FPDF_CloseDocument, doc_);
  delete[] static_cast<void**>(form_info_);
}

uint64_t Document::opened_count() {
  return documents_opened.load(std::memory_order_relaxed);
}

int Document::page_count() const {
  // A negative count from the library becomes 0.
  return std::max(0, call(api().FPDF_GetPageCount, doc_));
}

// own_matrix_ is true only when the rebuilt matrix matches the library at every probe; otherwise
// to_top_left asks the library each time.
std::optional<Page> Page::load(const Document& doc, int index) {
  Handle page = call(api().FPDF_LoadPage, doc.doc_, index);
  if (!page) return std::nullopt;
  Page loaded(page, doc.form_);
  loaded.own_matrix_ = loaded.take_display_matrix();
  return loaded;
}

// Width and height are read once here, and the matrix and device sizes are computed from them.
Page::Page(void* page, void* form)
    : page_(page),
      form_(form),
      width_(call(api().FPDF_GetPageWidthF, page)),
      height_(call(api().FPDF_GetPageHeightF, page)) {}

// form_ belongs to the Document, so it is copied. Only page_, which this object closes, is taken
// from the source.
Page::Page(Page&& other) noexcept
    : page_(std::exchange(other.page_, nullptr)),
      form_(other.form_),
      width_(other.width_),
      height_(other.height_),
      own_matrix_(other.own_matrix_) {
  std::copy(std::begin(other.matrix_), std::end(other.matrix_), matrix_);
}

Page::~Page() {
  if (page_) call(api().FPDF_ClosePage, page_);
}

namespace {

// Device space at 64 units a point keeps 1/64 pt of precision in ints.
constexpr double kUnits = 64;

// A page side in device units.
int device_units(float points) {
  // For example, 595.2 pt × 64 = 38092.8, which rounds to 38093 units.
  return round_to_int(kUnits * static_cast<double>(points));
}

// The library's float matrix and the two operations it is used in, each
// product and sum rounded to float in the library's own order: rebuilt
// so, the matrix places a character where the library's own call would,
// to the last unit.
struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The product for row vectors: a point goes through l first, then r. Each value is computed in
// float, in the order the expressions are written.
Matrix times(const Matrix& l, const Matrix& r) {
  return Matrix{l.a * r.a + l.b * r.c, l.a * r.b + l.b * r.d,       l.c * r.a + l.d * r.c,
                l.c * r.b + l.d * r.d, l.e * r.a + l.f * r.c + r.e, l.e * r.b + l.f * r.d + r.f};
}

// As round_to_int, without a call for the usual case: a float well inside
// the int range plus a half is exact in a double, so truncating it rounds
// halves away from zero.
int round_unit(float v) {
  // For example, 2.4f becomes 2.4 + 0.5 = 2.9 and truncates to 2, while -2.5f becomes -3.0 and
  // gives -3. Values of 1e9 or more in size go to round_to_int.
  if (std::abs(v) < 1e9f) return static_cast<int>(static_cast<double>(v) + std::copysign(0.5, v));
  return round_to_int(v);
}

void place(const float* m, double x, double y, int& dx, int& dy) {
  // The point is narrowed to float first, so each product and sum is a float operation, as in the
  // library's matrix.
  const auto px = static_cast<float>(x), py = static_cast<float>(y);
  dx = round_unit(m[0] * px + m[2] * py + m[4]);
  dy = round_unit(m[1] * px + m[3] * py + m[5]);
}

// Sorts the corners so the box is ordered whatever the rotation, then turns units back into
// points. For example, x0 = 6400 and x1 = 128 give left 2 and right 100.
Box from_device(int x0, int y0, int x1, int y1) {
  return Box{
      static_cast<float>(std::min(x0, x1) / kUnits), static_cast<float>(std::min(y0, y1) / kUnits),
      static_cast<float>(std::max(x0, x1) / kUnits), static_cast<float>(std::max(y0, y1) / kUnits)};
}

}  // namespace

// Returns false, so the library path is used, when the bounding box cannot be read, when the
// rotation is outside 0–3 quarter turns, or when a side is not positive. The !(x > 0) form also
// rejects NaN.
bool Page::take_display_matrix() {
  RectF box{};
  if (!call(api().FPDF_GetPageBoundingBox, page_, &box)) return false;
  const int rotation = call(api().FPDFPage_GetRotation, page_);
  if (rotation < 0 || rotation > 3 || !(width_ > 0) || !(height_ > 0)) return false;
  // The page's own turn and box origin, then the device rectangle of
  // to_top_left with y turned downwards.
  const Matrix turns[] = {{1, 0, 0, 1, -box.left, -box.bottom},
                          {0, -1, 1, 0, -box.bottom, box.right},
                          {-1, 0, 0, -1, box.right, box.top},
                          {0, 1, -1, 0, box.top, -box.left}};
  // These are the same integer sizes that to_top_left_by_library passes to the library, so both
  // paths map to one device rectangle.
  const int iw = device_units(width_);
  const int ih = device_units(height_);
  const auto w = static_cast<float>(iw), h = static_cast<float>(ih);
  // Scales x by iw/width and y by -ih/height, then shifts by ih. For a 792 pt tall page with
  // rotation 0 and the box at the origin, y = 792 goes to 0 and y = 0 goes to ih.
  const Matrix device{w / width_, 0 / width_, 0 / height_, (0 - h) / height_, 0, h};
  // The page's own rotation and box origin are applied first, then the scaling into device units.
  const Matrix m = times(turns[rotation], device);
  matrix_[0] = m.a, matrix_[1] = m.b, matrix_[2] = m.c;
  matrix_[3] = m.d, matrix_[4] = m.e, matrix_[5] = m.f;
  // A library that builds its matrix otherwise is caught by a few points
  // off every grid.
  const double probes[][2] = {{box.left, box.bottom},
                              {box.right, box.top},
                              {box.left + 0.3711 * (box.right - box.left), box.bottom + 17.0917},
                              {box.left + 101.4373, box.top - 0.6289 * (box.top - box.bottom)}};
  // The probes are two box corners and two points off any round grid. Any difference from the
  // library's answer, or any failed library call, keeps the library path for this page.
  for (const auto& p : probes) {
    int x = 0, y = 0, ox = 0, oy = 0;
    if (!call(api().FPDF_PageToDevice, page_, 0, 0, iw, ih, 0, p[0], p[1], &x, &y)) return false;
    place(matrix_, p[0], p[1], ox, oy);
    if (x != ox || y != oy) return false;
  }
  return true;
}

// Maps the top-left and bottom-right corners; from_device orders them again, so rotated pages
// still give an ordered box. Only the library path can return nothing.
std::optional<Box> Page::to_top_left(const Box& r) const {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (own_matrix_) {
    place(matrix_, r.left, r.top, x0, y0);
    place(matrix_, r.right, r.bottom, x1, y1);
    return from_device(x0, y0, x1, y1);
  }
  return to_top_left_by_library(r);
}

// Fails when either of the two conversions fails, and uses the same device rectangle as
// take_display_matrix.
std::optional<Box> Page::to_top_left_by_library(const Box& r) const {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const int w = device_units(width());
  const int h = device_units(height());
  if (!call(api().FPDF_PageToDevice, page_, 0, 0, w, h, 0, static_cast<double>(r.left),
            static_cast<double>(r.top), &x0, &y0) ||
      !call(api().FPDF_PageToDevice, page_, 0, 0, w, h, 0, static_cast<double>(r.right),
            static_cast<double>(r.bottom), &x1, &y1)) {
    return std::nullopt;
  }
  return from_device(x0, y0, x1, y1);
}

namespace {

using ColourGetter = int (*)(Handle, unsigned*, unsigned*, unsigned*, unsigned*);

bool has_colour(ColourGetter get, Handle object) {
  unsigned r = 0, g = 0, b = 0, a = 0;
  // A colour that cannot be read, or one that is fully transparent, counts as no colour. For
  // example, (200, 180, 190) spreads by 20 and is grey, while (200, 100, 100) spreads by 100 and
  // is a colour.
  if (!call(get, object, &r, &g, &b, &a) || a == 0) return false;
  return std::max({r, g, b}) - std::min({r, g, b}) > kGreyTolerance;
}

bool has_curve(Handle path) {
  const int segments = call(api().FPDFPath_CountSegments, path);
  for (int i = 0; i < segments; ++i) {
    Handle segment = call(api().FPDFPath_GetPathSegment, path, i);
    // Null segments are skipped; one Bezier segment is enough to call the path curved.
    if (segment && call(api().FPDFPathSegment_GetType, segment) == kSegmentBezier) return true;
  }
  return false;
}

// Straight segments of grey paths a page may draw before it is looked at
// for marks all the same: a code drawn as vector squares is hundreds of
// them, while text pages draw a few rules and table borders.
constexpr int kStraightSegmentsLooked = 400;

// Whether the object draws anything but text and grey straight lines;
// `budget` counts down the objects still to be looked at, `segments` the
// grey straight segments seen.
bool draws_more_than_text(Handle object, int depth, int& budget, int& segments) {
  // A null object, or one past the page's shared budget, counts as drawing more, so the page is
  // taken as one that may hold marks.
  if (!object || --budget < 0) return true;
  const int type = call(api().FPDFPageObj_GetType, object);
  if (type == kObjectText) return false;
  if (type == kObjectPath) {
    if (has_colour(api().FPDFPageObj_GetFillColor, object) ||
        has_colour(api().FPDFPageObj_GetStrokeColor, object) || has_curve(object)) {
      return true;
    }
    // The total runs across every grey straight path on the page. For example, 399 segments
    // followed by a 4-segment rectangle reach 403, which is at least 400, and return true.
    segments += std::max(0, call(api().FPDFPath_CountSegments, object));
    return segments >= kStraightSegmentsLooked;
  }
  // Images, shadings, other object types and forms nested deeper than kFormDepth all count as
  // drawing more.
  if (type != kObjectForm || depth >= kFormDepth) return true;  // images, shadings, the unknown
  const int count = call(api().FPDFFormObj_CountObjects, object);
  for (int i = 0; i < count; ++i) {
    Handle inner = call(api().FPDFFormObj_GetObject, object, static_cast<unsigned long>(i));
    if (draws_more_than_text(inner, depth + 1, budget, segments)) return true;
  }
  return false;
}

}  // namespace

// Any annotation decides at once. Otherwise the top-level objects are walked, sharing one budget
// and one segment count, and the walk stops at the first object that draws more.
bool Page::may_hold_marks() const {
  if (call(api().FPDFPage_GetAnnotCount, page_) != 0) return true;
  int budget = kObjectsLooked;
  int segments = 0;
  const int count = call(api().FPDFPage_CountObjects, page_);
  for (int i = 0; i < count; ++i) {
    if (draws_more_than_text(call(api().FPDFPage_GetObject, page_, i), 0, budget, segments)) {
      return true;
    }
  }
  return false;
}

std::optional<TextPage> TextPage::load(const Page& page) {
  Handle text = call(api().FPDFText_LoadPage, page.page_);
  if (!text) return std::nullopt;
  return TextPage(text);
}

TextPage::TextPage(TextPage&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}

TextPage::~TextPage() {
  if (text_) call(api().FPDFText_ClosePage, text_);
}

const void* TextPage::text_object(int i) const {
  return call(api().FPDFText_GetTextObject, text_, i);
}

double TextPage::font_size(int i) const {
  return call(api().FPDFText_GetFontSize, text_, i);
}

void TextPage::read_chars(std::vector<Char>& chars) const {
  // Holds the call lock once for the whole loop and calls the table directly. Going through call()
  // here would lock the same non-recursive mutex a second time.
  std::lock_guard<std::mutex> guard(state().call);
  const Api& f = api();
  const int n = std::max(0, f.FPDFText_CountChars(text_));
  chars.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    Char& c = chars[static_cast<std::size_t>(i)];
    c.unicode = f.FPDFText_GetUnicode(text_, i);
    // Only a return of 1 counts as generated.
    c.generated = f.FPDFText_IsGenerated(text_, i) == 1;
    RectF r{};
    c.boxed = f.FPDFText_GetLooseCharBox(text_, i, &r) != 0;
    // A character whose box cannot be read gets an empty Box and boxed false.
    c.loose = c.boxed ? Box{r.left, r.top, r.right, r.bottom} : Box{};
  }
}

std::optional<std::pair<double, double>> TextPage::origin(int i) const {
  double x = 0, y = 0;
  if (!call(api().FPDFText_GetCharOrigin, text_, i, &x, &y)) return std::nullopt;
  return std::pair{x, y};
}

std::optional<Bitmap> Bitmap::create(int width, int height, uint8_t* buffer) {
  // With a caller's buffer, rows are 4 × width bytes and the library draws into that memory; with
  // null, a stride of 0 is passed.
  Handle bitmap = call(api().FPDFBitmap_CreateEx, width, height, kFormatBgra,
                       static_cast<void*>(buffer), buffer ? 4 * width : 0);
  if (!bitmap) return std::nullopt;
  return Bitmap(bitmap);
}

Bitmap::Bitmap(Bitmap&& other) noexcept : bitmap_(std::exchange(other.bitmap_, nullptr)) {}

Bitmap::~Bitmap() {
  if (bitmap_) call(api().FPDFBitmap_Destroy, bitmap_);
}

void Bitmap::fill_white() {
  call(api().FPDFBitmap_FillRect, bitmap_, 0, 0, width(), height(), kOpaqueWhite);
}

// Renders step by step, with the stop callback asked between page objects. It returns false once a
// stop was asked for, and true after the form layer has also drawn.
bool Bitmap::render(const Page& page, const std::function<bool()>& stop) {
  // Width and height are read before the lock is taken, because each of them locks the call mutex
  // itself.
  const int w = width(), h = height();
  struct Asked {
    const std::function<bool()>* stop;
    bool stopped = false;
  } asked{&stop};
  PauseHook hook{1,
                 [](PauseHook* self) -> int {
                   auto* a = static_cast<Asked*>(self->user);
                   // An empty std::function never stops. Once stop has returned true, the hook
                   // keeps returning 1 without asking again.
                   if (!a->stopped && *a->stop && (*a->stop)()) a->stopped = true;
                   return a->stopped ? 1 : 0;
                 },
                 &asked};
  {
    // The whole rendering under one hold of the call lock, as one call.
    std::lock_guard<std::mutex> guard(state().call);
    // The stop callback runs while this lock is held, so it must not call into these wrappers,
    // which would lock the same mutex again.
    int status = api().FPDF_RenderPageBitmap_Start(bitmap_, page.page_, 0, 0, w, h, 0,
                                                   kRenderAnnotations, &hook);
    while (status == kRenderToBeContinued && !asked.stopped)
      status = api().FPDF_RenderPage_Continue(page.page_, &hook);
    // Close runs whether rendering finished or paused, releasing the page's rendering state either
    // way.
    api().FPDF_RenderPage_Close(page.page_);
  }
  if (asked.stopped) return false;
  // Fields without an appearance stream are drawn only by the form layer.
  if (page.form_) {
    // Called only for documents that kept a form environment, with the same rectangle and flags as
    // the page render.
    call(api().FPDF_FFLDraw, page.form_, bitmap_, page.page_, 0, 0, w, h, 0, kRenderAnnotations);
  }
  return true;
}

int Bitmap::format() const {
  return call(api().FPDFBitmap_GetFormat, bitmap_);
}
int Bitmap::width() const {
  return call(api().FPDFBitmap_GetWidth, bitmap_);
}
int Bitmap::height() const {
  return call(api().FPDFBitmap_GetHeight, bitmap_);
}
int Bitmap::stride() const {
  return call(api().FPDFBitmap_GetStride, bitmap_);
}
const uint8_t* Bitmap::buffer() const {
  // The pointer stays valid only while this bitmap is alive; for a bitmap built on a caller's
  // buffer, it points into that buffer.
  return static_cast<const uint8_t*>(call(api().FPDFBitmap_GetBuffer, bitmap_));
}

}  // namespace pdfium
}  // namespace ostrel
