#include "rules/reference_scan.h"

#include <string>

#include "text/unicode.h"

namespace ostrel {

StartChars word_start_chars(std::string_view bar_list) {
  std::u32string firsts;
  bool at_word_start = true;
  std::size_t i = 0;
  while (i < bar_list.size()) {
    char32_t c = decode_utf8(bar_list, i);
    if (at_word_start && c != U'|') firsts.push_back(c);
    at_word_start = c == U'|';
  }
  return StartChars(firsts);
}

}  // namespace ostrel
