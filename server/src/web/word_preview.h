// The masked copy of an open Word document, shown as text before it is
// downloaded: the copy is written with a copy of the session's mapping and
// read back with the Word reader, so what the page shows is what the file
// holds, headers, footers and notes included.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "document/document.h"
#include "web/command_endpoint.h"

namespace ostrel {

// Past this many characters of text the preview stops ("truncated").
inline constexpr std::size_t kWordPreviewMaxChars = 300'000;

// "preview_file" (`spans`): {"name", "sections", "truncated"} of the copy
// that "export_file" with the same spans would give now; the session's
// mapping does not change.
CommandResult cmd_preview_file(Session& session, const nlohmann::json& args);

// The text of a Word document read back, one section per part that holds
// text, in reading order (headers, body, notes, footers, comments):
// {"label", "part", "segments": [{"mark", "text"}]}, where each occurrence
// of one of `marks` is a segment of its own with "mark" true.
nlohmann::json word_preview_sections(const Document& doc, const std::vector<std::string>& marks,
                                     std::size_t max_chars, bool& truncated);

}  // namespace ostrel
