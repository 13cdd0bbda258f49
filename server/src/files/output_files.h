// What every producer of files shares: the names of masked, restored and
// blacked-out copies, the Base64 form of their bytes in replies, the download
// reply of the browser, and loading an uploaded file through a temporary
// file (the loaders take a path).
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.h"
#include "document/document.h"
#include "files/base64.h"
#include "formats/load.h"

namespace ostrel {

inline constexpr std::string_view kTagMasked = "脱敏";
inline constexpr std::string_view kTagRestored = "还原";
inline constexpr std::string_view kTagBlackedOut = "涂黑";

// The last component of a name after "/" or "\": a client that saves under
// a name we give must never be handed a path.
std::string_view last_name_component(std::string_view name);

// The extension of a masked or restored copy: the kind's default for a
// document converted on loading, else the source's own as written (the
// kind's default when it has none).
std::string output_extension(std::string_view source_name, const Document& doc);

// "{stem}（{tag}）.{ext}": the stem of the last component without its
// extension and without trailing tags of earlier runs; "文件" when empty,
// "." or "..".
std::string output_file_name(std::string_view source_name, std::string_view tag,
                             std::string_view ext);

// For a filename*=UTF-8'' header parameter: letters, digits, "-", "." and
// "_" stay, every other byte becomes %XX.
std::string percent_encode_filename(std::string_view text);

// {"download": {"data": Base64, "name": name}, "result": result}, as a
// value (the browser's commands answer values) and as text.
nlohmann::json download_reply_value(std::string_view name, std::string_view bytes,
                                    nlohmann::json result);
std::string download_reply(std::string_view name, std::string_view bytes,
                           const nlohmann::json& result);

// {"count": count, "data": Base64, "filename": filename}
std::string blackout_reply_json(std::size_t count, std::string_view bytes,
                                std::string_view filename);

// The ASCII lower-cased extension under which an upload is loaded: "bin"
// when the name has none. An extension with a control byte or invalid
// UTF-8, or one of no known kind, is the unsupported-type error.
Result<std::string> upload_extension(std::string_view name);

// The upload read in memory under the kind of its extension (as
// `upload_extension` takes it), with the limits of a file: nothing is
// written to disk, and jobs of different sessions share no folder. The
// document may keep `bytes` (a PDF is read where it lies): callers that are
// done with them move them in rather than have them copied.
Result<Document> load_uploaded_document(std::string_view name, std::string bytes, OcrEngine* ocr,
                                        const LoadProgress& progress);

}  // namespace ostrel
