// The one crossing from OpenCV's pixel order into ours: OpenCV decodes to
// BGR, the engine works in RGB.
#pragma once

#include <cstddef>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

#include "image/rgb_image.h"

namespace ostrel {

// An RGB copy of an 8-bit, three-channel BGR matrix; none when memory runs
// out.
std::optional<RgbImage> rgb_from_bgr(const cv::Mat& bgr);

// Why decode_rgb gave no picture.
enum class RgbDecodeFault { Codec, Nothing, Memory };
struct RgbDecode {
  std::optional<RgbImage> image;
  RgbDecodeFault fault = RgbDecodeFault::Nothing;
  std::string why;  // the codec's message
};

// `buffer` (one row of bytes) decoded by the codecs module with `flags`, a
// colour read, as RGB. Where the decoder makes the `width` × `height`
// picture it is expected to, it writes into the picture's own pixels, which
// are then turned into RGB in place: one copy of the picture is held, not
// two. A picture of another size (turned by its EXIF orientation, or a
// decoder that read another size) is copied over as rgb_from_bgr does.
// Nothing: the decoder made no 8-bit colour picture.
RgbDecode decode_rgb(const cv::Mat& buffer, int flags, std::size_t width, std::size_t height);

}  // namespace ostrel
