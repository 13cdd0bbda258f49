#include "text/text_view.h"

#include "text/unicode.h"

namespace ostrel {

namespace {

// Decodes `text` into `chars`, which holds one slot per byte that is not a
// continuation byte. False at the first invalid sequence. Checking while
// decoding spares a separate validation pass; ASCII and three-byte
// characters (Chinese text) are decoded inline.
bool decode_checked(std::string_view text, std::u32string& chars) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t k = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (b < 0x80) {
      chars[k++] = b;
      ++i;
      continue;
    }
    if ((b & 0xF0) == 0xE0 && i + 2 < n) {
      const unsigned b1 = p[i + 1];
      const unsigned b2 = p[i + 2];
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
        const char32_t c = ((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
          chars[k++] = c;
          i += 3;
          continue;
        }
      }
    }
    const std::size_t before = i;
    const char32_t c = decode_utf8(text, i);
    if (c == kReplacementChar && i == before + 1) return false;
    chars[k++] = c;
  }
  return true;
}

}  // namespace

TextView build_text_view(std::string_view text) {
  TextView v;
  // Exactly as many as there are: on a large text the slack of a growing
  // string would be as large as the characters themselves. Invalid input
  // stops the decoding before it writes past them (each valid character
  // has one lead byte) and is then repaired and decoded again.
  v.offsets = OffsetIndex(text);
  v.chars.resize(v.offsets.char_count());
  if (!decode_checked(text, v.chars)) {
    v.repaired = std::make_shared<const std::string>(sanitize_utf8(text));
    text = *v.repaired;
    v.offsets = OffsetIndex(text);
    v.chars.assign(v.offsets.char_count(), 0);
    decode_checked(text, v.chars);
  }
  v.text = text;
  return v;
}

std::string view_substring(const TextView& view, std::size_t start, std::size_t end) {
  return std::string(view.slice(start, end));
}

}  // namespace ostrel
