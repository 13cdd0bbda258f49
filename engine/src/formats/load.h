// Loading a file from disk into a Document: the kind from the name, then the
// reader of that kind.
#pragma once

#include <string>
#include <string_view>
#include <variant>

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

// Both loaders in two steps, for a caller that lends the second step a
// detection engine and should hold none during the first. The first reads
// a PDF's text layer: PDFium reads it in a helper, which a hostile page may
// keep busy up to the page bound. Every other kind is read in the second,
// beside the engine: a scan and a picture need its OCR, and an Office
// package inflates there, one at a time an engine, as it always has.
struct UnreadFile {
  FileKind kind = FileKind::Text;
  std::string name;
  std::string bytes;
  LoadLimits limits;
};
using FirstRead = std::variant<Document, UnreadScan, UnreadFile>;

// The checks and refusals the loaders make before reading, then the first
// step.
Result<FirstRead> start_reading(std::string_view name, std::string bytes,
                                const LoadLimits& limits = {});
Result<FirstRead> start_reading_path(std::string_view path, const LoadLimits& limits = {});
// The second step: the document whole, `ocr` recognising what has no text.
Result<Document> finish_reading(FirstRead read, OcrEngine* ocr, const LoadProgress& progress);

}  // namespace ostrel
