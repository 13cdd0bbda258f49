// Replacing a file whole: the bytes go to a new file beside it (0666
// before the umask), which is then renamed over it, so that readers see
// the old file or the new one and never a part.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace ostrel {

// The error is the system's text; on failure the old file stays.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace ostrel
