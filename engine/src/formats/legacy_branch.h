// Office 97-2003 files (compound files, whatever their extension says) are
// converted into an Office Open XML package on loading.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "document/document.h"

namespace ostrel {

// The Office Open XML package written from a 97-2003 file of the kind: the
// reader of the kind, then the package writer. Errors of both unchanged.
Result<std::string> convert_legacy_office(FileKind kind, std::string_view bytes);

Result<Document> load_legacy_office(FileKind kind, std::string_view lowercase_ext,
                                    std::string bytes, const LoadLimits& limits);

}  // namespace ostrel
