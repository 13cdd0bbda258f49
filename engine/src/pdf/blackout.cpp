#include "pdf/blackout.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/float_to_int.h"
#include "core/job_control.h"
#include "core/processors.h"
#include "image/encode_image.h"
#include "image/page_buffers.h"
#include "marks/qr.h"
#include "marks/seals.h"
#include "models/ocr_layout.h"
#include "models/onnx_runtime.h"
#include "pdf/image_pdf.h"
#include "pdf/pdf_errors.h"
#include "pdf/pdf_library.h"
#include "pdf/pdf_render.h"
#include "pdf/pdfium.h"

namespace ostrel {
namespace {

constexpr float kBlackoutScale = 2.0f;

// Called on each page as rendered, with whether a seal or a code can be on
// it (see pdfium::Page::may_hold_marks).
using RenderedHook = std::function<void(RgbImage&, bool may_hold_marks)>;

Result<std::string> export_rendered_pages(float scale, const PdfSource& source,
                                          const std::vector<MaskRect>& rects,
                                          const RenderedHook& hook, const PageHook& painted,
                                          std::size_t threads);

// The marks finders on the pages that can hold marks only: on a page of
// text alone they cost a third of the export and find nothing. The page is
// drawn by the PDF library: its codes are black on white.
void find_marks_where_drawn(RgbImage& page, bool may_hold_marks) {
  if (!may_hold_marks) return;
  blacken_seals(page);
  if (job_interrupted()) return;
  blacken_qr_codes(page, QrSearch::Rendered);
}

// Pixels [trunc(max(a × scale, 0)), min(ceil(b × scale), limit)), every
// step saturating: regions from browsers may hold infinities and NaN.
std::pair<uint64_t, uint64_t> pixel_span(float a, float b, float scale, std::size_t limit) {
  const uint64_t lo = saturate_to_u32(std::max(a * scale, 0.0f));
  const uint64_t hi = std::min<uint64_t>(saturate_to_u32(std::ceil(b * scale)), limit);
  return {lo, hi};
}

void paint_rect(RgbImage& image, float x0, float y0, float x1, float y1, float sx, float sy) {
  const auto [c0, c1] = pixel_span(x0, x1, sx, image.width);
  const auto [r0, r1] = pixel_span(y0, y1, sy, image.height);
  paint_black(image, c0, r0, c1, r1);
}

bool column_has_ink(const RgbImage& image, std::size_t x, std::size_t top, std::size_t bottom) {
  if (x >= image.width) return false;
  for (std::size_t y = top; y < bottom; ++y) {
    const uint8_t* p = image.at(x, y);
    if (30 * p[0] + 59 * p[1] + 11 * p[2] < 17100) return true;
  }
  return false;
}

uint64_t sub0(uint64_t a, uint64_t b) {
  return a > b ? a - b : 0;
}

// Finishes pages (their marks, then their JPEG) on worker threads while
// the caller renders the next ones, or renders them there too when pages
// are rendered by helper processes, which render side by side. At most two
// pages a thread wait or are being finished at once, so memory follows the
// threads, not the length of the document.
class PageFinishers {
 public:
  // Renders the page first when it comes without its picture.
  using Finish = std::function<Result<JpegPage>(std::size_t index, std::optional<RenderedPage>&)>;

  PageFinishers(std::size_t pages, std::size_t threads, Finish finish)
      : results_(pages), finish_(std::move(finish)), window_(2 * threads) {
    // The workers stop with the caller's job, inside a page too, so that a
    // job stopped between pages does not wait for the pages in hand.
    for (std::size_t i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this, job = current_job()] {
          JobScope scope(job);
          work();
        });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  ~PageFinishers() {
    {
      const std::lock_guard lock(mutex_);
      abandoned_ = true;
    }
    stop();
  }

  PageFinishers(const PageFinishers&) = delete;
  PageFinishers& operator=(const PageFinishers&) = delete;

  // False when no thread could be started: the caller finishes its pages
  // itself.
  bool running() const { return !workers_.empty(); }

