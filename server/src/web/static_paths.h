// The one decoding of a static file's request path, kept apart from the
// file system so that it can be checked on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The request path (as sent, below the mount point) decoded once, without
// its leading slashes; none when it has an encoded "/", a broken escape,
// invalid UTF-8, a "\" or NUL, or a "." or ".." segment. Never normalised.
std::optional<std::string> decode_static_path(std::string_view request_path);

}  // namespace ostrel
