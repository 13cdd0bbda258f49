// The nine built-in schemes: which kinds a kind of document work finds (the
// kinds table's scheme column, in kind order) and its default replacement
// style.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/kinds.h"

namespace ostrel {

struct Scheme {
  std::vector<Kind> kinds;
  std::string_view id;
  std::string_view name;
  std::string_view desc;
  Style style = Style::Placeholder;
};

std::vector<Scheme> builtin_schemes();
// Exact, case-sensitive id lookup.
std::optional<Scheme> find_scheme(std::string_view id);
// Every kind the scheme does not contain, in enum order.
std::vector<Kind> scheme_disabled_kinds(const Scheme& scheme);

}  // namespace ostrel