  // Hands page `index` over, waiting while the window is full. False once
  // a page has failed: the caller stops rendering.
  bool submit(std::size_t index, std::optional<RenderedPage> image) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return in_flight_ < window_ || failed_; });
    if (failed_) return false;
    queue_.push_back({index, std::move(image)});
    ++in_flight_;
    ready_.notify_one();
    return true;
  }

  // Page `index` once it is finished, moved out; nothing while it is not.
  std::optional<Result<JpegPage>> take_page(std::size_t index) {
    const std::lock_guard lock(mutex_);
    if (!results_[index]) return std::nullopt;
    return std::exchange(results_[index], std::nullopt);
  }

  // Waits for every handed-over page to be finished.
  void finish_all() { stop(); }

 private:
  struct Item {
    std::size_t index = 0;
    std::optional<RenderedPage> image;
  };

  void stop() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : workers_) {
      if (t.joinable()) t.join();
    }
  }

  void work() {
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty() || abandoned_) return;
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      std::optional<Result<JpegPage>> out;
      try {
        out.emplace(finish_(item.index, item.image));
      } catch (const std::bad_alloc&) {
        out.emplace(error_from_message("内存不足，没能导出涂黑版"));
      } catch (...) {
        out.emplace(error_from_message("导出涂黑版时出错，请重试"));
      }
      item.image.reset();
      {
        const std::lock_guard lock(mutex_);
        if (!out->ok()) failed_ = true;
        results_[item.index] = std::move(out);
        --in_flight_;
      }
      room_.notify_all();
    }
  }

  std::vector<std::optional<Result<JpegPage>>> results_;
  Finish finish_;
  std::size_t window_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<Item> queue_;
  std::size_t in_flight_ = 0;
  bool failed_ = false;
  bool closed_ = false;
  bool abandoned_ = false;
};

}  // namespace

Result<BlackoutFile> export_blackout(const PdfLayer& pdf, const std::vector<Span>& spans,
                                     const std::vector<MaskRect>& regions) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  ranges.reserve(spans.size());
  for (const Span& s : spans) ranges.emplace_back(s.start, s.end);
  std::vector<MaskRect> rects = mask_rects_for_spans(pdf.reflowed, ranges);
  const auto& sizes = pdf.reflowed.pages;
  for (const MaskRect& r : regions) {
    if (r.page >= sizes.size()) continue;
    const auto [w, h] = sizes[r.page];
    rects.push_back({r.page, r.x0 * w, r.y0 * h, r.x1 * w, r.y1 * h});
  }
  // The cores are shared among the engines, as the OCR shares them: a
  // black-out never takes them all from the other jobs. With the pages
  // rendered in helpers a thread waits for its helper about as long as it
  // works itself: a thread fewer than the processors keeps about as many
  // busy.
  int threads = session_threads();
  if (render_helpers_in_use()) threads = std::max(threads, worker_threads() - 1);
  auto bytes = export_rendered_pages(kBlackoutScale, pdf.source, rects, find_marks_where_drawn, {},
                                     static_cast<std::size_t>(threads));
  if (!bytes) return std::move(bytes).error();
  return BlackoutFile{std::move(bytes).value(), "pdf"};
}

