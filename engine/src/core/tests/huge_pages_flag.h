// Whether the mapping holding an address was asked for huge pages: the
// "hg" flag of its entry in /proc/self/smaps. Empty when the system shows
// no such entry or flags.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace ostrel::testing {

inline std::optional<bool> asked_for_huge_pages(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long long from = 0;
    unsigned long long to = 0;
    char dash = 0;
    std::istringstream head(line);
    // An entry starts with its range, "from-to", in hexadecimal; the
    // field lines start with a name and a colon.
    if ((head >> std::hex >> from >> dash >> to) && dash == '-') {
      inside = from <= at && at < to;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.find(" hg") != std::string::npos;
    }
  }
  return std::nullopt;
}

// Whether the system has transparent huge pages at all.
inline bool system_has_huge_pages() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  return mode.good();
}

}  // namespace ostrel::testing
