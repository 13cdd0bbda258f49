#include "image/grey_hold.h"

#include <cstddef>
#include <cstdint>

#include "core/allocator_policy.h"

namespace ostrel {

namespace {

bool all_grey(const RgbImage& image) {
  const uint8_t* p = image.pixels.data();
  const uint8_t* end = p + image.pixels.size();
  for (; p != end; p += 3) {
    if (p[0] != p[1] || p[0] != p[2]) return false;
  }
  return true;
}

}  // namespace

GreyHold::GreyHold(RgbImage& image) {
  const std::size_t n = image.width * image.height;
  if (n == 0 || image.pixels.size() != n * 3 || !all_grey(image)) return;
  uint8_t* p = image.pixels.data();
  // Byte i goes to i from 3i: nothing is written before it is read.
  for (std::size_t i = 0; i < n; ++i) p[i] = p[3 * i];
  release_pages(p + n, p + 3 * n);
  image_ = &image;
}

GreyHold::~GreyHold() {
  if (!image_) return;
  const std::size_t n = image_->width * image_->height;
  uint8_t* p = image_->pixels.data();
  // From the end: pixel i's three bytes lie at or past byte i.
  for (std::size_t i = n; i-- > 0;) {
    const uint8_t v = p[i];
    p[3 * i] = v;
    p[3 * i + 1] = v;
    p[3 * i + 2] = v;
  }
}

}  // namespace ostrel