Result<BlackoutFile> export_blackout(const OcrPages& recognised, const std::vector<Span>& spans,
                                     const std::vector<MaskRect>& regions) {
  if (!recognised.text) return no_pages_error();
  const OcrText& ocr = *recognised.text;
  const std::size_t n = ocr.pages.size();
  // Each page is painted on its own, one page's pixels held at a time (the
  // pages of a multi-page image are decoded again from the file): first
  // the pieces of the spans that fall on each page.
  std::vector<std::vector<OcrRun>> runs(n);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i % 256 == 0) {
      if (auto stop = job_interrupted()) return std::move(*stop);
    }
    for (const OcrRun& run : ocr_runs(ocr, spans[i].start, spans[i].end)) {
      if (run.valid && run.page < n) runs[run.page].push_back(run);
    }
  }
  // An image file of one picture comes back as a picture; the pages of a
  // multi-page image become a PDF like a scan's.
  const bool one_picture = recognised.image_file && n <= 1;
  if (one_picture && n == 0) return error_from_message("这个文件没有页面");
  std::vector<RgbImage> pages(n);
  std::vector<JpegPage> jpegs;
  jpegs.reserve(n);
  for (std::size_t p = 0; p < n; ++p) {
    if (auto stop = job_page_step(p + 1, n)) return std::move(*stop);
    auto picture = ocr_page_picture(recognised, p);
    if (!picture) return std::move(picture).error();
    pages[p] = picture->held ? *picture->held : std::move(picture->decoded);
    RgbImage& image = pages[p];
    // Seals and codes are found on the page as scanned, before the spans
    // are painted (see export_blackout_pdf).
    find_page_marks(image);
    for (const OcrRun& run : runs[p]) refine_span_box(ocr, run, pages);
    for (const MaskRect& r : regions) {
      if (r.page != p) continue;
      paint_rect(image, r.x0, r.y0, r.x1, r.y1, static_cast<float>(image.width),
                 static_cast<float>(image.height));
    }
    if (one_picture) {
      auto png = encode_png(image);
      if (!png) return std::move(png).error();
      return BlackoutFile{std::move(png).value(), "png"};
    }
    auto jpeg = encode_jpeg_page(image);
    if (!jpeg) return std::move(jpeg).error();
    jpegs.push_back(std::move(jpeg).value());
    pages[p] = RgbImage{};
  }
  return BlackoutFile{write_jpeg_pages_pdf(jpegs), "pdf"};
}

Error blackout_unsupported_error() {
  return error_from_message("只有 PDF、扫描件和图片可以导出涂黑版");
}

std::vector<MaskRect> mask_rects_for_spans(
    const PdfText& text, const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
  std::vector<MaskRect> out;
  for (const auto& [start, end] : ranges) {
    std::optional<MaskRect> current;
    for (std::size_t i = start; i < std::min(end, text.chars.size()); ++i) {
      const CharBox& c = text.chars[i];
      if (!c.has_box) continue;
      if (current && c.page == current->page &&
          std::min(c.y1, current->y1) > std::max(c.y0, current->y0) &&
          2 * (c.y1 - c.y0) > std::fabs(c.x0 - current->x1)) {
        current->x0 = std::min(current->x0, c.x0);
        current->y0 = std::min(current->y0, c.y0);
        current->x1 = std::max(current->x1, c.x1);
        current->y1 = std::max(current->y1, c.y1);
        continue;
      }
      if (current) out.push_back(*current);
      current = MaskRect{c.page, c.x0, c.y0, c.x1, c.y1};
    }
    if (current) out.push_back(*current);
  }
  return out;
}

Result<std::string> export_blackout_pdf(float scale, const PdfSource& source,
                                        const std::vector<MaskRect>& rects, const PageHook& hook,
                                        const PageHook& painted, std::size_t threads) {
  RenderedHook every_page;
  if (hook) every_page = [&hook](RgbImage& page, bool) { hook(page); };
  return export_rendered_pages(scale, source, rects, every_page, painted, threads);
}

