// The one resize of the image stages: a separable triangle filter whose
// support widens with the reduction factor, so that shrinking low-passes
// and thin strokes survive; enlarging is plain bilinear.
#pragma once

#include <cstddef>

#include "image/rgb_image.h"

namespace ostrel {

// `image` resized to width × height. An empty source gives a white image.
// `parts` > 1 splits the output rows into up to that many bands computed at
// once (see for_each_band); the pixels are the same for every `parts`.
RgbImage resize_triangle(const RgbImage& image, std::size_t width, std::size_t height,
                         std::size_t parts = 1);

// The region (x, y, width, height) of `image` resized to out_width ×
// out_height; the region must lie inside the image.
RgbImage resize_region(const RgbImage& image, std::size_t x, std::size_t y, std::size_t width,
                       std::size_t height, std::size_t out_width, std::size_t out_height,
                       std::size_t parts = 1);

}  // namespace ostrel
