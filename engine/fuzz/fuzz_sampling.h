// What several fuzz targets share: the choice of the inputs that take a
// costly second road, and the set-up of the targets that write packages.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/zip_archive.h"

namespace ostrel::fuzz {

// True for one input in eight, chosen by the input's bytes (their FNV-1a
// hash) rather than by chance, so that a run repeats.
inline bool one_in_eight(std::string_view input) {
  uint32_t h = 2166136261u;
  for (const char c : input) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h % 8 == 0;
}

// For LLVMFuzzerInitialize: under libFuzzer the packages are written with
// stored entries (see set_build_zip_method); the seed runs keep the
// product's deflate. A set TZ spares libzip's time conversions a look at
// /etc/localtime per entry.
inline int write_stored_packages() {
  set_build_zip_method(ZipMethod::Store);
  setenv("TZ", ":/etc/localtime", 0);
  return 0;
}

}  // namespace ostrel::fuzz