namespace {

Result<std::string> export_rendered_pages(float scale, const PdfSource& source,
                                          const std::vector<MaskRect>& rects,
                                          const RenderedHook& hook, const PageHook& painted,
                                          std::size_t threads) {
  auto sizes = pdf_page_sizes(source);
  if (!sizes) return std::move(sizes).error();
  if (auto pages_ok = check_page_count(sizes->size()); !pages_ok)
    return std::move(pages_ok).error();
  const std::size_t count = sizes->size();
  const bool keep_buffers = render_helpers_in_use();
  // The pool thread that runs the export keeps no page's block after it.
  struct DropBuffer {
    ~DropBuffer() { drop_page_buffer(); }
  } drop_buffer;
  // Each page is kept only as its JPEG: a hundred pages at 2 pixels per
  // point would hold 600 MB as pictures.
  auto finish = [&](std::size_t i, std::optional<RenderedPage>& rendered) -> Result<JpegPage> {
    if (!rendered) {
      auto page = render_page(source, i, scale);
      if (!page) return std::move(page).error();
      rendered = std::move(page).value();
    }
    RgbImage& image = rendered->image;
    const auto [pw, ph] = (*sizes)[i];
    const float sx = static_cast<float>(image.width) / pw;
    const float sy = static_cast<float>(image.height) / ph;
    // The hook looks at the page as printed, before any of our paint: black
    // boxes side by side can look like a ring or a code to the finders,
    // which would then paint a block nobody listed over ordinary text.
    if (hook) hook(image, rendered->may_hold_marks);
    if (auto stop = job_interrupted()) return std::move(*stop);
    for (const MaskRect& r : rects) {
      if (r.page != i) continue;
      const float pad = std::max((r.y1 - r.y0) * 0.08f, 0.6f);
      paint_rect(image, r.x0 - pad, r.y0 - pad, r.x1 + pad, r.y1 + pad, sx, sy);
    }
    if (painted) painted(image);
    auto jpeg = encode_jpeg_page(image);
    // The next page this thread has a helper render is received into this
    // page's block.
    if (keep_buffers) keep_page_buffer(std::move(image.pixels));
    return jpeg;
  };
  // Each page goes into the file as soon as the pages before it are in.
  // It is then held twice over, in the file and as Base64 in a reply: that
  // much is counted for it before the file and the reply are made.
  JpegPagesPdf pdf(*sizes);
  auto add_page = [&](const JpegPage& page) -> Result<void> {
    const uint64_t bytes = page.jpeg.size();
    if (auto charged = charge_job_memory(bytes + (4 * bytes + 2) / 3); !charged)
      return std::move(charged).error();
    pdf.add(page);
    return {};
  };
  std::optional<PageFinishers> finishers;
  if (threads > 1 && count > 1) finishers.emplace(count, std::min(threads, count), finish);
  const bool parallel = finishers && finishers->running();
  // Helper processes render side by side: the finishers render too.
  const bool render_there = parallel && render_helpers_in_use();
  std::size_t handed_over = 0;
  // The pages finished in order so far go into the file; with `all`, every
  // page handed over, each of which is finished by then.
  auto add_finished = [&](bool all) -> Result<void> {
    while (pdf.pages() < handed_over) {
      auto page = finishers->take_page(pdf.pages());
      if (!page) {
        if (!all) return {};
        return error_from_message("导出涂黑版时出错，请重试");
      }
      if (!page->ok()) return std::move(*page).error();
      if (auto added = add_page(**page); !added) return added;
    }
    return {};
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (auto stop = job_page_step(i + 1, count)) return std::move(*stop);
    std::optional<RenderedPage> image;
    if (!render_there) {
      auto rendered = render_page(source, i, scale);
      if (!rendered) return std::move(rendered).error();
      image = std::move(rendered).value();
    }
    if (parallel) {
      if (!finishers->submit(i, std::move(image))) break;
      ++handed_over;
      if (auto added = add_finished(false); !added) return std::move(added).error();
      continue;
    }
    auto page = finish(i, image);
    if (!page) return std::move(page).error();
    if (auto added = add_page(*page); !added) return std::move(added).error();
  }
  if (parallel) {
    finishers->finish_all();
    if (auto added = add_finished(true); !added) return std::move(added).error();
  }
  return std::move(pdf).finish();
}

}  // namespace

void find_page_marks(RgbImage& page) {
  blacken_seals(page);
  // A job stopped meanwhile does not use the page.
  if (job_interrupted()) return;
  blacken_qr_codes(page);
}

std::vector<OcrRun> ocr_runs(const OcrText& ocr, std::size_t start, std::size_t end) {
  std::vector<OcrRun> runs;
  OcrRun run;
  for (std::size_t i = start; i < std::min(end, ocr.chars.size()); ++i) {
    const OcrCharRef& c = ocr.chars[i];
    if (!c.has_pos) continue;
    if (run.valid && c.page == run.page && c.box == run.box && c.chr == run.last + 1) {
      run.last = c.chr;
      continue;
    }
    if (run.valid) runs.push_back(run);
    run = {true, c.page, c.box, c.chr, c.chr};
  }
  if (run.valid) runs.push_back(run);
  return runs;
}

