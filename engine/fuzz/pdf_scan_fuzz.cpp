// Fuzz target for the page images of scanned PDF files: any bytes through
// the image picking, the JPEG, fax and raw-sample decoders and the turns.
// Every image that comes back must hold exactly width × height × 3 bytes.
// The limits are lower than the product's so one input stays well inside
// the fuzzer's memory limit; the checks they exercise are the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf_builtin/scanned_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ostrel::ScanLimits limits;
  limits.raster_bytes = uint64_t{64} << 20;
  limits.total_bytes = uint64_t{128} << 20;
  auto pages = ostrel::extract_scanned_pages(bytes, limits);
  if (pages.ok()) {
    if (pages->empty()) std::abort();
    for (const ostrel::RgbImage& page : *pages) {
      if (page.pixels.size() != page.width * page.height * 3) std::abort();
    }
  } else if (pages.error().full().empty()) {
    std::abort();
  }
  return 0;
}
