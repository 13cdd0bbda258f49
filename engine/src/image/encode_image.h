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
// The same without a copy of the picture: the encoder takes blue first, so
// the picture's own bytes are turned round for it and back. A page's copy
// costs more in fresh memory faulted in than the encoding itself where
// large blocks are given back to the system as soon as they are freed.
Result<std::string> encode_jpeg(RgbImage& image);
Result<std::string> encode_png(const RgbImage& image);

}  // namespace ostrel
