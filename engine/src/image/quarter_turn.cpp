/*
 * Turns an image by copying each source pixel to its turned position in a new image of the same
 * byte count. Width and height swap for odd turns.
 */
#include "image/quarter_turn.h"

#include <cstring>

namespace ostrel {

RgbImage turn_quarters(const RgbImage& image, int quarters) {
  // Negative counts wrap into 0…3, so -1 becomes 3, a quarter turn anticlockwise.
  quarters = ((quarters % 4) + 4) % 4;
  if (quarters == 0) return image;
  const std::size_t w = image.width, h = image.height;
  RgbImage out;
  out.width = quarters == 2 ? w : h;
  out.height = quarters == 2 ? h : w;
  out.pixels.resize(image.pixels.size());
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      std::size_t nx, ny;
      if (quarters == 1) {  // clockwise: the left column becomes the top row
        nx = h - 1 - y;
        ny = x;
      } else if (quarters == 2) {
        nx = w - 1 - x;
        ny = h - 1 - y;
      } else {
        nx = y;
        ny = w - 1 - x;
      }
      std::memcpy(&out.pixels[(ny * out.width + nx) * 3], image.at(x, y), 3);
    }
  }
  return out;
}

}  // namespace ostrel
