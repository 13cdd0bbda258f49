/*
 * Decodes one TIFF page that is one bit per pixel, one channel and in strips, reading it a
 * scanline at a time into a three-byte-per-pixel picture. It opens the file with only the header
 * read, then switches to the page's directory. It returns none for any page it does not take, so
 * the caller can use its general decoder. Its size must match the width and height the caller
 * already checked against the limits.
 */
#include "image/bilevel_tiff.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "image/tiff_memory.h"

namespace ostrel {
namespace {

Error unreadable() {
  return error_from_image("图片无法解码");
}

}  // namespace

std::optional<Result<RgbImage>> decode_bilevel_tiff_page(std::string_view bytes, uint64_t ifd,
                                                         uint64_t width, uint64_t height) {
  TiffBytes file{bytes, 0};
  // "h": the header only; the page's own directory is read next.
  const TiffHandle tif = open_tiff_in_memory("page", "rh", file);
  // Failing to open or to reach the directory gives none, not an error, so the general decoder
  // still gets the page.
  if (!tif || !TIFFSetSubDirectory(tif.get(), ifd)) return std::nullopt;
  uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG,
           orientation = ORIENTATION_TOPLEFT;
  uint32_t w = 0, h = 0;
  if (!TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits) ||
      !TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples) ||
      !TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric) ||
      !TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) ||
      !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
    return std::nullopt;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  if (bits != 1 || samples != 1 || TIFFIsTiled(tif.get()) || orientation != ORIENTATION_TOPLEFT ||
      (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK))
    return std::nullopt;
  // The limits were checked on the directory's size; another size read
  // here is not trusted.
  if (w != width || h != height || w == 0 || h == 0) {
    return Result<RgbImage>(error_from_image("图片的实际大小与文件头不符"));
  }
  const tmsize_t line_size = TIFFScanlineSize(tif.get());
  // Each line must hold at least one bit per pixel (w = 10 needs 2 bytes), so line[x >> 3] below
  // stays inside the buffer.
  if (line_size < static_cast<tmsize_t>((w + 7) / 8)) return Result<RgbImage>(unreadable());
  RgbImage image;
  image.width = w;
  image.height = h;
  std::vector<uint8_t> line;
  try {
    image.pixels.resize(static_cast<std::size_t>(w) * h * 3);
    line.resize(static_cast<std::size_t>(line_size));
  } catch (const std::bad_alloc&) {
    return Result<RgbImage>(error_from_image("内存不足，图片无法解码"));
  }
  // With MINISWHITE a set bit is black (0); with MINISBLACK it is white (255).
  const uint8_t set_bit = photometric == PHOTOMETRIC_MINISWHITE ? 0 : 255;
  const uint8_t clear_bit = static_cast<uint8_t>(255 - set_bit);
  uint8_t* out = image.pixels.data();
  for (uint32_t row = 0; row < h; ++row) {
    if (TIFFReadScanline(tif.get(), line.data(), row, 0) < 0) return Result<RgbImage>(unreadable());
    for (uint32_t x = 0; x < w; ++x, out += 3) {
      // The most significant bit comes first: x = 9 reads byte 1, shifted right by 6.
      const bool set = (line[x >> 3] >> (7 - (x & 7))) & 1;
      std::memset(out, set ? set_bit : clear_bit, 3);
    }
  }
  return Result<RgbImage>(std::move(image));
}

}  // namespace ostrel
