// Hand scanners for the tag patterns of office_patterns.h. Each gives the
// matches of its pattern, left to right without overlap, but in linear time:
// the patterns rescan to the end of the text from every later start when a
// closing tag or a ">" is missing (a 5 MB sheet of "<row>" without "</row>",
// or "<w:t " repeated without ">"), and these scanners remember how far the
// next closing tag or ">" lies instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pattern/regex.h"

namespace ostrel {

// First occurrence of a fixed needle at or after a position, remembering the
// last answer so that ascending questions cost one pass over the text.
class ForwardFind {
 public:
  ForwardFind(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
  std::size_t from(std::size_t pos);

 private:
  std::string_view text_;
  std::string_view needle_;
  std::size_t searched_from_ = kNoPos;
  std::size_t found_ = kNoPos;
};

// What a match of a text-run pattern stands for.
enum class RunToken : uint8_t {
  Text,  // a text element; `text` holds its still-escaped content
  ParagraphEnd,
  LineBreak,
  CarriageReturn,
  Tab,
  CellEnd,
  RowEnd,
  TextEnd,
};

struct TagMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  Capture first;   // group 1 of the pattern
  Capture second;  // group 2 (cells only)
  RunToken token = RunToken::Text;
};

// The syntax of one text-run pattern: text elements, then marker literals
// and a break element, tried in this order at each "<".
struct RunSyntax {
  std::vector<std::string_view> element_names;  // opening and closing alike
  struct Marker {
    std::string_view literal;
    RunToken token;
    bool break_element = false;  // the literal, then \b[^>]*/>
  };
  std::vector<Marker> markers;
};

const RunSyntax& word_run_syntax();      // word_text_regex
const RunSyntax& slide_run_syntax();     // slide_text_regex
const RunSyntax& text_element_syntax();  // text_element_regex

class RunScanner {
 public:
  RunScanner(std::string_view xml, const RunSyntax& syntax);
  bool next(TagMatch& m);

 private:
  bool text_element_at(std::size_t s, TagMatch& m);
  bool marker_at(std::size_t s, const RunSyntax::Marker& marker, TagMatch& m);

  std::string_view xml_;
  const RunSyntax& syntax_;
  std::size_t pos_ = 0;
  ForwardFind next_start_;  // candidates
  ForwardFind next_gt_;     // ends of open tags
  ForwardFind next_lt_;     // ends of element texts
};

// What an element scanner makes of one start of its opening literal.
enum class TagStep : uint8_t {
  Match,  // `m` is filled; the next look starts at its end
  Skip,   // no match starts here; the next look starts one byte further
  Stop,   // no match starts here or later
};

// The walk the element scanners below share: from each start of `open`,
// left to right, a step of the scanner's own says what starts there.
class ElementWalk {
 public:
  ElementWalk(std::string_view xml, std::string_view open, std::string_view close)
      : xml(xml), close(xml, close), open_(xml, open) {}

  template <typename Step>
  bool next(TagMatch& m, Step&& step) {
    while (pos_ < xml.size()) {
      const std::size_t s = open_.from(pos_);
      if (s == kNoPos) break;
      const TagStep result = step(s, m);
      if (result == TagStep::Stop) break;
      if (result == TagStep::Skip) {
        pos_ = s + 1;
        continue;
      }
      pos_ = m.end;
      return true;
    }
    pos_ = xml.size();
    return false;
  }

  std::string_view xml;
  ForwardFind close;  // of the closing tag

 private:
  std::size_t pos_ = 0;
  ForwardFind open_;
};

// row_regex: group 1 the row's content.
class RowScanner {
 public:
  explicit RowScanner(std::string_view xml);
  bool next(TagMatch& m);

 private:
  ElementWalk walk_;
  ForwardFind next_gt_;
};

// cell_regex: group 1 the attribute text, group 2 the content (absent for
// the self-closing form).
class CellScanner {
 public:
  explicit CellScanner(std::string_view xml);
  bool next(TagMatch& m);

 private:
  ElementWalk walk_;
  ForwardFind next_gt_;
};

// shared_string_item_regex: group 1 the item's content (absent for "<si/>").
class SharedItemScanner {
 public:
  explicit SharedItemScanner(std::string_view xml);
  bool next(TagMatch& m);

 private:
  ElementWalk walk_;
};

// phonetic_run_regex.
class PhoneticRunScanner {
 public:
  explicit PhoneticRunScanner(std::string_view xml);
  bool next(TagMatch& m);

 private:
  ElementWalk walk_;
};

// \s and \w as the pattern layer reads them (PCRE2 with Unicode properties).
bool is_pattern_space(char32_t c);
bool is_pattern_word(char32_t c);

}  // namespace ostrel
