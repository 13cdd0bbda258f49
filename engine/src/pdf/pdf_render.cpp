#include "pdf/pdf_render.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/float_to_int.h"
#include "core/job_control.h"
#include "pdf/pdf_errors.h"
#include "pdf/pdf_text.h"
#include "pdf/pdfium.h"

namespace ostrel {
namespace {

Result<RgbImage> bitmap_to_rgb(const pdfium::Bitmap& bitmap) {
  const int format = bitmap.format();
  const int width = bitmap.width();
  const int height = bitmap.height();
  const int stride = bitmap.stride();
  const uint8_t* buffer = bitmap.buffer();
  if (format != pdfium::kFormatBgra || width < 0 || height < 0 ||
      static_cast<int64_t>(stride) < 4 * static_cast<int64_t>(width) || !buffer) {
    return pdfium_error_text("位图格式不对（格式 " + std::to_string(format) + "，行宽 " +
                             std::to_string(stride) + "）");
  }
  RgbImage image;
  image.width = static_cast<std::size_t>(width);
  image.height = static_cast<std::size_t>(height);
  image.pixels.resize(image.width * image.height * 3);
  uint8_t* out = image.pixels.data();
  for (std::size_t y = 0; y < image.height; ++y) {
    const uint8_t* row = buffer + y * static_cast<std::size_t>(stride);
    // The white fill made every pixel opaque, so alpha can simply go.
    for (std::size_t x = 0; x < image.width; ++x, out += 3) {
      out[0] = row[4 * x + 2];
      out[1] = row[4 * x + 1];
      out[2] = row[4 * x + 0];
    }
  }
  return image;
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

struct PdfPageRenderer::Open {
  pdfium::Document doc;
};

PdfPageRenderer::PdfPageRenderer(std::string_view bytes) : bytes_(bytes) {}

PdfPageRenderer::~PdfPageRenderer() {
  if (!open_) return;
  PdfiumLock lock = lock_pdfium();  // the document closes under the lock
  open_.reset();
}

Result<const pdfium::Document*> PdfPageRenderer::document(const PdfiumLock& lock) {
  if (auto bound = bind_pdfium(lock); !bound.ok()) return pdfium_load_error(bound.error());
  if (!open_) {
    auto doc = open_pdf_document(bytes_);
    if (!doc.ok()) return std::move(doc).error();
    open_ = std::make_unique<Open>(Open{std::move(*doc)});
  }
  return &open_->doc;
}

Result<std::vector<PageSize>> PdfPageRenderer::page_sizes() {
  PdfiumLock lock = lock_pdfium();
  auto doc = document(lock);
  if (!doc.ok()) return std::move(doc).error();
  return collect_page_sizes(**doc);
}

Result<RenderedPage> PdfPageRenderer::render(std::size_t index, float scale) {
  PdfiumLock lock = lock_pdfium();
  auto opened = document(lock);
  if (!opened.ok()) return std::move(opened).error();
  const pdfium::Document& doc = **opened;
  const std::size_t count = static_cast<std::size_t>(doc.page_count());
  if (index >= count) return no_such_page_error(index, "共 " + std::to_string(count) + " 页");
  auto page = pdfium::Page::load(doc, static_cast<int>(index));
  if (!page) return no_such_page_error(index, "页面载入失败");

  const BitmapSize size = render_size(page->width(), page->height(), scale);
  auto bitmap = pdfium::Bitmap::create(size.width, size.height);
  if (!bitmap) {
    return page_render_error(index, "无法创建 " + std::to_string(size.width) + "×" +
                                        std::to_string(size.height) + " 的位图");
  }
  bitmap->fill_white();
  // The job's time limit and its client's hang-up stop a page mid-render.
  std::optional<Error> stopped;
  if (!bitmap->render(*page, [&] {
        stopped = job_interrupted();
        return stopped.has_value();
      }))
    return std::move(*stopped);
  RenderedPage out;
  out.may_hold_marks = page->may_hold_marks();
  auto image = bitmap_to_rgb(*bitmap);
  if (!image.ok()) return std::move(image).error();
  out.image = std::move(*image);
  return out;
}

Result<RgbImage> render_pdf_page(std::string_view bytes, std::size_t index, float scale) {
  PdfPageRenderer renderer(bytes);
  auto page = renderer.render(index, scale);
  if (!page.ok()) return std::move(page).error();
  return std::move(page->image);
}

Result<std::optional<RgbImage>> next_ocr_page_image(OcrPageWalk& walk) {
  if (walk.next >= walk.end) return std::optional<RgbImage>();
  if (auto stop = job_interrupted()) return std::move(*stop);
  const std::size_t index = walk.next++;
  if (!walk.renderer) walk.renderer = std::make_shared<PdfPageRenderer>(walk.bytes);
  auto page = walk.renderer->render(index, kOcrScale);
  if (!page.ok()) return std::move(page).error();
  return std::optional<RgbImage>(std::move(page->image));
}

Result<std::vector<RgbImage>> render_pages_for_ocr(std::string_view bytes, std::size_t count) {
  std::vector<RgbImage> images;
  OcrPageWalk walk{bytes, 0, count, nullptr};
  while (true) {
    auto next = next_ocr_page_image(walk);
    if (!next.ok()) return std::move(next).error();
    if (!next->has_value()) return images;
    images.push_back(std::move(**next));
  }
}

}  // namespace ostrel
