// Loading an uploaded file: in memory, under the kind its name's extension
// gives, with the limits of a file.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "document/document.h"
#include "formats/load.h"

namespace ostrel {

// The ASCII lower-cased extension under which an upload is loaded: "bin"
// when the name has none. An extension with a control byte or invalid
// UTF-8, or one of no known kind, is the unsupported-type error.
Result<std::string> upload_extension(std::string_view name);

// The upload read in memory under the kind of its extension (as
// `upload_extension` takes it), with the limits of a file: nothing is
// written to disk, and jobs of different sessions share no folder. The
// document may keep `bytes` (a PDF is read where it lies): callers that are
// done with them move them in rather than have them copied.
// The first step of that reading (start_reading), for a caller that
// finishes it on an engine.
Result<FirstRead> start_reading_upload(std::string_view name, std::string bytes);

Result<Document> load_uploaded_document(std::string_view name, std::string bytes, OcrEngine* ocr,
                                        const LoadProgress& progress);

}  // namespace ostrel
