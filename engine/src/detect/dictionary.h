// The user dictionary: terms the user wants always found, each with a kind,
// typed as one "term,label" line per entry. Terms match exactly
// (case-sensitive), leftmost-longest, through a matcher built on first use.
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
  // Built over the terms in entry order by the first search after a change.
  std::optional<MultiMatcher> matcher;
};

// Parses one entry per line: the term, then after the first TAB, "," or "，"
// a kind label (unknown or missing labels give Custom). Never fails.
UserDictionary parse_user_dictionary(std::string_view text);

// Adds (trimmed term, kind) unless the term is blank; drops the matcher.
void add_dict_entry(UserDictionary& dict, std::string_view term, Kind kind);

// Every non-overlapping leftmost-longest match of the terms (earlier entry
// wins among equal terms) as spans with source User.
std::vector<Span> find_dict_matches(UserDictionary& dict, const TextView& view);

}  // namespace ostrel
