#include "image/decode_image.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/job_control.h"
#include "image/bilevel_tiff.h"
#include "image/image_codecs.h"
#include "image/opencv_pixels.h"

namespace ostrel {

namespace {

Error header_error() {
  return error_from_image("图片的文件头不完整或格式不支持");
}

uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
uint32_t be16(std::string_view b, std::size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1]));
}
uint32_t le24(std::string_view b, std::size_t at) {
  return le16(b, at) | static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16;
}
uint32_t le32(std::string_view b, std::size_t at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}
uint32_t be32(std::string_view b, std::size_t at) {
  return be16(b, at) << 16 | be16(b, at + 2);
}

Result<ImageHeader> sized(ImageFormat format, uint64_t width, uint64_t height, uint32_t channels) {
  if (width == 0 || height == 0 || channels == 0) return header_error();
  return ImageHeader{format, width, height, channels};
}

Result<ImageHeader> png_header(std::string_view b) {
  // The IHDR chunk must come first.
  if (b.size() < 26 || b.substr(12, 4) != "IHDR") return header_error();
  uint32_t channels = 0;
  switch (static_cast<unsigned char>(b[25])) {
    case 0:
      channels = 1;
      break;  // grey
    case 2:
      channels = 3;
      break;  // RGB
    case 3:
      channels = 3;
      break;  // palette, expanded to RGB
    case 4:
      channels = 2;
      break;  // grey and alpha
    case 6:
      channels = 4;
      break;  // RGBA
    default:
      return header_error();
  }
  return sized(ImageFormat::Png, be32(b, 16), be32(b, 20), channels);
}

bool is_jpeg_frame_marker(unsigned char m) {
  // SOF0 to SOF15, without DHT (C4), JPG (C8) and DAC (CC).
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

Result<ImageHeader> jpeg_header(std::string_view b) {
  std::size_t pos = 2;
  for (;;) {
    if (pos >= b.size() || static_cast<unsigned char>(b[pos]) != 0xFF) return header_error();
    while (pos < b.size() && static_cast<unsigned char>(b[pos]) == 0xFF) ++pos;  // fill bytes
    if (pos >= b.size()) return header_error();
    const unsigned char marker = static_cast<unsigned char>(b[pos++]);
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return header_error();         // no frame before the scan
    if (pos + 2 > b.size()) return header_error();
    const uint32_t length = be16(b, pos);
    if (length < 2) return header_error();
    if (is_jpeg_frame_marker(marker)) {
      if (length < 8 || pos + 8 > b.size()) return header_error();
      return sized(ImageFormat::Jpeg, be16(b, pos + 5), be16(b, pos + 3),
                   static_cast<unsigned char>(b[pos + 7]));
    }
    pos += length;
  }
}

Result<ImageHeader> bmp_header(std::string_view b) {
  if (b.size() < 26) return header_error();
  const uint32_t dib = le32(b, 14);
  if (dib == 12) {  // OS/2 core header: 16-bit sizes
    return sized(ImageFormat::Bmp, le16(b, 18), le16(b, 20), le16(b, 24) == 32 ? 4 : 3);
  }
  if (dib < 16 || b.size() < 30) return header_error();
  const int32_t width = static_cast<int32_t>(le32(b, 18));
  const int32_t height = static_cast<int32_t>(le32(b, 22));  // negative: rows top down
  if (width <= 0 || height == 0 || height == INT32_MIN) return header_error();
  const uint64_t rows = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  return sized(ImageFormat::Bmp, static_cast<uint64_t>(width), rows, le16(b, 28) == 32 ? 4 : 3);
}

Result<ImageHeader> webp_header(std::string_view b) {
  if (b.size() < 16) return header_error();
  const std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8 ") {
    // A key frame: three bytes of frame tag, the start code, then the sizes.
    if (b.size() < 30 || b.substr(23, 3) != "\x9d\x01\x2a") return header_error();
    return sized(ImageFormat::Webp, le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF, 3);
  }
  if (chunk == "VP8L") {
    if (b.size() < 25 || static_cast<unsigned char>(b[20]) != 0x2F) return header_error();
    const uint32_t bits = le32(b, 21);
    const uint32_t alpha = (bits >> 28) & 1;
    return sized(ImageFormat::Webp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1,
                 alpha ? 4 : 3);
  }
  if (chunk == "VP8X") {
    if (b.size() < 30) return header_error();
    const bool alpha = (static_cast<unsigned char>(b[20]) & 0x10) != 0;
    return sized(ImageFormat::Webp, uint64_t{le24(b, 24)} + 1, uint64_t{le24(b, 27)} + 1,
                 alpha ? 4 : 3);
  }
  return header_error();
}

