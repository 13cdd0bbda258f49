// Reading committed fixtures, some of them gzip-compressed (the 97-2003
// presentation carries a large preview picture).
#pragma once

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>

namespace ostrel::testing {

inline std::string read_fixture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The inflated content of a gzip file; empty when it cannot be read.
inline std::string read_gzip_fixture(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return {};
  std::string out;
  char buffer[64 * 1024];
  int n;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  gzclose(f);
  return n < 0 ? std::string() : out;
}

}  // namespace ostrel::testing
