#include "formats/image_metadata.h"

#include <cstdint>

namespace ostrel {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

uint32_t byte_at(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

uint32_t be16(std::string_view s, std::size_t i) {
  return byte_at(s, i) << 8 | byte_at(s, i + 1);
}

uint32_t be32(std::string_view s, std::size_t i) {
  return be16(s, i) << 16 | be16(s, i + 2);
}

// The orientation (1 to 8) of a TIFF structure as Exif holds it, 0 when it
// has none or cannot be read.
uint32_t exif_orientation(std::string_view tiff) {
  if (tiff.size() < 8) return 0;
  const bool little = tiff.substr(0, 2) == "II";
  if (!little && tiff.substr(0, 2) != "MM") return 0;
  const auto u16 = [&](std::size_t i) {
    return little ? (byte_at(tiff, i) | byte_at(tiff, i + 1) << 8) : be16(tiff, i);
  };
  const auto u32 = [&](std::size_t i) {
    return little ? (u16(i) | u16(i + 2) << 16) : be32(tiff, i);
  };
  const std::size_t ifd = u32(4);
  if (ifd > tiff.size() || tiff.size() - ifd < 2) return 0;
  const std::size_t count = u16(ifd);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t entry = ifd + 2 + 12 * k;
    if (entry > tiff.size() || tiff.size() - entry < 12) return 0;
    if (u16(entry) != 0x0112) continue;
    const uint32_t value = u16(entry + 8);
    return u16(entry + 2) == 3 && value >= 1 && value <= 8 ? value : 0;
  }
  return 0;
}

// An APP1 segment of Exif that holds the orientation only.
std::string orientation_segment(uint32_t orientation) {
  std::string s(
      "\xFF\xE1\x00\x22"
      "Exif\0\0"
      "MM\x00\x2A\x00\x00\x00\x08"
      "\x00\x01"
      "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x00\x00\x00"
      "\x00\x00\x00\x00",
      36);
  s[4 + 6 + 8 + 2 + 9] = static_cast<char>(orientation);
  return s;
}

// CRC-32 of a PNG chunk's type and data, bit by bit: the one chunk it is
// needed for is a few dozen bytes.
uint32_t png_crc(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// An eXIf chunk that holds the orientation only, as the JPEG road keeps it.
std::string orientation_chunk(uint32_t orientation) {
  // The TIFF structure of the JPEG segment, after its "Exif\0\0".
  const std::string tiff = orientation_segment(orientation).substr(10);
  std::string body = "eXIf" + tiff;
  std::string out;
  const auto put32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  };
  put32(static_cast<uint32_t>(tiff.size()));
  out += body;
  put32(png_crc(body));
  return out;
}

// Walks the chunks, appending to `out` (when given) those that stay, an
// Exif chunk as its orientation alone. Whether anything goes or changes;
// nothing when the chunks break off.
std::optional<bool> png_walk(std::string_view png, std::string* out) {
  bool changes = false;
  bool oriented = false;  // a picture has one orientation: a second chunk goes
  std::size_t i = kPngSignature.size();
  while (i < png.size()) {
    if (png.size() - i < 12) return std::nullopt;
    const uint32_t length = be32(png, i);
    if (length > png.size() - i - 12) return std::nullopt;
    const std::string_view type = png.substr(i + 4, 4);
    const std::size_t chunk = 12 + static_cast<std::size_t>(length);
    if (type == "eXIf") {
      std::string_view tiff = png.substr(i + 8, length);
      // Some writers keep the JPEG segment's prefix here too.
      if (tiff.substr(0, 6) == std::string_view("Exif\0\0", 6)) tiff.remove_prefix(6);
      const uint32_t orientation = oriented ? 0 : exif_orientation(tiff);
      if (orientation > 1) {
        const std::string kept = orientation_chunk(orientation);
        changes |= png.substr(i, chunk) != kept;
        if (out) out->append(kept);
        oriented = true;
      } else {
        changes = true;
      }
    } else if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
      changes = true;
    } else if (out) {
      out->append(png.substr(i, chunk));
    }
    i += chunk;
    if (type == "IEND") {
      if (out) out->append(png.substr(i));  // whatever trails the image stays
      break;
    }
  }
  return changes;
}

// Walks the segments up to the scan, appending to `out` (when given)
// what stays. Whether anything goes or changes; nothing when a segment
// breaks off.
std::optional<bool> jpeg_walk(std::string_view jpeg, std::string* out) {
  const auto put = [&](std::string_view bytes) {
    if (out) out->append(bytes);
  };
  bool changes = false;
  bool oriented = false;  // a picture has one orientation: a second segment goes
  std::size_t i = 2;
  while (i < jpeg.size()) {
    if (byte_at(jpeg, i) != 0xFF) return std::nullopt;
    const std::size_t at = i;
    while (i < jpeg.size() && byte_at(jpeg, i) == 0xFF) ++i;  // fill bytes
    if (i == jpeg.size()) return std::nullopt;
    const uint32_t marker = byte_at(jpeg, i++);
    const std::string_view tag = jpeg.substr(i - 2, 2);
    changes |= i - at != 2;  // fill bytes are dropped
    if (marker == 0xD9) {    // the end: whatever trails it stays
      put(jpeg.substr(i - 2));
      return changes;
    }
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      put(tag);
      continue;
    }
    if (jpeg.size() - i < 2) return std::nullopt;
    const std::size_t length = be16(jpeg, i);
    if (length < 2 || length > jpeg.size() - i) return std::nullopt;
    const std::string_view payload = jpeg.substr(i + 2, length - 2);
    if (marker == 0xDA) {  // the scan: the rest is image data
      put(jpeg.substr(i - 2));
      return changes;
    }
    if (marker == 0xE1 && payload.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      const uint32_t orientation = oriented ? 0 : exif_orientation(payload.substr(6));
      if (orientation > 1) {
        const std::string kept = orientation_segment(orientation);
        changes |= jpeg.substr(i - 2, length + 2) != kept;
        put(kept);
        oriented = true;
      } else {
        changes = true;
      }
    } else if (marker == 0xFE || marker == 0xE1 || marker == 0xED) {
      changes = true;
    } else {
      put(jpeg.substr(i - 2, length + 2));
    }
    i += length;
  }
  return changes;
}

}  // namespace

std::optional<std::string> without_image_metadata(std::string_view bytes) {
  // A first walk over the headers only: most pictures carry nothing to
  // take, and are then not copied.
  std::string out;
  if (bytes.starts_with(kPngSignature)) {
    const auto drops = png_walk(bytes, nullptr);
    if (!drops || !*drops) return std::nullopt;
    out = kPngSignature;
    png_walk(bytes, &out);
  } else if (bytes.size() >= 3 && bytes.starts_with("\xFF\xD8\xFF")) {
    const auto changes = jpeg_walk(bytes, nullptr);
    if (!changes || !*changes) return std::nullopt;
    out = "\xFF\xD8";
    jpeg_walk(bytes, &out);
  } else {
    return std::nullopt;
  }
  return out;
}

}  // namespace ostrel
