// Fuzz target for taking text metadata out of the PNG and JPEG pictures of
// Office packages, and for the blank pictures put in place of an embedded
// object's preview. The input is the picture. Besides "no crash, no hang,
// no leak" it checks that what comes out is no longer than what went in
// but for the one small chunk or segment that keeps the orientation, keeps
// the kind's signature, and has nothing left to take; and that a blank
// picture is small and its own blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/image_metadata.h"
#include "formats/object_previews.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (const auto blank = ostrel::blank_preview(in)) {
    check(blank->size() <= 22 + 108);
    check(ostrel::blank_preview(*blank) == blank);
  }
  const auto out = ostrel::without_image_metadata(in);
  if (!out) return 0;
  check(out->size() <= in.size() + 36);
  check(out->substr(0, 2) == in.substr(0, 2));
  check(!ostrel::without_image_metadata(*out).has_value());
  return 0;
}
