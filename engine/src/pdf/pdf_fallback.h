// PDF text without PDFium: the file is parsed with qpdf, its volume is
// checked (check_pdf_volume, on the parsed document), its GB fonts are
// repaired in memory, the built-in extractor reads every page, and the text
// is reflowed. A text layer too thin to be real is reported as Scanned.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "pdf/pdf_volume.h"
#include "pdf_builtin/fallback_errors.h"

namespace ostrel {

Result<std::string> extract_pdf_text_fallback(std::string_view bytes,
                                              const ContentLimits& limits = {});

}  // namespace ostrel
