#include "text/text_view.h"

#include "text/unicode.h"

namespace ostrel {

namespace {

// Decodes `text` into `chars`, which holds one slot per byte that is not a
// continuation byte, and notes each character in `offsets` (begun for the
// text). False at the first invalid sequence. Checking and indexing while
// decoding spare a pass of each over the text; ASCII and three-byte
// characters (Chinese text) are decoded inline.
bool decode_checked(std::string_view text, std::u32string& chars, OffsetIndex& offsets) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  char32_t* out = chars.data();
  if (offsets.ascii()) {
    // As many characters as bytes: no continuation byte, so any byte of
    // 0x80 or above is a lead byte without its continuation.
    unsigned seen = 0;
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = p[i];
      seen |= p[i];
    }
    return seen < 0x80;
  }
  std::size_t i = 0;
  std::size_t k = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (b < 0x80) {
      offsets.note(i, k, 0);
      out[k++] = b;
      ++i;
      continue;
    }
    if ((b & 0xF0) == 0xE0 && i + 2 < n) {
      const unsigned b1 = p[i + 1];
      const unsigned b2 = p[i + 2];
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
        const char32_t c = ((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
          offsets.note(i, k, 2);
          out[k++] = c;
          i += 3;
          continue;
        }
      }
    }
    const std::size_t before = i;
    const char32_t c = decode_utf8(text, i);
    if (c == kReplacementChar && i == before + 1) return false;
    offsets.note(before, k, static_cast<unsigned>(i - before - 1));
    out[k++] = c;
  }
  return true;
}

// The characters and the index of valid or invalid `text`; false when it
// was invalid (and nothing is filled in).
bool decode_into(std::string_view text, TextView& v) {
  const std::size_t count = count_chars(text);
  // Exactly as many as there are: on a large text the slack of a growing
  // string would be as large as the characters themselves. Invalid input
  // stops the decoding before it writes past them (each valid character
  // has one lead byte).
  v.chars.resize(count);
  v.offsets.begin(text.size(), count);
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
