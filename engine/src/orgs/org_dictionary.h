// The built-in organisation list: well-known names that carry no suffix or
// are known by a short form, found with one multi-pattern matcher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "pattern/multi_matcher.h"
#include "text/text_view.h"

namespace ostrel {

struct OrgDictionary {
  // In text order, duplicates kept: a name's index is its pattern number.
  std::vector<std::string> names;
  // Leftmost-longest, ASCII case-insensitive.
  MultiMatcher automaton;
};

// The list as written in the source: "|"-separated names, "#" comments.
std::string_view org_dictionary_text();

// Parses the list text and builds the matcher. Callers normally go through
// shared_org_dictionary(), which builds it once per process.
OrgDictionary build_org_dictionary();
const OrgDictionary& shared_org_dictionary();

// Appends the list hits in the view (kind Org, source Dict), in the order
// the matcher reports them.
void find_org_dictionary_spans(const TextView& view, std::vector<Span>& out);

}  // namespace ostrel
