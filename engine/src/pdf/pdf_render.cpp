#include "pdf/pdf_render.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/allocator_policy.h"
#include "core/float_to_int.h"
#include "core/job_control.h"
#include "pdf/pdf_errors.h"
#include "pdf/pdf_text.h"
#include "pdf/pdfium.h"

namespace ostrel {
namespace {

// The page rendered into `block` (BGRA, rows without padding) as RGB in the
// same block: each pixel moves to 3i from 4i, so nothing is overwritten
// before it is read, and the quarter left over goes back to the system.
RgbImage rgb_in_place(std::vector<uint8_t> block, std::size_t width, std::size_t height) {
  const std::size_t n = width * height;
  uint8_t* p = block.data();
  // The white fill made every pixel opaque, so alpha can simply go.
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = p[4 * i];
    const uint8_t g = p[4 * i + 1];
    const uint8_t r = p[4 * i + 2];
    p[3 * i] = r;
    p[3 * i + 1] = g;
    p[3 * i + 2] = b;
  }
  block.resize(3 * n);
  release_pages(p + 3 * n, p + 4 * n);
  return RgbImage{width, height, std::move(block)};
}

}  // namespace

BitmapSize render_size(float page_width, float page_height, float scale) {
  BitmapSize size{round_to_int(page_width * scale), round_to_int(page_height * scale)};
  if (size.width <= 0 || size.height <= 0) return size;
  const uint64_t pixels = static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height);
  if (pixels <= kMaxRenderPixels) return size;
  const double shrink =
      std::sqrt(static_cast<double>(kMaxRenderPixels) / static_cast<double>(pixels));
  size.width = std::max(1, static_cast<int>(std::floor(size.width * shrink)));
  size.height = std::max(1, static_cast<int>(std::floor(size.height * shrink)));
  // floor keeps the product within the limit unless a side was raised to 1.
  while (static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height) >
         kMaxRenderPixels) {
    if (size.width >= size.height) {
      --size.width;
    } else {
      --size.height;
    }
  }
  return size;
}

Result<std::vector<PageSize>> pdf_page_sizes_here(const PdfSource& source) {
  PdfiumLock lock = lock_pdfium();
  auto doc = source.document(lock);
  if (!doc.ok()) return std::move(doc).error();
  return collect_page_sizes(**doc);
}

Result<RenderedPage> render_page_here(const PdfSource& source, std::size_t index, float scale) {
  PdfiumLock lock = lock_pdfium();
  auto opened = source.document(lock);
  if (!opened.ok()) return std::move(opened).error();
  const pdfium::Document& doc = **opened;
  const std::size_t count = static_cast<std::size_t>(doc.page_count());
  if (index >= count) return no_such_page_error(index, "共 " + std::to_string(count) + " 页");
  auto page = pdfium::Page::load(doc, static_cast<int>(index));
  if (!page) return no_such_page_error(index, "页面载入失败");

  const BitmapSize size = render_size(page->width(), page->height(), scale);
  auto no_bitmap = [&] {
    return page_render_error(index, "无法创建 " + std::to_string(size.width) + "×" +
                                        std::to_string(size.height) + " 的位图");
  };
  // PDFium renders into the block that becomes the picture: the page is
  // held once, not as a bitmap and a copy.
  if (size.width <= 0 || size.height <= 0) return no_bitmap();
  const auto w = static_cast<std::size_t>(size.width);
  const auto h = static_cast<std::size_t>(size.height);
  std::vector<uint8_t> block;
  try {
    block.resize(4 * w * h);
  } catch (const std::exception&) {
    return no_bitmap();
  }
  auto bitmap = pdfium::Bitmap::create(size.width, size.height, block.data());
  if (!bitmap) return no_bitmap();
  bitmap->fill_white();
  // The job's time limit and its client's hang-up stop a page mid-render.
  std::optional<Error> stopped;
  if (!bitmap->render(*page, [&] {
        stopped = job_interrupted();
        return stopped.has_value();
      }))
    return std::move(*stopped);
  bitmap.reset();
  RenderedPage out;
  out.may_hold_marks = page->may_hold_marks();
  out.image = rgb_in_place(std::move(block), w, h);
  return out;
}

}  // namespace ostrel
