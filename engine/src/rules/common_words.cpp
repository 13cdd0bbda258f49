/*
 * Builds three word lists from embedded text on first use and answers lookups by binary search.
 * Chinese words of two or three characters are converted to UTF-8 and looked up as is. English
 * words are lowercased, need at least three bytes, and may match after up to two common endings
 * are taken off.
 */
#include "rules/common_words.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "text/unicode.h"

namespace ostrel {

namespace {

#include "rules/common_words.inc"

// One word a line, sorted by code point (and so by the bytes of UTF-8).
class SortedWords {
 public:
  // Empty lines are skipped, so blank or trailing newlines add no entry. The views point into
  // `lines`, which must outlive the object.
  explicit SortedWords(std::string_view lines) {
    std::size_t from = 0;
    while (from < lines.size()) {
      std::size_t end = lines.find('\n', from);
      if (end == std::string_view::npos) end = lines.size();
      if (end > from) words_.push_back(lines.substr(from, end - from));
      from = end + 1;
    }
    std::sort(words_.begin(), words_.end());
  }
  bool contains(std::string_view word) const {
    return std::binary_search(words_.begin(), words_.end(), word);
  }

 private:
  std::vector<std::string_view> words_;
};

const SortedWords& frequent_chinese_words() {
  // Built once, on the first call.
  static const SortedWords words(CHINESE_FREQUENT_WORDS);
  return words;
}

const SortedWords& other_chinese_words() {
  static const SortedWords words(CHINESE_COMMON_WORDS);
  return words;
}

const SortedWords& english_words() {
  static const SortedWords words(ENGLISH_COMMON_WORDS);
  return words;
}

// Declared ahead because its definition follows the public functions that call it.
bool is_listed_english_word(const std::string& lower, int endings);

}  // namespace

bool is_frequent_chinese_word(std::u32string_view word) {
  return word.size() >= 2 && word.size() <= 3 &&
         frequent_chinese_words().contains(utf8_from_chars(word));
}

bool is_common_chinese_word(std::u32string_view word) {
  if (word.size() < 2 || word.size() > 3) return false;
  const std::string utf8 = utf8_from_chars(word);
  // The frequent list is checked first; the word is converted only once.
  return frequent_chinese_words().contains(utf8) || other_chinese_words().contains(utf8);
}

bool is_common_english_word(std::u32string_view word) {
  const std::string lower = ascii_lower_word(word);
  if (lower.size() < 3) return false;
  // Two endings allow "headings" to reach "heading" and then "head".
  return is_listed_english_word(lower, 2);
}

namespace {

// Whether the word, or the word without up to `endings` common endings
// (head-ing-s), is on the list.
bool is_listed_english_word(const std::string& lower, int endings) {
  const SortedWords& words = english_words();
  if (words.contains(lower)) return true;
  if (endings == 0) return false;
  // The list holds the plain forms; the endings are taken off here.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kEndings = {{
      {"ies", "y"},
      {"es", ""},
      {"s", ""},
      {"ed", ""},
      {"ed", "e"},
      {"ing", ""},
      {"ing", "e"},
      {"er", ""},
      {"er", "e"},
      {"est", ""},
      {"ly", ""},
  }};
  for (const auto& [ending, plain] : kEndings) {
    // The stem must keep three letters: "studies" (7) may lose "ies", but "bed" (3) never loses
    // "ed", since 3 < 2 + 3.
    if (lower.size() < ending.size() + 3 || !std::string_view(lower).ends_with(ending)) continue;
    std::string stem = lower.substr(0, lower.size() - ending.size());
    stem += plain;
    // Each ending of the table is tried in turn, and the recursion stops when `endings` reaches
    // zero.
    if (is_listed_english_word(stem, endings - 1)) return true;
  }
  return false;
}

}  // namespace

}  // namespace ostrel
