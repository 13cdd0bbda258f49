/*
 * Turns image data pulled from scanned PDF pages into 8-bit RGB images. JPEG frames are first
 * sized from their header and rejected when too large, then decoded with OpenCV. CCITT fax data is
 * wrapped in a one-strip TIFF built in memory and read row by row through libtiff. Its rows become
 * 0/255 bytes, which fax_rows_to_rgb pads and turns into RGB. Uncompressed 1-bit or 8-bit samples
 * go straight to RGB, with missing bytes filled as white.
 */
#include "pdf_builtin/scan_raster.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
// After OpenCV: libtiff marks the int64 names OpenCV uses as deprecated.
#include <tiffio.h>

#include "image/decode_image.h"
#include "image/image_codecs.h"
#include "image/opencv_pixels.h"
#include "image/tiff_memory.h"
#include "pdf_builtin/fallback_errors.h"

namespace ostrel {
namespace {

// ---- CCITT through libtiff over a TIFF written in memory --------------------

void put16(std::string& s, uint32_t v) {
  // Low byte first, matching the "II" little-endian TIFF header written below.
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A little-endian TIFF of one strip holding the fax data.
std::string fax_tiff(std::string_view data, uint32_t columns, uint32_t rows, int compression,
                     uint32_t t4_options) {
  struct Tag {
    uint16_t id, type;
    uint32_t value;
  };
  constexpr uint16_t kShort = 3, kLong = 4;
  // Each entry has count 1 and fits its value into the 4-byte field. Photometric 0 makes a 1 bit
  // black, which decode_fax_rows relies on. One strip holds every row.
  std::vector<Tag> tags = {{256, kLong, columns}, {257, kLong, rows},
                           {258, kShort, 1},      {259, kShort, static_cast<uint32_t>(compression)},
                           {262, kShort, 0},      {266, kShort, 1},
                           {273, kLong, 0},       {277, kShort, 1},
                           {278, kLong, rows},    {279, kLong, static_cast<uint32_t>(data.size())}};
  if (compression == COMPRESSION_CCITTFAX3) tags.push_back({292, kLong, t4_options});
  if (compression == COMPRESSION_CCITTFAX4) tags.push_back({293, kLong, 0});
  // Header 8 bytes, entry count 2, 12 per entry, next-IFD offset 4. Ten tags give 134 and eleven
  // give 146, so the data follows the directory directly.
  const uint32_t data_offset = static_cast<uint32_t>(8 + 2 + tags.size() * 12 + 4);
  std::string out = "II*";
  out.push_back('\0');
  put32(out, 8);
  put16(out, static_cast<uint32_t>(tags.size()));
  for (Tag t : tags) {
    // Tag 273 is the strip offset, known only once the tag count is final.
    if (t.id == 273) t.value = data_offset;
    put16(out, t.id);
    put16(out, t.type);
    put32(out, 1);
    if (t.type == kShort) {
      put16(out, t.value);
      put16(out, 0);
    } else {
      put32(out, t.value);
    }
  }
  // A zero next-IFD offset ends the file after one directory.
  put32(out, 0);
  out.append(data);
  return out;
}

}  // namespace

uint64_t raster_area(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return 0;
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  // Saturates instead of wrapping, so an overflowing area still fails the size check.
  return h > UINT64_MAX / w ? UINT64_MAX : w * h;
}

bool raster_size_ok(int64_t width, int64_t height) {
  const uint64_t area = raster_area(width, height);
  // Divided by 3 because each pixel takes three RGB bytes.
  return area > 0 && area <= kMaxRasterBytes / 3;
}

bool jpeg_frame_size(std::string_view jpeg, int64_t& width, int64_t& height) {
  auto header = read_image_header(jpeg);
  if (!header || header->format != ImageFormat::Jpeg) return false;
  width = static_cast<int64_t>(header->width);
  height = static_cast<int64_t>(header->height);
  return true;
}

Result<RgbImage> decode_scan_jpeg(std::string_view jpeg) {
  int64_t width = 0, height = 0;
  if (!jpeg_frame_size(jpeg, width, height)) return scan_jpeg_error("没有找到 JPEG 图像头");
  if (!raster_size_ok(width, height)) return image_size_error(width, height);
  // Wraps the JPEG bytes without copying them, with the length clamped to what a Mat column count
  // can hold.
  const cv::Mat input(1, static_cast<int>(std::min<std::size_t>(jpeg.size(), INT32_MAX)), CV_8U,
                      const_cast<char*>(jpeg.data()));
  RgbDecode decoded = decode_rgb(input, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION,
                                 static_cast<std::size_t>(width), static_cast<std::size_t>(height));
  if (decoded.fault == RgbDecodeFault::Codec) return scan_jpeg_error(decoded.why);
  if (!decoded.image) {
    return scan_jpeg_error(decoded.fault == RgbDecodeFault::Memory ? "内存不足" : "数据无法解码");
  }
  return std::move(*decoded.image);
}

Result<std::vector<std::vector<uint8_t>>> decode_fax_rows(std::string_view data,
                                                          const FaxParams& params) {
  if (!raster_size_ok(params.columns, params.rows) || params.columns > UINT32_MAX ||
      params.rows > UINT32_MAX || data.size() > UINT32_MAX - 4096) {
    return image_size_error(params.columns, params.rows);
  }
  int compression = COMPRESSION_CCITTFAX3;
  uint32_t t4 = 0;
  // K follows PDF's CCITTFaxDecode meaning: negative is Group 4, positive is mixed 2-D Group 3,
  // and zero is 1-D Group 3.
  if (params.k < 0) {
    compression = COMPRESSION_CCITTFAX4;
  } else if (params.k == 0 && params.byte_align && !params.end_of_line) {
    // One-dimensional rows, each starting on a byte, without EOL codes: the
    // byte-aligned run-length variant of TIFF reads exactly that.
    compression = COMPRESSION_CCITTRLE;
  } else {
    if (params.k > 0) t4 |= GROUP3OPT_2DENCODING;
    if (params.byte_align) t4 |= GROUP3OPT_FILLBITS;
  }
  const auto columns = static_cast<uint32_t>(params.columns);
  const auto rows = static_cast<uint32_t>(params.rows);
  const std::string tiff = fax_tiff(data, columns, rows, compression, t4);
  TiffBytes file{tiff, 0};
  const TiffHandle handle = open_tiff_in_memory("fax", "rm", file);
  if (!handle) return fax_decode_error();
  TIFF* tif = handle.get();
  std::vector<std::vector<uint8_t>> out;
  const tmsize_t line_size = TIFFScanlineSize(tif);
  if (line_size > 0) {
    std::vector<uint8_t> line(static_cast<std::size_t>(line_size));
    for (uint32_t row = 0; row < rows; ++row) {
      // Stops at the first unreadable row but keeps the rows before it; an error follows only when
      // no row was read.
      if (TIFFReadScanline(tif, line.data(), row, 0) < 0) break;
      std::vector<uint8_t>& pixels = out.emplace_back(columns);
      for (uint32_t x = 0; x < columns; ++x) {
        // Bits run from the most significant bit of each byte, and a 1 is black.
        const bool black = (line[x >> 3] >> (7 - (x & 7))) & 1;
        pixels[x] = black ? 0 : 255;
      }
    }
  }
  if (out.empty()) return fax_decode_error();
  return out;
}

RgbImage fax_rows_to_rgb(std::size_t width, std::size_t height,
                         const std::vector<std::vector<uint8_t>>& rows, bool black_is_1) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(width * height * 3);
  uint8_t* p = image.pixels.data();
  for (std::size_t y = 0; y < height; ++y) {
    const std::vector<uint8_t>* row = y < rows.size() ? &rows[y] : nullptr;
    for (std::size_t x = 0; x < width; ++x) {
      // Rows or columns the decoder did not produce are filled with white (255) before any
      // inversion.
      uint8_t v = row && x < row->size() ? (*row)[x] : 255;
      if (black_is_1) v = static_cast<uint8_t>(255 - v);
      *p++ = v;
      *p++ = v;
      *p++ = v;
    }
  }
  return image;
}

uint64_t raw_samples_needed(int64_t width, int64_t height, int64_t bits, int components) {
  const uint64_t w = static_cast<uint64_t>(std::max<int64_t>(width, 0));
  const uint64_t h = static_cast<uint64_t>(std::max<int64_t>(height, 0));
  // Rows of 1-bit data are padded to whole bytes: a width of 10 needs 2 bytes a row.
  if (bits == 1) return (w + 7) / 8 * h;
  // A missing component count is sized as 4, the largest this code expands.
  return w * h * static_cast<uint64_t>(components > 0 ? components : 4);
}

Result<RgbImage> raw_samples_to_rgb(std::string_view data, int64_t width, int64_t height,
                                    int64_t bits, int components) {
  if (bits != 1 && bits != 8) return pixel_format_error(bits);
  if (!raster_size_ok(width, height)) return image_size_error(width, height);
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  int c = components;
  if (c == 0) {
    // With no component count, it is guessed from the bits available per pixel. For example, 30000
    // bytes for 100x100 at 8 bits give 24 bits, so c is 3. Anything below one sample gives 1, and
    // the count is capped at 4.
    const uint64_t p = static_cast<uint64_t>(data.size()) * 8 / std::max<uint64_t>(w * h, 1);
    const uint64_t b = static_cast<uint64_t>(bits);
    c = p < b ? 1 : static_cast<int>(std::min<uint64_t>(p / b, 4));
  }
  const auto at = [&](std::size_t i, uint8_t beyond) {
    return i < data.size() ? static_cast<uint8_t>(data[i]) : beyond;
  };
  RgbImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(w * h * 3);
  uint8_t* out = image.pixels.data();
  if (bits == 1) {
    const std::size_t stride = (w + 7) / 8;
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        // A missing byte reads as 0xFF, so short 1-bit data ends in white.
        const uint8_t byte = at(y * stride + x / 8, 0xFF);
        // Unlike fax rows, a 1 bit here is white.
        const uint8_t v = ((byte >> (7 - (x % 8))) & 1) ? 255 : 0;
        *out++ = v;
        *out++ = v;
        *out++ = v;
      }
    }
    return image;
  }
  for (std::size_t px = 0; px < w * h; ++px) {
    const std::size_t i = px * static_cast<std::size_t>(c);
    if (c == 1) {
      // Missing gray or RGB bytes read as 255 (white). Missing CMYK bytes read as 0 (no ink),
      // which also gives white.
      const uint8_t g = at(i, 255);
      *out++ = g;
      *out++ = g;
      *out++ = g;
    } else if (c == 4) {
      // CMYK becomes RGB as 255 minus ink plus black, clamped: C=100 with K=50 gives R=105.
      const int k = at(i + 3, 0);
      *out++ = static_cast<uint8_t>(255 - std::min(255, at(i, 0) + k));
      *out++ = static_cast<uint8_t>(255 - std::min(255, at(i + 1, 0) + k));
      *out++ = static_cast<uint8_t>(255 - std::min(255, at(i + 2, 0) + k));
    } else {
      *out++ = at(i, 255);
      *out++ = at(i + 1, 255);
      *out++ = at(i + 2, 255);
    }
  }
  return image;
}

}  // namespace ostrel
