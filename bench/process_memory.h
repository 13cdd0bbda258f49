// The resident size of the benchmark's own process, as /proc reports it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace ostrel::bench {

// VmRSS or VmHWM (the field's name, without its colon) of this process in
// MB; 0 when /proc does not say.
inline double status_mb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
  }
  return 0;
}

// Starts the peak (VmHWM) again from the current resident size.
inline void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace ostrel::bench
