// Fuzz target for the image decoder: whatever bytes arrive as an image, the
// header reader stops cleanly, and a decoded picture is never larger than
// its header said (the size limit is checked on the header alone). The
// limit is lowered so that every input decodes quickly. The pages of a
// multi-page TIFF go the same way, each held to the limit, never more of
// them than asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/decode_image.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr uint64_t kFuzzLimit = uint64_t{4} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto header = ostrel::read_image_header(bytes);
  auto image = ostrel::decode_image(bytes, kFuzzLimit);
  if (!image.ok()) return 0;
  check(header.ok());
  check(image->pixels.size() == image->width * image->height * 3);
  check(image->width * image->height <= header->width * header->height);
  check(ostrel::decoded_size_bound(*header) <= kFuzzLimit);
  auto pages = ostrel::decode_image_pages(bytes, kFuzzLimit, 4);
  if (!pages.ok()) return 0;
  check(!pages->empty() && pages->size() <= 4);
  for (const ostrel::RgbImage& page : *pages) {
    check(page.pixels.size() == page.width * page.height * 3);
    check(page.pixels.size() <= kFuzzLimit);
  }
  return 0;
}
