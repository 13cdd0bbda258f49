// Image-only PDF 1.5 files: one page per picture, each drawn over the whole
// page. Written by hand so that object numbers and key order stay fixed:
// 1 the page tree, then per page its image, content and page object, and
// the catalog last.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "image/rgb_image.h"
#include "pdf/pdf_text.h"

namespace ostrel {

// One page already encoded as baseline JPEG.
struct JpegPage {
  std::string jpeg;
  std::size_t width = 0;  // pixels
  std::size_t height = 0;
};

Result<JpegPage> encode_jpeg_page(const RgbImage& image);
// The same without a copy of the picture (encode_jpeg of a picture lent).
Result<JpegPage> encode_jpeg_page(RgbImage& image);

// A PDF of page pictures written as the pages come, in order: each page's
// JPEG can go once it is added. A page without an entry in `sizes` is
// 595 pt wide and as high as its picture's shape asks.
class JpegPagesPdf {
 public:
  explicit JpegPagesPdf(std::vector<PageSize> sizes = {});
  ~JpegPagesPdf();
  JpegPagesPdf(const JpegPagesPdf&) = delete;
  JpegPagesPdf& operator=(const JpegPagesPdf&) = delete;

  void add(const JpegPage& page);
  std::size_t pages() const { return pages_; }
  std::string finish() &&;

 private:
  struct Writer;
  std::vector<PageSize> sizes_;
  std::unique_ptr<Writer> writer_;
  std::size_t pages_ = 0;
};

// The same for pages at hand.
std::string write_jpeg_pages_pdf(const std::vector<JpegPage>& pages,
                                 const std::vector<PageSize>& sizes = {});

Result<std::string> write_image_pdf(const std::vector<RgbImage>& images,
                                    const std::optional<std::vector<PageSize>>& sizes);

}  // namespace ostrel
