// Developer aid: reads UTF-8 text on standard input and prints every
// candidate of the rule pass, one per line, as "Kind start end text", in
// the order the blocks appended them. Positions are characters.
#include <iostream>
#include <iterator>
#include <string>

#include "core/kinds.h"
#include "rules/rule_pass.h"
#include "text/text_view.h"

int main() {
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const ostrel::TextView view = ostrel::build_text_view(input);
  for (const ostrel::Span& span : ostrel::detect_by_rules(view)) {
    std::string text = ostrel::view_substring(view, span.start, span.end);
    // Keep one candidate per line even when it spans a line break.
    for (char& c : text) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    std::cout << ostrel::kind_name(span.kind) << ' ' << span.start << ' ' << span.end << ' ' << text
              << '\n';
  }
  return 0;
}
