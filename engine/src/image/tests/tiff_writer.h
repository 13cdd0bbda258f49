// Multi-page TIFF fixtures, written with libtiff: one directory per page,
// 8-bit RGB, uncompressed or Deflate, in the order given; or a fax of
// bilevel pages in CCITT Group 4, as fax machines and scanners write them.
#pragma once

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/rgb_image.h"

namespace ostrel::testing {

// Runs `write` over a TIFF opened for writing in a scratch file and gives
// back the file's bytes (empty when the file cannot be made).
template <typename Write>
std::string written_tiff(Write write) {
  char path[] = "/tmp/ostrel-tiff-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return {};
  ::close(fd);
  TIFF* tif = TIFFOpen(path, "w");
  if (!tif) {
    std::remove(path);
    return {};
  }
  write(tif);
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  return bytes;
}

inline std::string multipage_tiff(const std::vector<RgbImage>& pages, bool deflate = true) {
  return written_tiff([&](TIFF* tif) {
    for (const RgbImage& page : pages) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(tif, TIFFTAG_COMPRESSION,
                   deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
      TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      std::vector<uint8_t> row(page.width * 3);
      for (std::size_t y = 0; y < page.height; ++y) {
        std::copy_n(page.pixels.begin() + static_cast<std::ptrdiff_t>(y * page.width * 3),
                    page.width * 3, row.begin());
        TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
      }
      TIFFWriteDirectory(tif);
    }
  });
}

// A fax of `pages` white pages of `width` × `height` (A4 at 300 dpi unless
// told), each with a black bar `page + 1` rows high at the top left: a few
// hundred bytes a page, megabytes each once decoded.
inline std::string fax_tiff(std::size_t pages, uint32_t width = 2480, uint32_t height = 3508) {
  return written_tiff([&](TIFF* tif) {
    const std::size_t row_bytes = (width + 7) / 8;
    std::vector<uint8_t> white(row_bytes, 0);
    std::vector<uint8_t> bar(row_bytes, 0);
    for (std::size_t i = 0; i < row_bytes / 4; ++i) bar[i] = 0xFF;
    for (std::size_t page = 0; page < pages; ++page) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, width / 8.27);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, height / 11.69);
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page),
                   static_cast<uint16_t>(pages));
      for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t>& row = y <= page ? bar : white;
        TIFFWriteScanline(tif, row.data(), y, 0);
      }
      TIFFWriteDirectory(tif);
    }
  });
}

// Black-and-white pages (every pixel of each page 0 or 255 on all three
// channels) as a TIFF of one bit a pixel, with the given compression,
// photometric interpretation and rows per strip.
inline std::string bilevel_tiff(const std::vector<RgbImage>& pages, uint16_t compression,
                                uint16_t photometric, uint32_t rows_per_strip) {
  return written_tiff([&](TIFF* tif) {
    for (const RgbImage& page : pages) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
      TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      const bool white_is_1 = photometric == PHOTOMETRIC_MINISBLACK;
      std::vector<uint8_t> row((page.width + 7) / 8);
      for (std::size_t y = 0; y < page.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (std::size_t x = 0; x < page.width; ++x) {
          const bool white = page.at(x, y)[0] != 0;
          if (white == white_is_1) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
      }
      TIFFWriteDirectory(tif);
    }
  });
}

}  // namespace ostrel::testing