std::pair<InkOutcome, std::size_t> scan_column_for_ink(InkProbe& probe, std::size_t step) {
  const std::size_t column = probe.start + step;
  if (column >= probe.image->width) {
    probe.past_edge = true;
    return {InkOutcome::PastEdge, column};
  }
  if (probe.top >= probe.bottom) return {InkOutcome::Clear, column};
  const bool ink = column_has_ink(*probe.image, column, probe.top, probe.bottom);
  return {ink ? InkOutcome::Ink : InkOutcome::Clear, column};
}

namespace {

// The dark pixels of a page as given, looked at in the frame of a box read
// on the page's turned copy: column x of the copy runs aslant on the page.
class InkFrame {
 public:
  InkFrame(const RgbImage& image, float skew)
      : image_(image), frame_(image.width, image.height, skew) {}

  bool column_has_ink(std::size_t x, std::size_t top, std::size_t bottom) const {
    if (!frame_.turned()) return ostrel::column_has_ink(image_, x, top, bottom);
    if (x >= image_.width) return false;
    for (std::size_t y = top; y < bottom; ++y) {
      if (dark(x, y)) return true;
    }
    return false;
  }

  bool row_has_ink(std::size_t y, std::size_t left, std::size_t right) const {
    if (y >= image_.height) return false;
    for (std::size_t x = left; x < std::min(right, image_.width); ++x) {
      if (dark(x, y)) return true;
    }
    return false;
  }

 private:
  // Pixel (x, y) of the copy, taken from the nearest pixel of the page.
  bool dark(std::size_t x, std::size_t y) const {
    auto [px, py] = frame_.to_page(static_cast<float>(x), static_cast<float>(y));
    px = std::round(px);
    py = std::round(py);
    if (!(px >= 0) || !(py >= 0)) return false;
    const auto ix = static_cast<std::size_t>(px);
    const auto iy = static_cast<std::size_t>(py);
    if (ix >= image_.width || iy >= image_.height) return false;
    const uint8_t* p = image_.at(ix, iy);
    return 30 * p[0] + 59 * p[1] + 11 * p[2] < 17100;
  }

  const RgbImage& image_;
  SkewFrame frame_;
};

// Paints the pixels of the page as given that cover the copy's pixels
// [x0, x1) × [y0, y1): on a turned copy a rectangle standing aslant.
void paint_copy_rect(RgbImage& image, const SkewFrame& frame, uint64_t x0, uint64_t y0, uint64_t x1,
                     uint64_t y1) {
  if (!frame.turned()) {
    paint_black(image, x0, y0, x1, y1);
    return;
  }
  if (x0 >= x1 || y0 >= y1) return;
  const float w = static_cast<float>(image.width);
  const float h = static_cast<float>(image.height);
  // A page pixel is painted when its square, turned into the copy, can
  // touch one of the rectangle's pixels: half a pixel more on every side.
  const float l = static_cast<float>(x0) - 1.0f;
  const float r = static_cast<float>(x1);
  const float t = static_cast<float>(y0) - 1.0f;
  const float b = static_cast<float>(y1);
  float lx = w;
  float ly = h;
  float hx = 0;
  float hy = 0;
  for (const auto& [cx, cy] :
       {std::pair{l, t}, std::pair{r, t}, std::pair{l, b}, std::pair{r, b}}) {
    const auto [px, py] = frame.to_page(cx, cy);
    lx = std::min(lx, px);
    ly = std::min(ly, py);
    hx = std::max(hx, px);
    hy = std::max(hy, py);
  }
  const uint64_t c0 = saturate_to_u32(std::floor(std::max(lx, 0.0f)));
  const uint64_t r0 = saturate_to_u32(std::floor(std::max(ly, 0.0f)));
  const uint64_t c1 = std::min<uint64_t>(saturate_to_u32(std::ceil(hx)) + 1, image.width);
  const uint64_t r1 = std::min<uint64_t>(saturate_to_u32(std::ceil(hy)) + 1, image.height);
  for (uint64_t y = r0; y < r1; ++y) {
    uint8_t* row = &image.pixels[y * image.width * 3];
    for (uint64_t x = c0; x < c1; ++x) {
      const auto [u, v] = frame.to_copy(static_cast<float>(x), static_cast<float>(y));
      if (u > l && u < r && v > t && v < b) std::fill_n(row + x * 3, 3, uint8_t{0});
    }
  }
}

}  // namespace

