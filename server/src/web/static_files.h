// The static files of the browser front end, read at request time from the
// web folder and the shim folder. Request paths are decoded once and never
// normalised: anything that could name a file outside the folder is a 404.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sessions/state.h"
#include "transport/http.h"

namespace ostrel {

// The real path of the file that `request_path` (as sent, below the mount
// point) names inside `folder`; a folder gives its index.html. None for a
// missing file and for every refused path: a "." or ".." segment, an
// encoded "/", any "\", NUL, a broken escape or invalid UTF-8, and a real
// path outside the folder's real path (symlinks included).
std::optional<std::filesystem::path> resolve_static_path(const std::string& folder,
                                                         std::string_view request_path);

// The Content-Type of a file name, chosen by its extension.
std::string_view static_content_type(std::string_view file_name);

// GET and HEAD of the file `path` (as sent, below the mount point) of
// `folder`, read on the pool for blocking work; other methods get 405.
void serve_static(const StatePtr& state, std::string folder, std::string path, RequestPtr request,
                  Responder respond);

// Reads a whole file; the error is the system's message.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace ostrel