// One directory (page) of a classic TIFF file. BigTIFF is not read.
struct TiffDirectory {
  uint64_t width = 0, height = 0;
  uint32_t channels = 1;
  uint64_t tile_width = 0, tile_height = 0;
  // RowsPerStrip entries: where their value sits, its size and the value.
  struct Rows {
    std::size_t at;
    int bytes;  // 1, 2 or 4
    uint64_t value;
  };
  std::vector<Rows> strip_rows;
  bool little = true;
  uint64_t next = 0;  // the next directory's offset; 0 after the last
};

bool tiff_little_endian(std::string_view b) {
  return b[0] == 'I';
}

uint64_t first_tiff_directory(std::string_view b) {
  if (b.size() < 8) return 0;
  return tiff_little_endian(b) ? le32(b, 4) : be32(b, 4);
}

std::optional<TiffDirectory> read_tiff_directory(std::string_view b, uint64_t ifd) {
  TiffDirectory dir;
  if (b.size() < 8) return std::nullopt;
  dir.little = tiff_little_endian(b);
  auto u16 = [&](std::size_t at) { return dir.little ? le16(b, at) : be16(b, at); };
  auto u32 = [&](std::size_t at) { return dir.little ? le32(b, at) : be32(b, at); };
  if (ifd + 2 > b.size()) return std::nullopt;
  const uint64_t count = u16(static_cast<std::size_t>(ifd));
  uint32_t seen_channels = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = ifd + 2 + i * 12;
    if (at + 12 > b.size()) return std::nullopt;
    const std::size_t entry = static_cast<std::size_t>(at);
    const uint32_t tag = u16(entry);
    const uint32_t type = u16(entry + 2);
    // libtiff takes a size from a BYTE, SHORT or LONG and from their signed
    // forms (refusing a negative one), a single value sitting in the entry
    // itself. A size tag of any other type is not guessed at: the decoder
    // might still read a size from it that the limit never saw.
    const bool size_tag =
        tag == 256 || tag == 257 || tag == 277 || tag == 278 || tag == 322 || tag == 323;
    int bytes = 0;
    if (type == 1 || type == 6) bytes = 1;
    if (type == 3 || type == 8) bytes = 2;
    if (type == 4 || type == 9) bytes = 4;
    if (bytes == 0) {
      if (size_tag) return std::nullopt;
      continue;
    }
    const uint64_t value = bytes == 1   ? static_cast<unsigned char>(b[entry + 8])
                           : bytes == 2 ? u16(entry + 8)
                                        : u32(entry + 8);
    // A tag named twice counts at its largest: the decoder may take either,
    // and the limit must hold for the one it takes.
    if (tag == 256) dir.width = std::max(dir.width, value);
    if (tag == 257) dir.height = std::max(dir.height, value);
    if (tag == 277) {
      seen_channels =
          std::max(seen_channels, static_cast<uint32_t>(std::min<uint64_t>(value, 0xFFFF)));
      dir.channels = seen_channels;
    }
    if (tag == 278) dir.strip_rows.push_back({entry + 8, bytes, value});
    if (tag == 322) dir.tile_width = std::max(dir.tile_width, value);
    if (tag == 323) dir.tile_height = std::max(dir.tile_height, value);
  }
  const uint64_t next_at = ifd + 2 + count * 12;
  if (next_at + 4 <= b.size()) dir.next = u32(static_cast<std::size_t>(next_at));
  return dir;
}

Result<ImageHeader> tiff_header(std::string_view b) {
  const auto dir = read_tiff_directory(b, first_tiff_directory(b));
  if (!dir) return header_error();
  return sized(ImageFormat::Tiff, dir->width, dir->height, dir->channels);
}

// OpenCV sizes its strip buffer by RowsPerStrip even when that is far more
// than the picture's height (a 200-byte file asked for 2.4 GB). A strip
// longer than the picture holds the whole picture, so the value is lowered
// to the height in a copy of the file; nothing else changes.
std::optional<std::string> clamp_tiff_strip_rows(std::string_view b, const TiffDirectory& dir) {
  std::optional<std::string> copy;
  for (const TiffDirectory::Rows& rows : dir.strip_rows) {
    if (rows.value <= dir.height) continue;
    if (!copy) copy.emplace(b);
    const int bytes = rows.bytes;
    const uint64_t v = std::min<uint64_t>(dir.height, (uint64_t{1} << (8 * bytes)) - 1);
    for (int k = 0; k < bytes; ++k) {
      const int shift = dir.little ? 8 * k : 8 * (bytes - 1 - k);
      (*copy)[rows.at + static_cast<std::size_t>(k)] = static_cast<char>((v >> shift) & 0xFF);
    }
  }
  return copy;
}

