#include "rules/reference_scan.h"

#include "text/unicode.h"

namespace ostrel {

StartChars::StartChars(std::string_view bar_list) {
  bool at_word_start = true;
  std::size_t i = 0;
  while (i < bar_list.size()) {
    char32_t c = decode_utf8(bar_list, i);
    if (at_word_start && c != U'|' && c < 0x10000) bits_[c >> 6] |= uint64_t{1} << (c & 63);
    at_word_start = c == U'|';
  }
}

}  // namespace ostrel
