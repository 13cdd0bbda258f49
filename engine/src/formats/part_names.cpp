/*
 * Turns package part names into values: a name's decimal digits into a 32-bit number, and a
 * relationship target into a path from the root, with "." and empty segments dropped and each ".."
 * removing the segment before it.
 */
#include "formats/part_names.h"

#include <vector>

namespace ostrel {

uint32_t part_number(std::string_view digits) {
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so the 64-bit value never overflows; "4294967296" gives 0.
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(value);
}

std::string resolve_part_target(std::string_view dir, std::string_view target) {
  std::vector<std::string_view> parts;
  std::string_view path;
  std::string joined;
  if (target.starts_with('/')) {
    path = target.substr(1);
  } else {
    joined = std::string(dir) + std::string(target);
    path = joined;
  }
  std::size_t from = 0;
  // Uses <= so that the segment after the last "/" is read too.
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(from, slash - from);
    // A ".." at the root is dropped, so a target never climbs above the package root.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    from = slash + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace ostrel
