// libtiff over a TIFF file held in memory: nothing is copied, and libtiff's
// own messages are off (callers report a damaged file in their words).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace ostrel {

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Where libtiff reads in the bytes; must outlive the handle opened on it.
struct TiffBytes {
  std::string_view bytes;
  uint64_t pos = 0;
};

// Opens `file` for reading with TIFFClientOpen's `mode` ("r" and its
// flags); empty when libtiff cannot read it.
TiffHandle open_tiff_in_memory(const char* name, const char* mode, TiffBytes& file);

}  // namespace ostrel
