// PDF files and images: read through the PDF text layer, the built-in
// extractor or OCR of their pages.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "formats/document.h"

namespace ostrel {

class OcrEngine;

// Called with (page, page count), pages counted from 1, before each page is
// recognised.
using LoadProgress = std::function<void(std::size_t, std::size_t)>;

Result<Document> load_pdf_or_image(FileKind kind, std::string_view lowercase_ext, std::string bytes,
                                   OcrEngine* ocr, const LoadProgress& progress);

}  // namespace ostrel
