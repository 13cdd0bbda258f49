#include "text/text_view.h"

#include "text/unicode.h"

namespace ostrel {

namespace {

// Decodes `text` into `chars`, which holds one slot per byte that is not a
// continuation byte, and notes each character of more than one byte in
// `offsets` (begun on the text). False at the first invalid sequence.
// Checking and indexing while decoding spare a pass of each over the text;
// runs of ASCII and three-byte characters (Chinese text) are decoded inline.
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
    while (i < n && p[i] < 0x80) out[k++] = p[i++];
    if (i == n) break;
    const unsigned b = p[i];
    if ((b & 0xF0) == 0xE0 && i + 2 < n) {
      const unsigned b1 = p[i + 1];
      const unsigned b2 = p[i + 2];
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
        const char32_t c = ((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
          offsets.note_extra(k, 2);
          out[k++] = c;
          i += 3;
          continue;
        }
      }
    }
    const std::size_t before = i;
    const char32_t c = decode_utf8(text, i);
    if (c == kReplacementChar && i == before + 1) return false;
    offsets.note_extra(k, static_cast<unsigned>(i - before - 1));
    out[k++] = c;
  }
  return true;
}

// The characters and the index of `text`; false when it is invalid UTF-8
// (and the view is then half filled in).
bool decode_into(std::string_view text, TextView& v) {
  v.offsets.begin(text);
  // Exactly as many as there are: on a large text the slack of a growing
  // string would be as large as the characters themselves. Invalid input
  // stops the decoding before it writes past them (each valid character
  // has one lead byte).
  v.chars.resize(v.offsets.char_count());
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
