/*
 * Reads the user's dictionary text into entries and a literal matcher, then finds those terms in a
 * text. parse_user_dictionary splits the text into lines, reads a label after the first separator
 * and passes each term to add_dict_entry. add_dict_entry trims the term, repairs broken UTF-8 and
 * drops any built matcher. build_dict_matcher builds the matcher over width-folded terms, and
 * find_dict_matches builds it first when absent. A match's pattern index is an entry index, so
 * entries and matcher must stay in step.
 */
#include "detect/dictionary.h"

#include "text/text_helpers.h"
#include "text/unicode.h"
#include "text/width_fold.h"

namespace ostrel {

namespace {

// Byte offset of the first TAB, "," or "，" at or after `from`; npos when none.
std::size_t find_separator(std::string_view line, std::size_t from) {
  static constexpr std::string_view kFullWidthComma = "，";
  for (std::size_t i = from; i < line.size(); ++i) {
    if (line[i] == '\t' || line[i] == ',') return i;
    // Near the line's end compare takes fewer bytes than the comma has, so a partial comma never
    // matches.
    if (line.compare(i, kFullWidthComma.size(), kFullWidthComma) == 0) return i;
  }
  return std::string_view::npos;
}

std::size_t separator_length(std::string_view line, std::size_t at) {
  // Only valid for an `at` from find_separator: any byte other than TAB or "," is taken to start
  // the three-byte full-width comma.
  return (line[at] == '\t' || line[at] == ',') ? 1 : std::string_view("，").size();
}

}  // namespace

UserDictionary parse_user_dictionary(std::string_view text) {
  UserDictionary dict;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    // Strips the CR of a CRLF line end so it stays out of the last field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;

    std::size_t sep = find_separator(line, 0);
    if (sep == std::string_view::npos) {
      // A line with no separator is a Custom term; a blank line is dropped by add_dict_entry.
      add_dict_entry(dict, line, Kind::Custom);
      continue;
    }
    std::size_t label_start = sep + separator_length(line, sep);
    // The label ends at a second separator, and the rest is ignored: "Alice\tX\textra" gives term
    // "Alice", label "X".
    std::size_t label_end = find_separator(line, label_start);
    if (label_end == std::string_view::npos) label_end = line.size();
    std::string_view label = trim_whitespace(line.substr(label_start, label_end - label_start));
    // A label kind_from_label does not know comes back as kNoKind and falls back to Custom, like
    // an empty one.
    uint8_t k = label.empty() ? kNoKind : kind_from_label(label);
    add_dict_entry(dict, line.substr(0, sep), k == kNoKind ? Kind::Custom : static_cast<Kind>(k));
  }
  build_dict_matcher(dict);
  return dict;
}

void add_dict_entry(UserDictionary& dict, std::string_view term, Kind kind) {
  std::string_view trimmed = trim_whitespace(term);
  if (trimmed.empty()) return;
  // A broken byte sequence could otherwise match inside a character of the
  // (valid) text and give a span that cuts a character in two.
  std::string stored = is_valid_utf8(trimmed) ? std::string(trimmed) : sanitize_utf8(trimmed);
  dict.entries.push_back({std::move(stored), kind});
  // A matcher built before the change no longer lines up with the entries; the next search
  // rebuilds it.
  dict.matcher.reset();
}

void build_dict_matcher(UserDictionary& dict) {
  if (dict.matcher || dict.entries.empty()) return;
  // The pass reads a folded text; a term typed in full width matches it.
  std::vector<std::string> folded;
  folded.reserve(dict.entries.size());
  for (const DictEntry& e : dict.entries) folded.push_back(fold_width(e.term));
  std::vector<std::string_view> terms(folded.begin(), folded.end());
  // Pattern indices follow entry order, which find_dict_matches uses to look up each match's kind.
  dict.matcher.emplace(terms);
}

std::vector<Span> find_dict_matches(UserDictionary& dict, const TextView& view) {
  std::vector<Span> out;
  if (dict.entries.empty()) return out;
  build_dict_matcher(dict);
  dict.matcher->for_each(view.text, [&](const LiteralMatch& m) {
    // Match offsets are bytes of view.text; char_at_byte turns them into character positions.
    out.push_back({view.char_at_byte(m.start), view.char_at_byte(m.end),
                   dict.entries[m.pattern].kind, Source::User});
  });
  return out;
}

}  // namespace ostrel
