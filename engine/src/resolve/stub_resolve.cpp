// Placeholder until span resolution is written: sorts and drops overlaps.
#include <algorithm>

#include "resolve/resolve.h"

namespace ostrel {

std::vector<Span> resolve_spans(std::vector<Span> candidates, const TextView& view) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> out;
  std::size_t cursor = 0;
  for (const Span& s : candidates) {
    if (s.start >= cursor && s.start < s.end && s.end <= view.size()) {
      out.push_back(s);
      cursor = s.end;
    }
  }
  return out;
}

}  // namespace ostrel
