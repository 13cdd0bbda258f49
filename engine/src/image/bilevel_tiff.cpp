#include "image/bilevel_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

// The file as libtiff reads it: nothing is copied.
struct FileView {
  std::string_view bytes;
  uint64_t pos = 0;
};

tmsize_t view_read(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<FileView*>(h);
  if (size <= 0 || f->pos >= f->bytes.size()) return 0;
  const auto n = std::min<uint64_t>(static_cast<uint64_t>(size), f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t view_write(thandle_t, void*, tmsize_t) {
  return 0;
}
toff_t view_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<FileView*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  if (whence == SEEK_END) base = f->bytes.size();
  f->pos = base + off;
  return f->pos;
}
int view_close(thandle_t) {
  return 0;
}
toff_t view_size(thandle_t h) {
  return static_cast<FileView*>(h)->bytes.size();
}
int view_map(thandle_t, void**, toff_t*) {
  return 0;
}
void view_unmap(thandle_t, void*, toff_t) {}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

void quiet() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

Error unreadable() {
  return error_from_image("图片无法解码");
}

}  // namespace

std::optional<Result<RgbImage>> decode_bilevel_tiff_page(std::string_view bytes, uint64_t ifd,
                                                         uint64_t width, uint64_t height) {
  quiet();
  FileView file{bytes, 0};
  // "h": the header only; the page's own directory is read next.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpen("page", "rh", &file, view_read, view_write,
                                                       view_seek, view_close, view_size, view_map,
                                                       view_unmap));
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
  const uint8_t set_bit = photometric == PHOTOMETRIC_MINISWHITE ? 0 : 255;
  const uint8_t clear_bit = static_cast<uint8_t>(255 - set_bit);
  uint8_t* out = image.pixels.data();
  for (uint32_t row = 0; row < h; ++row) {
    if (TIFFReadScanline(tif.get(), line.data(), row, 0) < 0) return Result<RgbImage>(unreadable());
    for (uint32_t x = 0; x < w; ++x, out += 3) {
      const bool set = (line[x >> 3] >> (7 - (x & 7))) & 1;
      std::memset(out, set ? set_bit : clear_bit, 3);
    }
  }
  return Result<RgbImage>(std::move(image));
}

}  // namespace ostrel
