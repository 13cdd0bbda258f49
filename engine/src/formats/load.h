// Loading a file from disk into a Document: the kind from the name, then the
// reader of that kind.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "document/document.h"
#include "formats/pdf_image_branch.h"

namespace ostrel {

// `ocr` is absent while the OCR model is not loaded. The file is only read.
Result<Document> load_document(std::string_view path, OcrEngine* ocr, const LoadProgress& progress,
                               const LoadLimits& limits = {});

// A Word, Excel or PowerPoint file: 97-2003 files (by their signature) are
// converted first; a "doc", "xls" or "ppt" name on anything else is refused.
// The document's link texts are read with it.
Result<Document> load_office_document(FileKind kind, std::string_view lowercase_ext,
                                      std::string bytes, const LoadLimits& limits = {});

// The same for a file's bytes already in memory; `name` gives the kind as
// the path does above, and the size limits are those of a file.
Result<Document> load_document_bytes(std::string_view name, std::string bytes, OcrEngine* ocr,
                                     const LoadProgress& progress, const LoadLimits& limits = {});

}  // namespace ostrel