// A tiled picture's decoder holds a whole tile, whatever the picture's size.
uint64_t tiff_tile_bytes(const TiffDirectory& dir) {
  if (dir.tile_width > (uint64_t{1} << 32) || dir.tile_height > (uint64_t{1} << 32))
    return UINT64_MAX;
  const uint64_t tile = dir.tile_width * dir.tile_height;
  return tile > UINT64_MAX / 8 ? UINT64_MAX : tile * 8;
}

}  // namespace

Result<ImageHeader> read_image_header(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return png_header(b);
  if (b.starts_with("\xFF\xD8\xFF")) return jpeg_header(b);
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)))
    return tiff_header(b);
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return webp_header(b);
  if (b.starts_with("BM")) return bmp_header(b);
  return header_error();
}

uint64_t decoded_size_bound(const ImageHeader& header) {
  const uint64_t channels = std::max<uint64_t>(header.channels, 3);
  // Sizes come from at most 32-bit fields: no overflow before the limit.
  if (header.width > (uint64_t{1} << 32) || header.height > (uint64_t{1} << 32)) return UINT64_MAX;
  const uint64_t pixels = header.width * header.height;
  return pixels > UINT64_MAX / channels ? UINT64_MAX : pixels * channels;
}

Error image_too_large_error(const ImageHeader& header, uint64_t max_bytes) {
  return Error::make("图片太大（" + std::to_string(header.width) + "×" +
                         std::to_string(header.height) + " 像素），解码后会超过 " +
                         std::to_string(max_bytes >> 20) + " MiB 的上限，请缩小后再试",
                     ErrorMarker::Limit);
}

namespace {

// Decodes the picture that `bytes` start with, whose header said `header`.
Result<RgbImage> decode_checked(std::string_view bytes, const ImageHeader& header) {
  // imdecode only reads the buffer.
  const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8U, const_cast<char*>(bytes.data()));
  // The picture may be turned by its EXIF orientation: it is then copied
  // at its decoded size, and for a moment both copies exist, at most twice
  // the limit.
  RgbDecode decoded = decode_rgb(buffer, cv::IMREAD_COLOR, header.width, header.height);
  if (decoded.fault == RgbDecodeFault::Codec) return error_from_image(decoded.why);
  if (!decoded.image) {
    return error_from_image(decoded.fault == RgbDecodeFault::Memory ? "内存不足，图片无法解码"
                                                                    : "图片无法解码");
  }
  // The limit was checked on the header's size; a decoder that read another
  // size than the header says is not trusted.
  if (static_cast<uint64_t>(decoded.image->width) * static_cast<uint64_t>(decoded.image->height) >
      header.width * header.height)
    return error_from_image("图片的实际大小与文件头不符");
  return std::move(*decoded.image);
}

// The size test every picture passes before a byte of it is decoded.
Result<void> check_size(const ImageHeader& header, std::string_view bytes, uint64_t max_bytes) {
  if (decoded_size_bound(header) > max_bytes || header.width > INT_MAX || header.height > INT_MAX)
    return image_too_large_error(header, max_bytes);
  if (bytes.size() > static_cast<std::size_t>(INT_MAX))
    return Error::make("图片文件太大，超过 2 GiB", ErrorMarker::Limit);
  return {};
}

// A TIFF page's own size test: its directory's size and its tiles.
Result<ImageHeader> tiff_page_header(std::string_view bytes, const TiffDirectory& dir,
                                     uint64_t max_bytes) {
  auto header = sized(ImageFormat::Tiff, dir.width, dir.height, dir.channels);
  if (!header) return header;
  if (auto fits = check_size(*header, bytes, max_bytes); !fits) return std::move(fits).error();
  if (tiff_tile_bytes(dir) > max_bytes) return image_too_large_error(*header, max_bytes);
  return header;
}

// Points the file's header at directory `ifd` in `copy`: the decoder reads
// the first page only, which is then this one. All offsets in a TIFF file
// are absolute, so nothing else moves.
void point_tiff_at(std::string& copy, uint64_t ifd, bool little) {
  for (int k = 0; k < 4; ++k) {
    const int shift = little ? 8 * k : 8 * (3 - k);
    copy[4 + static_cast<std::size_t>(k)] = static_cast<char>((ifd >> shift) & 0xFF);
  }
}

// The directories of a TIFF file, in page order, up to one past `max_pages`
// (enough to refuse the file). A chain that loops or leaves the file ends
// where it does.
std::vector<uint64_t> tiff_page_directories(std::string_view b, std::size_t max_pages) {
  std::vector<uint64_t> out;
  std::unordered_set<uint64_t> seen;
  uint64_t ifd = first_tiff_directory(b);
  while (ifd != 0 && out.size() <= max_pages && seen.insert(ifd).second) {
    const auto dir = read_tiff_directory(b, ifd);
    if (!dir) break;
    out.push_back(ifd);
    ifd = dir->next;
  }
  return out;
}

}  // namespace

