#include "pdf/pages.h"

#include <algorithm>

#include "image/decode_image.h"
#include "image/encode_image.h"
#include "image/resize.h"
#include "marks/qr.h"
#include "marks/seals.h"
#include "models/ocr_layout.h"
#include "pdf/pdf_render.h"

namespace ostrel {
namespace {

constexpr float kRegionScale = 2.0f;

void push_findings(std::string_view label, const std::vector<PixelBox>& boxes, std::size_t width,
                   std::size_t height, std::vector<RegionFinding>& out) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  for (const PixelBox& b : boxes) {
    out.push_back({label, static_cast<float>(b.x0) / w, static_cast<float>(b.y0) / h,
                   static_cast<float>(b.x1) / w, static_cast<float>(b.y1) / h});
  }
}

// The recognised page, or why there is none.
Result<const OcrPage*> ocr_page(const Document& doc, std::size_t page) {
  if (!doc.ocr_text) return no_pages_error();
  if (page >= doc.ocr_text->pages.size()) return page_missing_error(page);
  return &doc.ocr_text->pages[page];
}

}  // namespace

Result<PagePicture> ocr_page_picture(const Document& doc, std::size_t page) {
  auto found = ocr_page(doc, page);
  if (!found) return std::move(found).error();
  PagePicture picture;
  if (!doc.page_source || !(*found)->image.pixels.empty()) {
    picture.held = &(*found)->image;
    return picture;
  }
  // A scanned PDF's page is rendered again as it was for recognition, at
  // the size its boxes were found at.
  auto decoded = doc.kind == FileKind::Pdf ? render_pdf_page(*doc.page_source, page, kOcrScale)
                                           : decode_image_page(*doc.page_source, page);
  if (!decoded) return std::move(decoded).error();
  picture.decoded = std::move(decoded).value();
  return picture;
}

Error page_missing_error(std::size_t page) {
  return error_from_message("没有第 " + std::to_string(page + 1) + " 页");
}

Error no_pages_error() {
  return error_from_message("这个文件没有页面");
}

std::vector<RegionFinding> seal_findings(const std::vector<PixelBox>& boxes, std::size_t width,
                                         std::size_t height) {
  std::vector<RegionFinding> out;
  push_findings(kSealLabel, boxes, width, height, out);
  return out;
}

void qr_findings(const std::vector<PixelBox>& boxes, std::size_t width, std::size_t height,
                 std::vector<RegionFinding>& out) {
  push_findings(kQrLabel, boxes, width, height, out);
}

Result<std::vector<RegionFinding>> page_regions(const Document& doc, std::size_t page) {
  RgbImage image;
  if (doc.pdf) {
    auto rendered = render_pdf_page(doc.pdf->source, page, kRegionScale);
    if (!rendered) return std::move(rendered).error();
    image = std::move(rendered).value();
  } else {
    auto found = ocr_page_picture(doc, page);
    if (!found) return std::move(found).error();
    image = found->held ? *found->held : std::move(found->decoded);
  }
  std::vector<RegionFinding> out =
      seal_findings(find_seal_regions(image), image.width, image.height);
  qr_findings(find_qr_regions(image), image.width, image.height, out);
  return out;
}

Result<std::string> page_preview_jpeg(const Document& doc, std::size_t page, uint32_t width) {
  const uint32_t wanted = std::max<uint32_t>(width, 1);
  if (doc.pdf) {
    const auto& sizes = doc.pdf->reflowed.pages;
    if (page >= sizes.size()) return page_missing_error(page);
    const float scale = static_cast<float>(wanted) / sizes[page].first;
    auto rendered = render_pdf_page(doc.pdf->source, page, scale);
    if (!rendered) return std::move(rendered).error();
    return encode_jpeg(*rendered);
  }
  auto found = ocr_page_picture(doc, page);
  if (!found) return std::move(found).error();
  const RgbImage& image = found->image();
  if (wanted >= image.width) return encode_jpeg(image);
  const std::size_t height = std::max<std::size_t>(wanted * image.height / image.width, 1);
  return encode_jpeg(resize_triangle(image, wanted, height));
}

std::vector<PageSize> document_page_sizes(const Document& doc) {
  if (doc.pdf) return doc.pdf->reflowed.pages;
  std::vector<PageSize> sizes;
  if (doc.ocr_text) {
    for (const OcrPage& p : doc.ocr_text->pages) {
      sizes.emplace_back(static_cast<float>(p.image.width), static_cast<float>(p.image.height));
    }
  }
  return sizes;
}

std::vector<MaskRect> span_regions(const Document& doc, std::size_t start, std::size_t end) {
  std::vector<MaskRect> out;
  if (doc.pdf) {
    const auto& sizes = doc.pdf->reflowed.pages;
    for (MaskRect r : mask_rects_for_spans(doc.pdf->reflowed, {{start, end}})) {
      if (r.page >= sizes.size()) continue;
      const auto [w, h] = sizes[r.page];
      out.push_back({r.page, r.x0 / w, r.y0 / h, r.x1 / w, r.y1 / h});
    }
  } else if (doc.ocr_text) {
    for (const OcrRun& run : ocr_runs(*doc.ocr_text, start, end)) {
      push_span_x_extent(*doc.ocr_text, out, run);
    }
  }
  return out;
}

void push_span_x_extent(const OcrText& ocr, std::vector<MaskRect>& out, const OcrRun& run) {
  if (!run.valid || run.page >= ocr.pages.size()) return;
  const OcrPage& page = ocr.pages[run.page];
  if (run.box >= page.boxes.size()) return;
  const PixelBox b = span_x_range(page.boxes[run.box], run.first, run.last);
  const float w = static_cast<float>(page.image.width);
  const float h = static_cast<float>(page.image.height);
  out.push_back({run.page, static_cast<float>(b.x0) / w, static_cast<float>(b.y0) / h,
                 static_cast<float>(b.x1) / w, static_cast<float>(b.y1) / h});
}

}  // namespace ostrel
