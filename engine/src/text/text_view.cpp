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
  v.byte_to_char.resize(text.size() + 1);
  v.chars.reserve(text.size());
  v.char_to_byte.reserve(text.size() + 1);
  std::size_t i = 0;
  uint32_t n = 0;
  while (i < text.size()) {
    std::size_t start = i;
    v.chars.push_back(decode_utf8(text, i));
    v.char_to_byte.push_back(static_cast<uint32_t>(start));
    for (std::size_t k = start; k < i; ++k) v.byte_to_char[k] = n;
    ++n;
  }
  v.byte_to_char[text.size()] = n;
  v.char_to_byte.push_back(static_cast<uint32_t>(text.size()));
  return v;
}

std::string view_substring(const TextView& view, std::size_t start, std::size_t end) {
  return std::string(view.slice(start, end));
}

}  // namespace ostrel
