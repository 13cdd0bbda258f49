// The encoders of the output images: baseline JPEG at quality 85 for page
// previews and the pages of image-only PDF files, PNG for blacked-out image
// files.
#pragma once

#include <string>

#include "core/error.h"
#include "image/rgb_image.h"

namespace ostrel {

inline constexpr int kJpegQuality = 85;

Result<std::string> encode_jpeg(const RgbImage& image);
Result<std::string> encode_png(const RgbImage& image);

}  // namespace ostrel
