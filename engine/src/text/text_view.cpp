#include "text/text_view.h"

#include "text/unicode.h"

namespace ostrel {

TextView build_text_view(std::string_view text) {
  TextView v;
  if (!is_valid_utf8(text)) {
    v.repaired = std::make_shared<const std::string>(sanitize_utf8(text));
    text = *v.repaired;
  }
  v.text = text;
  v.offsets = OffsetIndex(text);
  // Exactly as many as there are: on a large text the slack of a growing
  // string would be as large as the characters themselves.
  v.chars.resize(v.offsets.char_count());
  std::size_t i = 0;
  for (char32_t& c : v.chars) c = decode_utf8(text, i);
  return v;
}

std::string view_substring(const TextView& view, std::size_t start, std::size_t end) {
  return std::string(view.slice(start, end));
}

}  // namespace ostrel
