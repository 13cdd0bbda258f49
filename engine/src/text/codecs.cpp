/*
 * Turns raw bytes into UTF-8 without ever failing, and every public decoder appends to an output
 * string through shared helpers. UTF-16, whether given as bytes or as units, goes through
 * append_units, which joins surrogate pairs. UTF-8 input is validated again, byte by byte.
 * windows-1252 input is first checked for a byte-order mark and then handed to the UTF-8 path, the
 * UTF-16 path, or the per-byte table.
 */
#include "text/codecs.h"

#include "text/unicode.h"

namespace ostrel {

namespace {

// 0x80 to 0x9F; the five bytes windows-1252 leaves undefined keep their own
// value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

bool is_high_surrogate(uint32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(uint32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// `unit` returns the i-th 16-bit unit, so one pairing loop serves byte buffers in either byte
// order and also vectors of units.
template <typename Unit>
void append_units(std::string& out, std::size_t count, Unit unit) {
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t u = unit(i);
    // A high surrogate joins only the unit directly after it; when that unit is not a low
    // surrogate, just the high surrogate is replaced and the next unit is decoded on its own.
    if (is_high_surrogate(u) && i + 1 < count && is_low_surrogate(unit(i + 1))) {
      const uint32_t low = unit(i + 1);
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      append_utf8(out, kReplacementChar);
    } else {
      append_utf8(out, u);
    }
  }
}

void append_utf16_bytes(std::string& out, std::string_view bytes, bool little_endian) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  append_units(out, bytes.size() / 2, [&](std::size_t i) -> uint32_t {
    const unsigned a = p[2 * i], b = p[2 * i + 1];
    return little_endian ? (a | (b << 8)) : ((a << 8) | b);
  });
  // The division above drops an odd last byte, which is then reported as a single U+FFFD.
  if (bytes.size() % 2) append_utf8(out, kReplacementChar);
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // These narrowed bounds apply only to the first continuation byte. They reject overlong
      // forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      // Stray continuation bytes 80-BF and the lead bytes C0, C1 and F5-FF each become one U+FFFD
      // for that byte alone.
      append_utf8(out, kReplacementChar);
      ++i;
      continue;
    }
    // The lead byte and as many continuation bytes as fit form the maximal
    // subpart; a short one becomes a single U+FFFD.
    std::size_t j = i + 1;
    std::size_t got = 0;
    while (got < need && j < n) {
      const unsigned c = p[j];
      if (c < lower || c > upper) break;
      // Every later continuation byte takes the full 80-BF range.
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++got;
    }
    if (got == need) {
      // A complete sequence is copied through unchanged.
      out.append(bytes.substr(i, j - i));
    } else {
      append_utf8(out, kReplacementChar);
    }
    // On failure the offending byte is not consumed and is read again as a new start, so E2 82 41
    // gives one U+FFFD followed by 'A'.
    i = j;
  }
}

}  // namespace

std::vector<uint16_t> collect_u16_units_le(std::string_view bytes) {
  std::vector<uint16_t> units(bytes.size() / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  }
  return units;
}

void append_utf16_lossy(std::string& out, const std::vector<uint16_t>& units) {
  append_units(out, units.size(), [&](std::size_t i) -> uint32_t { return units[i]; });
}

std::string decode_utf16_lossy(const std::vector<uint16_t>& units) {
  std::string out;
  out.reserve(units.size());
  append_utf16_lossy(out, units);
  return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_utf8_lossy(out, bytes);
  return out;
}

std::string decode_utf16le_bytes(std::string_view bytes) {
  std::string out;
  append_utf16_bytes(out, bytes, true);
  return out;
}

std::string decode_utf16be_bytes(std::string_view bytes) {
  std::string out;
  append_utf16_bytes(out, bytes, false);
  return out;
}

char32_t windows_1252_char(unsigned char byte) {
  // Only 0x80-0x9F need the table; every other byte maps to the code point of the same value.
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

void append_windows_1252(std::string& out, std::string_view bytes) {
  // The byte-order mark is recognised only at the very start, and it is stripped before the rest
  // is decoded.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    append_utf8_lossy(out, bytes.substr(3));
    return;
  }
  if (bytes.starts_with("\xFF\xFE")) {
    append_utf16_bytes(out, bytes.substr(2), true);
    return;
  }
  if (bytes.starts_with("\xFE\xFF")) {
    append_utf16_bytes(out, bytes.substr(2), false);
    return;
  }
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      append_utf8(out, windows_1252_char(b));
    }
  }
}

std::string decode_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_windows_1252(out, bytes);
  return out;
}

}  // namespace ostrel
