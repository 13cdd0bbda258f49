// Fuzz target for the built-in PDF text extractor: any bytes through the
// qpdf load, the volume check, the GB font repair, the content walk and the
// reflow. Besides "no crash, no hang, no leak" it checks that a text that
// comes back is valid UTF-8 and that every error carries a message. The
// extractor measures the volume on its own parse; the check of the bytes
// alone, which comes before PDFium, loads them once more, so it is taken by
// one input in eight (chosen by the input's bytes, so that a run repeats),
// and must refuse exactly what the extractor refuses for the volume.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_sampling.h"
#include "pdf/pdf_fallback.h"
#include "pdf/pdf_volume.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto text = ostrel::extract_pdf_text_fallback(bytes);
  if (text.ok() && !ostrel::is_valid_utf8(*text)) std::abort();
  if (!text.ok() && text.error().full().empty()) std::abort();
  if (ostrel::fuzz::one_in_eight(bytes)) {
    auto bounded = ostrel::check_pdf_volume(bytes);
    if (!bounded.ok()) {
      if (bounded.error().full().empty()) std::abort();
      if (text.ok() || text.error().full() != bounded.error().full()) std::abort();
    }
  }
  return 0;
}
