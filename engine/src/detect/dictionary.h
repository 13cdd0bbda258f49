// The user dictionary: terms the user wants always found, each with a kind,
// typed as one "term,label" line per entry. Terms match exactly
// (case-sensitive), leftmost-longest, through a matcher built once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "pattern/multi_matcher.h"
#include "text/text_view.h"

namespace ostrel {

struct DictEntry {
  std::string term;  // trimmed, never empty
  Kind kind = Kind::Custom;
};

struct UserDictionary {
  std::vector<DictEntry> entries;  // in text order; duplicates stay
  // Built over the terms in entry order by the parse, or else by the first
  // search after a change.
  std::optional<MultiMatcher> matcher;
};

// Parses one entry per line: the term, then after the first TAB, "," or "，"
// a kind label (unknown or missing labels give Custom), and builds the
// matcher, so that searches of the parsed dictionary only read it and may
// run from several threads at once. Never fails.
UserDictionary parse_user_dictionary(std::string_view text);

// Adds (trimmed term, kind) unless the term is blank; drops the matcher.
void add_dict_entry(UserDictionary& dict, std::string_view term, Kind kind);

// Builds the matcher over the terms unless it is there (or nothing is).
void build_dict_matcher(UserDictionary& dict);

// Every non-overlapping leftmost-longest match of the terms (earlier entry
// wins among equal terms) as spans with source User.
std::vector<Span> find_dict_matches(UserDictionary& dict, const TextView& view);

}  // namespace ostrel
