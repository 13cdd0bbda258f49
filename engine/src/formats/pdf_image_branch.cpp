#include "formats/pdf_image_branch.h"

namespace ostrel {

// PDF files and images are refused until their readers are built.
Result<Document> load_pdf_or_image(FileKind, std::string_view lowercase_ext, std::string,
                                   OcrEngine*, const LoadProgress&) {
  return unsupported_type_error(lowercase_ext);
}

}  // namespace ostrel
