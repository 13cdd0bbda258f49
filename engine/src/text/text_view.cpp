#include "text/text_view.h"

#include <algorithm>

#include "text/unicode.h"

namespace ostrel {

namespace {

// Decodes `text` into `chars` (empty, with room for every character) and
// notes each character of more than one byte in `offsets` (begun on the
// text). False at the first invalid sequence. Checking and indexing while
// decoding spare a pass of each over the text; runs of ASCII and three-byte
// characters (Chinese text) are decoded inline. The characters go through a
// small buffer that stays in the nearest cache, so the string is written
// once: sizing it first would clear it, a pass over four bytes a character
// that on a large text no cache holds until the decoding writes them again.
bool decode_checked(std::string_view text, std::u32string& chars, OffsetIndex& offsets) {
  constexpr std::size_t kChunk = 1024;
  char32_t buf[kChunk];
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (offsets.ascii()) {
    // As many characters as bytes: no continuation byte, so any byte of
    // 0x80 or above is a lead byte without its continuation.
    unsigned seen = 0;
    for (std::size_t from = 0; from < n; from += kChunk) {
      const std::size_t count = std::min(kChunk, n - from);
      for (std::size_t j = 0; j < count; ++j) {
        buf[j] = p[from + j];
        seen |= p[from + j];
      }
      chars.append(buf, count);
    }
    return seen < 0x80;
  }
  std::size_t i = 0;
  std::size_t b = 0;        // characters in the buffer
  std::size_t flushed = 0;  // characters before the buffer's first
  while (i < n) {
    if (b == kChunk) {
      chars.append(buf, b);
      flushed += b;
      b = 0;
    }
    while (i < n && b < kChunk && p[i] < 0x80) buf[b++] = p[i++];
    if (i == n || b == kChunk) continue;
    const unsigned lead = p[i];
    if ((lead & 0xF0) == 0xE0 && i + 2 < n) {
      const unsigned b1 = p[i + 1];
      const unsigned b2 = p[i + 2];
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
        const char32_t c = ((lead & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
          offsets.note_extra(flushed + b, 2);
          buf[b++] = c;
          i += 3;
          continue;
        }
      }
    }
    const std::size_t before = i;
    const char32_t c = decode_utf8(text, i);
    if (c == kReplacementChar && i == before + 1) return false;
    offsets.note_extra(flushed + b, static_cast<unsigned>(i - before - 1));
    buf[b++] = c;
  }
  chars.append(buf, b);
  return true;
}

// The characters and the index of `text`; false when it is invalid UTF-8
// (and the view is then half filled in).
bool decode_into(std::string_view text, TextView& v) {
  v.offsets.begin(text);
  // Exactly as many as there are: on a large text the slack of a growing
  // string would be as large as the characters themselves.
  v.chars.clear();
  v.chars.reserve(v.offsets.char_count());
  if (!decode_checked(text, v.chars, v.offsets)) return false;
  v.offsets.end();
  return true;
}

}  // namespace

TextView build_text_view(std::string_view text) {
  TextView v;
  if (!decode_into(text, v)) {
    // Repaired and decoded again.
    v.repaired = std::make_shared<const std::string>(sanitize_utf8(text));
    text = *v.repaired;
    decode_into(text, v);
  }
  v.text = text;
  return v;
}

std::string view_substring(const TextView& view, std::size_t start, std::size_t end) {
  return std::string(view.slice(start, end));
}

}  // namespace ostrel
