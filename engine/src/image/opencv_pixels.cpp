#include "image/opencv_pixels.h"

#include <new>
#include <opencv2/imgproc.hpp>
#include <utility>
#include <vector>

#include "core/allocator_policy.h"
#include "image/image_codecs.h"

namespace ostrel {

namespace {

// Lends a block of bytes to the first matrix made through it whose data is
// exactly that size; every other matrix (a second one, or one of another
// size) gets memory of its own, as from OpenCV's own allocator. The lent
// block is never freed here.
class LentBlock : public cv::MatAllocator {
 public:
  LentBlock(uint8_t* block, std::size_t bytes) : block_(block), bytes_(bytes) {}

  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, std::size_t* step,
                         cv::AccessFlag, cv::UMatUsageFlags) const override {
    std::size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
      if (step) step[i] = total;
      total *= static_cast<std::size_t>(sizes[i]);
    }
    uint8_t* data = static_cast<uint8_t*>(data0);
    const bool user = data != nullptr;
    if (!user) {
      if (!lent_ && total == bytes_) {
        data = block_;
        lent_ = true;
      } else {
        data = static_cast<uint8_t*>(cv::fastMalloc(total));
      }
    }
    auto* u = new cv::UMatData(this);
    u->data = u->origdata = data;
    u->size = total;
    if (user || data == block_) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
    return u != nullptr;
  }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) cv::fastFree(u->origdata);
    delete u;
  }

  bool lent() const { return lent_; }

 private:
  uint8_t* block_;
  std::size_t bytes_;
  mutable bool lent_ = false;
};

}  // namespace

std::optional<RgbImage> rgb_from_bgr(const cv::Mat& bgr) {
  RgbImage image;
  image.width = static_cast<std::size_t>(bgr.cols);
  image.height = static_cast<std::size_t>(bgr.rows);
  try {
    resize_large_list(image.pixels, image.width * image.height * 3);
    cv::Mat rgb(bgr.rows, bgr.cols, CV_8UC3, image.pixels.data());
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  return image;
}

RgbDecode decode_rgb(const cv::Mat& buffer, int flags, std::size_t width, std::size_t height) {
  RgbDecode out;
  RgbImage image;
  image.width = width;
  image.height = height;
  try {
    resize_large_list(image.pixels, width * height * 3);
  } catch (const std::bad_alloc&) {
    out.fault = RgbDecodeFault::Memory;
    return out;
  }
  const LentBlock lender(image.pixels.data(), image.pixels.size());
  cv::Mat decoded;
  decoded.allocator = const_cast<LentBlock*>(&lender);
  if (auto done = decode_with_codecs(buffer, flags, decoded); !done) {
    out.fault = RgbDecodeFault::Codec;
    out.why = done.error().plain();
    return out;
  }
  if (decoded.empty() || decoded.type() != CV_8UC3) return out;
  if (decoded.data == image.pixels.data()) {
    // Lent only to a matrix of the block's size, rows and columns perhaps
    // the other way round.
    image.width = static_cast<std::size_t>(decoded.cols);
    image.height = static_cast<std::size_t>(decoded.rows);
    decoded.release();
    uint8_t* p = image.pixels.data();
    for (uint8_t* end = p + image.pixels.size(); p != end; p += 3) std::swap(p[0], p[2]);
    out.image = std::move(image);
    return out;
  }
  std::vector<uint8_t>().swap(image.pixels);  // the decoder's own copy is the picture
  out.image = rgb_from_bgr(decoded);
  if (!out.image) out.fault = RgbDecodeFault::Memory;
  return out;
}

}  // namespace ostrel