Result<RgbImage> decode_image(std::string_view bytes, uint64_t max_bytes) {
  auto header = read_image_header(bytes);
  if (!header) return std::move(header).error();
  if (auto fits = check_size(*header, bytes, max_bytes); !fits) return std::move(fits).error();

  std::optional<std::string> clamped;
  if (header->format == ImageFormat::Tiff) {
    // The strip and tile sizes only the TIFF decoder needs, from one more
    // walk of the first directory.
    const uint64_t ifd = first_tiff_directory(bytes);
    const auto dir = read_tiff_directory(bytes, ifd);
    if (!dir) return header_error();
    if (tiff_tile_bytes(*dir) > max_bytes) return image_too_large_error(*header, max_bytes);
    if (auto bilevel = decode_bilevel_tiff_page(bytes, ifd, dir->width, dir->height))
      return std::move(*bilevel);
    clamped = clamp_tiff_strip_rows(bytes, *dir);
    if (clamped) bytes = *clamped;
  }
  return decode_checked(bytes, *header);
}

Result<std::vector<ImageHeader>> image_page_headers(std::string_view bytes, uint64_t max_bytes,
                                                    std::size_t max_pages) {
  auto header = read_image_header(bytes);
  if (!header) return std::move(header).error();
  if (header->format != ImageFormat::Tiff) {
    if (auto fits = check_size(*header, bytes, max_bytes); !fits) return std::move(fits).error();
    return std::vector<ImageHeader>{*header};
  }
  const std::vector<uint64_t> directories = tiff_page_directories(bytes, max_pages);
  if (directories.empty()) return header_error();
  if (directories.size() > max_pages) {
    // The exact count is not worth walking the rest of a long chain for.
    std::size_t pages_seen = directories.size();
    uint64_t ifd = directories.back();
    std::unordered_set<uint64_t> seen(directories.begin(), directories.end());
    while (pages_seen < 1'000'000) {
      const auto dir = read_tiff_directory(bytes, ifd);
      if (!dir || dir->next == 0 || !seen.insert(dir->next).second) break;
      ifd = dir->next;
      ++pages_seen;
    }
    return too_many_pages_error(pages_seen, max_pages);
  }
  std::vector<ImageHeader> headers;
  headers.reserve(directories.size());
  for (uint64_t ifd : directories) {
    auto dir = read_tiff_directory(bytes, ifd);
    if (!dir) return header_error();
    auto page = tiff_page_header(bytes, *dir, max_bytes);
    if (!page) return std::move(page).error();
    headers.push_back(*page);
  }
  return headers;
}

Result<RgbImage> decode_image_page(std::string_view bytes, std::size_t index, uint64_t max_bytes) {
  auto header = read_image_header(bytes);
  if (!header) return std::move(header).error();
  if (header->format != ImageFormat::Tiff) {
    if (index != 0) return header_error();
    return decode_image(bytes, max_bytes);
  }
  const std::vector<uint64_t> directories = tiff_page_directories(bytes, index + 1);
  if (index >= directories.size()) return header_error();
  const auto dir = read_tiff_directory(bytes, directories[index]);
  if (!dir) return header_error();
  auto page = tiff_page_header(bytes, *dir, max_bytes);
  if (!page) return std::move(page).error();
  if (auto bilevel = decode_bilevel_tiff_page(bytes, directories[index], dir->width, dir->height))
    return std::move(*bilevel);
  // The decoder reads the first page only: the copy's header points at
  // this one.
  std::string copy(bytes);
  point_tiff_at(copy, directories[index], dir->little);
  if (auto clamped = clamp_tiff_strip_rows(copy, *dir)) copy = std::move(*clamped);
  return decode_checked(copy, *page);
}

Result<std::vector<RgbImage>> decode_image_pages(std::string_view bytes, uint64_t max_bytes,
                                                 std::size_t max_pages) {
  auto headers = image_page_headers(bytes, max_bytes, max_pages);
  if (!headers) return std::move(headers).error();
  // Every page is measured before any is decoded: the whole file is
  // refused or charged at once.
  uint64_t total = 0;
  for (const ImageHeader& page : *headers) total += decoded_size_bound(page);
  if (auto charged = charge_job_memory(total); !charged) return std::move(charged).error();
  std::vector<RgbImage> pages;
  pages.reserve(headers->size());
  for (std::size_t i = 0; i < headers->size(); ++i) {
    if (auto stop = job_interrupted()) return std::move(*stop);
    auto image = decode_image_page(bytes, i, max_bytes);
    if (!image) return std::move(image).error();
    pages.push_back(std::move(*image));
  }
  return pages;
}

}  // namespace ostrel
