/*
 * Reads /proc/cpuinfo to name the processor and the vector extensions it offers. Both cpu_model
 * and cpu_vector_flags call cpuinfo_value, which opens the file afresh and returns the value of
 * the first line whose key matches, so both describe the first processor listed.
 */
#include "cpu_info.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace ostrel::bench {

namespace {

// The value of the first "key : value" line of /proc/cpuinfo.
std::string cpuinfo_value(std::string_view key) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Trailing spaces and tabs are trimmed from the key so that padding before the colon does not
    // stop a match; only one leading space is dropped from the value.
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name != key) continue;
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
  }
  return {};
}

}  // namespace

std::string cpu_model() {
  std::string model = cpuinfo_value("model name");
  return model.empty() ? "unknown" : model;
}

std::string cpu_vector_flags() {
  static constexpr std::string_view kWanted[] = {
      "sse4_2",   "avx",      "avx2",        "fma",      "f16c",        "avx512f",
      "avx512bw", "avx512vl", "avx512_vnni", "avx_vnni", "avx512_bf16", "amx_int8"};
  std::set<std::string> have;
  std::istringstream flags(cpuinfo_value("flags"));
  for (std::string flag; flags >> flag;) have.insert(flag);
  std::string out;
  // The result follows kWanted's order, not the file's, and any flag missing from kWanted is left
  // out.
  for (std::string_view wanted : kWanted) {
    if (!have.contains(std::string(wanted))) continue;
    if (!out.empty()) out += ' ';
    out += wanted;
  }
  return out.empty() ? "none" : out;
}

}  // namespace ostrel::bench
