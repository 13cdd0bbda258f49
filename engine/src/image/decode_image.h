// The one image decoder: PNG, JPEG, TIFF, WebP and BMP files, recognised
// from their first bytes (never from a name), decoded into 8-bit RGB. The
// size is read from the file's own header and checked before any pixel
// buffer exists, so a tiny file that claims a huge picture costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/job_control.h"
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

// The pages of the file as their headers give them (one for every format
// but TIFF), each measured against `max_bytes`, without decoding any; a
// file of more than `max_pages` pages is refused.
Result<std::vector<ImageHeader>> image_page_headers(std::string_view bytes,
                                                    uint64_t max_bytes = kMaxImageBytes,
                                                    std::size_t max_pages = kDefaultMaxPages);

// Page `index` (from 0) of the file alone: a multi-page file is decoded and
// held a page at a time.
Result<RgbImage> decode_image_page(std::string_view bytes, std::size_t index,
                                   uint64_t max_bytes = kMaxImageBytes);

// Every picture of the file in order: each page of a multi-page TIFF, the
// one picture of the other formats. A file of more than `max_pages` pages is
// refused, and every page is measured against `max_bytes` and charged to
// the current job before any is decoded.
Result<std::vector<RgbImage>> decode_image_pages(std::string_view bytes,
                                                 uint64_t max_bytes = kMaxImageBytes,
                                                 std::size_t max_pages = kDefaultMaxPages);

// "图片太大（{w}×{h} 像素）…": a picture refused for its size, not as damaged.
Error image_too_large_error(const ImageHeader& header, uint64_t max_bytes);

}  // namespace ostrel
