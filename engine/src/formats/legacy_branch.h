// Office 97-2003 files (compound files, whatever their extension says) are
// converted into an Office Open XML package on loading.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "formats/document.h"

namespace ostrel {

Result<Document> load_legacy_office(FileKind kind, std::string_view lowercase_ext,
                                    std::string bytes, const LoadLimits& limits);

}  // namespace ostrel
