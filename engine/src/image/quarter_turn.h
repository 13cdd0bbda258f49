// Turning an RGB image by quarter turns.
#pragma once

#include "image/rgb_image.h"

namespace ostrel {

// Turns clockwise by `quarters` × 90 degrees (taken modulo 4).
RgbImage turn_quarters(const RgbImage& image, int quarters);

}  // namespace ostrel