void refine_span_box(const OcrText& ocr, const OcrRun& run, std::vector<RgbImage>& pages) {
  if (!run.valid || run.page >= ocr.pages.size() || run.page >= pages.size()) return;
  const OcrPage& page = ocr.pages[run.page];
  if (run.box >= page.boxes.size()) return;
  RgbImage& image = pages[run.page];
  const uint64_t w = image.width;
  const uint64_t h = image.height;
  const OcrBox& read = page.boxes[run.box];
  const PixelBox box = span_x_range(read, run.first, run.last);
  // The box lies on the copy the page was turned to for reading; the ink
  // is looked for, and the box painted, on the page as given through it.
  const InkFrame ink(image, read.skew);

  const uint64_t top = std::min<uint64_t>(box.y0, h);
  const uint64_t bottom = std::min<uint64_t>(box.y1, h);
  uint64_t left = box.x0;
  uint64_t right = box.x1;
  uint64_t upper = box.y0;
  uint64_t lower = box.y1;
  if (box.x1 > box.x0 && box.y0 < bottom) {
    const float band = static_cast<float>(bottom - top);
    const uint64_t max_step = saturate_to_u32(std::ceil(0.6f * band));
    const uint64_t half_pad = saturate_to_u32(std::ceil(0.5f * band));

    if (!(box.x0 < w && !ink.column_has_ink(box.x0, top, bottom)) && max_step > 0) {
      left = sub0(box.x0, half_pad);
      for (uint64_t k = 1; k <= max_step; ++k) {
        const uint64_t column = sub0(box.x0, k);
        if (!ink.column_has_ink(column, top, bottom)) {
          left = column;
          break;
        }
      }
    }

    const uint64_t start = std::min(sub0(box.x1, 1), sub0(w, 1));
    if (ink.column_has_ink(start, top, bottom)) {
      right = std::min(uint64_t{box.x1} + half_pad, w);
      for (uint64_t k = 1; k <= max_step; ++k) {
        const uint64_t column = start + k;
        if (column >= w) break;
        if (!ink.column_has_ink(column, top, bottom)) {
          right = column + 1;
          break;
        }
      }
    }

    // The box of the reading can cut the tops or the tails of the glyphs
    // (tall strokes, a line read a little low): while its edge row holds
    // ink of the run, the box grows to the first clear row, by at most a
    // third of its height.
    const uint64_t max_rise = saturate_to_u32(std::ceil(band / 3.0f));
    if (ink.row_has_ink(top, left, right)) {
      upper = sub0(top, max_rise);
      for (uint64_t k = 1; k <= max_rise && k <= top; ++k) {
        if (!ink.row_has_ink(top - k, left, right)) {
          upper = top - k + 1;
          break;
        }
      }
    }
    if (ink.row_has_ink(bottom - 1, left, right)) {
      lower = std::min(bottom + max_rise, h);
      for (uint64_t k = 0; k < max_rise && bottom + k < h; ++k) {
        if (!ink.row_has_ink(bottom + k, left, right)) {
          lower = bottom + k;
          break;
        }
      }
    }
  }
  const uint64_t pad = std::max<uint64_t>(sub0(box.y1, box.y0) / 8, 1);
  paint_copy_rect(image, SkewFrame(image.width, image.height, read.skew), sub0(left, pad),
                  sub0(upper, pad), std::min(right + pad, w), std::min(lower + pad, h));
}

}  // namespace ostrel
