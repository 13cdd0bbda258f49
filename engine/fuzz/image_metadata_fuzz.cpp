// Fuzz target for taking text metadata out of the PNG and JPEG pictures of
// Office packages. The input is the picture. Besides "no crash, no hang,
// no leak" it checks that what comes out is no longer than what went in
// but for the one small segment that keeps a JPEG's orientation, keeps the
// kind's signature, and has nothing left to take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/image_metadata.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto out = ostrel::without_image_metadata(in);
  if (!out) return 0;
  check(out->size() <= in.size() + 36);
  check(out->substr(0, 2) == in.substr(0, 2));
  check(!ostrel::without_image_metadata(*out).has_value());
  return 0;
}
