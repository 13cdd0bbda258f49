// The one image decoder: PNG, JPEG, TIFF, WebP and BMP files, recognised
// from their first bytes (never from a name), decoded into 8-bit RGB. The
// size is read from the file's own header and checked before any pixel
// buffer exists, so a tiny file that claims a huge picture costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "image/rgb_image.h"

namespace ostrel {

// Width × height × channels that one decoded image may take.
inline constexpr uint64_t kMaxImageBytes = uint64_t{512} << 20;

enum class ImageFormat : uint8_t { Png, Jpeg, Tiff, Webp, Bmp };

struct ImageHeader {
  ImageFormat format = ImageFormat::Png;
  uint64_t width = 0;
  uint64_t height = 0;
  // Samples per pixel as stored (1 grey, 2 grey and alpha, 3 colour, 4
  // colour and alpha).
  uint32_t channels = 0;
};

// The format and size from the first bytes alone; an error for anything
// that is not one of the five formats or whose header is cut short.
Result<ImageHeader> read_image_header(std::string_view bytes);

// What the decoded image and the decoder's own buffers take at most:
// width × height × the larger of the stored channels and the three of RGB.
uint64_t decoded_size_bound(const ImageHeader& header);

// The first picture of the file as RGB; EXIF orientation is applied. A
// picture over `max_bytes` (decoded_size_bound) is refused from its header.
Result<RgbImage> decode_image(std::string_view bytes, uint64_t max_bytes = kMaxImageBytes);

}  // namespace ostrel
