// The one crossing from OpenCV's pixel order into ours: OpenCV decodes to
// BGR, the engine works in RGB.
#pragma once

#include <opencv2/core.hpp>
#include <optional>

#include "image/rgb_image.h"

namespace ostrel {

// An RGB copy of an 8-bit, three-channel BGR matrix; none when memory runs
// out.
std::optional<RgbImage> rgb_from_bgr(const cv::Mat& bgr);

}  // namespace ostrel
